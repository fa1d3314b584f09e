// Binary digit strings: writing a 32-bit pattern (IntToBin, ZeroPad, and
// both at once in PaddedBinary) and reading one back (BinToInt, and
// LineBinToInt for a whole line).
//
// The kernels here come in a plain form (namespace portable), an SSE2 form
// (namespace sse2) and where it pays an AVX2 form side by side; the
// unprefixed functions pick the form the build uses (see target.h).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/bytes.h"
#include "convert/target.h"

namespace binconv {

// The least number of digits in a mode K output line.
inline constexpr int BinaryWidth = 24;

// Number of binary digits of `value` without leading zeros (0 has one).
inline int BinaryLength(std::uint32_t value) {
  return value == 0 ? 1 : 32 - std::countl_zero(value);
}

// Number of digits of `value` in a mode K line: BinaryWidth, or more.
inline int PaddedWidth(std::uint32_t value) {
  return std::max(BinaryWidth, 32 - std::countl_zero(value));
}

// The value of the last up to 32 ones among `ones`, where bit 31 - i of
// `ones` tells whether byte i of the 32 bytes ending a line of `size` bytes
// is '1'; bits of bytes before the line are dropped.
inline std::uint32_t OnesOfLine(std::uint32_t ones, std::size_t size) {
  return ones &
         static_cast<std::uint32_t>((std::uint64_t{1} << std::min<std::size_t>(size, 32)) - 1);
}

namespace portable {

// The eight digits of one byte, most significant first, as a word whose
// lowest byte is the first digit: each bit picked into its own byte, then
// every nonzero byte made 1 and offset to '0' or '1'.
inline std::uint64_t DigitsOfByte(std::uint32_t byte) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  std::uint64_t picked = (byte * ones) & 0x0102040810204080ull;  // first byte: bit 7
  return 0x3030303030303030ull + (((picked + 0x7F7F7F7F7F7F7F7Full) >> 7) & ones);
}

// All 32 digits of `aligned`, the top bit first.
inline void Digits32(std::uint32_t aligned, char* out) {
  for (int i = 0; i < 4; ++i)
    StoreLittle64(out + 8 * i, DigitsOfByte((aligned >> (24 - 8 * i)) & 0xFF));
}

inline char* IntToBin(std::uint32_t value, char* out) {
  int length = BinaryLength(value);
  Digits32(value << (32 - length), out);  // first digit on the top bit
  return out + length;
}

inline char* PaddedBinary(std::uint32_t value, char* out) {
  int width = PaddedWidth(value);
  Digits32(value << (32 - width), out);
  return out + width;
}

// Bit 7 - i of the result is set when byte i of the 8 at `text` is '1'.
inline std::uint32_t OnesOf8(const char* text) {
  std::uint64_t ones = ZeroBytes(LoadLittle64(text) ^ 0x3131313131313131ull);
  // Gathers the eight flags so that the first byte lands on the top bit.
  return static_cast<std::uint32_t>(((ones >> 7) * 0x8040201008040201ull) >> 56);
}

// Bit 15 - i of the result is set when byte i of the 16 at `text` is '1'.
inline std::uint32_t OnesOf16(const char* text) { return OnesOf8(text) << 8 | OnesOf8(text + 8); }

}  // namespace portable

#if BINCONV_HAS_SSE2
namespace sse2 {

// All 32 digits of `aligned`, the top bit first.
inline void Digits32(std::uint32_t aligned, char* out) {
  // Each of the four bytes, most significant first, spread over 8 lanes;
  // a lane becomes '1' where its own bit is set.
  auto swapped = static_cast<std::uint32_t>(ByteSwap(std::uint64_t{aligned}) >> 32);
  __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(swapped));
  bytes = _mm_unpacklo_epi8(bytes, bytes);
  bytes = _mm_unpacklo_epi16(bytes, bytes);
  const __m128i bits = _mm_set1_epi64x(0x0102040810204080);
  const __m128i zeros = _mm_set1_epi8('0');
  __m128i high = _mm_unpacklo_epi32(bytes, bytes);
  __m128i low = _mm_unpackhi_epi32(bytes, bytes);
  high = _mm_cmpeq_epi8(_mm_and_si128(high, bits), bits);
  low = _mm_cmpeq_epi8(_mm_and_si128(low, bits), bits);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_sub_epi8(zeros, high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_sub_epi8(zeros, low));
}

inline char* IntToBin(std::uint32_t value, char* out) {
  int length = BinaryLength(value);
  Digits32(value << (32 - length), out);
  return out + length;
}

inline char* PaddedBinary(std::uint32_t value, char* out) {
  int width = PaddedWidth(value);
  Digits32(value << (32 - width), out);
  return out + width;
}

inline std::uint32_t OnesOf16(const char* text) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  __m128i ones = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('1'));
  // Reversing the lanes puts the first byte on the top bit of the mask.
  ones = _mm_shuffle_epi32(ones, _MM_SHUFFLE(0, 1, 2, 3));
  ones = _mm_shufflelo_epi16(ones, _MM_SHUFFLE(2, 3, 0, 1));
  ones = _mm_shufflehi_epi16(ones, _MM_SHUFFLE(2, 3, 0, 1));
  ones = _mm_or_si128(_mm_slli_epi16(ones, 8), _mm_srli_epi16(ones, 8));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(ones));
}

// The value of the line of `size` bytes that ends at `end`, read as binary
// digits. The 32 bytes before `end` must be readable.
inline std::uint32_t LineBinToInt(const char* end, std::size_t size) {
  return OnesOfLine(OnesOf16(end - 32) << 16 | OnesOf16(end - 16), size);
}

}  // namespace sse2
#endif

#if BINCONV_HAS_AVX2
namespace avx2 {

// Lane constants, loaded from memory: built in registers they cost more
// instructions than the kernels themselves.
struct alignas(32) BinaryConstants {
  char spread[32];         // byte of a broadcast word that each digit comes from
  unsigned char bits[32];  // the bit of that byte each digit shows
  char zeros[32];
  char ones[32];
  char reverse[32];  // lane order reversed within each 16 bytes
  constexpr BinaryConstants() : spread{}, bits{}, zeros{}, ones{}, reverse{} {
    for (int i = 0; i < 32; ++i) {
      spread[i] = static_cast<char>(3 - i / 8);  // most significant byte first
      bits[i] = static_cast<unsigned char>(0x80 >> (i % 8));
      zeros[i] = '0';
      ones[i] = '1';
      reverse[i] = static_cast<char>(15 - i % 16);
    }
  }
};
inline constexpr BinaryConstants Binary;

// One broadcast, shuffle, and, compare and a 32-byte store.
BINCONV_AVX2_TARGET inline char* PaddedBinary(std::uint32_t value, char* out) {
  int width = PaddedWidth(value);
  __m256i word = _mm256_set1_epi32(static_cast<int>(value << (32 - width)));
  __m256i spread = _mm256_shuffle_epi8(word, BINCONV_LOAD256(Binary.spread));
  __m256i bits = BINCONV_LOAD256(Binary.bits);
  __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bits), bits);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_sub_epi8(BINCONV_LOAD256(Binary.zeros), set));
  return out + width;
}

// As sse2::LineBinToInt: the ones' mask reversed within each half by a
// shuffle, and the halves swapped by a rotation.
BINCONV_AVX2_TARGET inline std::uint32_t LineBinToInt(const char* end, std::size_t size) {
  __m256i ones = _mm256_cmpeq_epi8(BINCONV_LOAD256(end - 32), BINCONV_LOAD256(Binary.ones));
  ones = _mm256_shuffle_epi8(ones, BINCONV_LOAD256(Binary.reverse));
  return OnesOfLine(std::rotl(static_cast<std::uint32_t>(_mm256_movemask_epi8(ones)), 16), size);
}

}  // namespace avx2
#endif

// The form the unprefixed functions use.
#if BINCONV_USE_SSE2
namespace build_form = sse2;
#else
namespace build_form = portable;
#endif

// Writes the binary digits of `value` without leading zeros at `out` and
// returns their end. `out` must have room for 32 bytes: all 32 are written,
// those past the returned end are scratch.
inline char* IntToBin(std::uint32_t value, char* out) { return build_form::IntToBin(value, out); }

// IntToBin and ZeroPad to BinaryWidth at once: writes 32 bytes at `out`,
// returns the end of the padded digits.
inline char* PaddedBinary(std::uint32_t value, char* out) {
  return build_form::PaddedBinary(value, out);
}

// Writes the '0' bytes that put a string of `length` digits to `width` and
// returns where the digits go; a string as long as the width or longer gets
// none. `out` must have room for `width` bytes (all are written as scratch).
inline char* ZeroPad(char* out, int length, int width) {
  std::memset(out, '0', static_cast<std::size_t>(width));
  return length < width ? out + (width - length) : out;
}

// Continues the value `value` with the bytes at `text`, each read as one
// binary digit: '1' is a one, every other byte a zero. Arithmetic is modulo
// 2^32, so only the last 32 bytes decide the result.
inline std::uint32_t BinToInt(std::uint32_t value, const char* text, std::size_t size) {
  if (size >= 32) {
    const char* last = text + size - 32;
    return build_form::OnesOf16(last) << 16 | build_form::OnesOf16(last + 16);
  }
  if (size >= 16) {
    // Two overlapping loads cover the line; shared bytes give the same bits.
    auto shift = static_cast<unsigned>(size);
    return value << shift | build_form::OnesOf16(text) << (shift - 16) |
           build_form::OnesOf16(text + size - 16);
  }
  for (; size >= 8; text += 8, size -= 8) value = (value << 8) | portable::OnesOf8(text);
  for (; size > 0; ++text, --size) value = (value << 1) | (*text == '1');
  return value;
}

}  // namespace binconv
