// The SSE2 kernel set: 16-byte vectors, compiled wherever the target has
// SSE2. Its QuickParse and QuickBinToInt load the vector that ends at a line's
// end, so the last byte always sits in the last lane.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "convert/bytes.h"
#include "convert/parse.h"
#include "convert/portable.h"
#include "convert/shared.h"
#include "convert/target.h"

#if BINCONV_HAS_SSE2
namespace binconv::sse2 {

// The set's lane constants.
struct alignas(16) Constants {
  unsigned char lastLanes[32];  // 16 zeros, 16 ones: from `lastLanes + n`, the last n lanes
  unsigned char zeros[16], nines[16];
  std::uint16_t tenOne[8];          // 0x0A01: ten times the first byte of a lane, plus the second
  std::uint32_t hundredOne[4];      // 100 a + b of 16-bit lanes a, b
  std::uint32_t tenThousandOne[4];  // 10000 a + b
  constexpr Constants() : lastLanes{}, zeros{}, nines{}, tenOne{}, hundredOne{}, tenThousandOne{} {
    for (int i = 16; i < 32; ++i) lastLanes[i] = 0xFF;
    for (int i = 0; i < 16; ++i) {
      zeros[i] = '0';
      nines[i] = 9;
    }
    for (auto& lane : tenOne) lane = 0x0A01;
    for (auto& lane : hundredOne) lane = 0x00010064;
    for (auto& lane : tenThousandOne) lane = 0x00012710;
  }
};
// Defined in sse2.cpp, as every set's Lanes in the set's own .cpp: out of
// the kernels' sight, since where GCC sees the values it builds each
// constant in registers, three instructions at every use, where a load
// folds into the instruction that uses it.
extern const Constants Lanes;

struct Kernels {
  static constexpr Form form = Form::Sse2;
  static constexpr std::size_t reach = 32;

  static LineEnds FindLineEnds(const char* p) {
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), sub = _mm_set1_epi8(0x1A);
    LineEnds ends{0, 0};
    __m128i unusual = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
      __m128i bytes = Load128(p + 16 * i);
      __m128i next = Load128(p + 16 * i + 1);
      ends.lf |=
          std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))}
          << (16 * i);
      __m128i loneCr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(bytes, cr));
      unusual = _mm_or_si128(unusual, _mm_or_si128(loneCr, _mm_cmpeq_epi8(bytes, sub)));
    }
    ends.unusual = static_cast<unsigned>(_mm_movemask_epi8(unusual));
    return ends;
  }

  static unsigned SpecialBytes(const char* p) {
    __m128i bytes = Load128(p);
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                             _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))),
                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x1A)));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  }

  // The plain set's quick lines, and those with '+' too, from one load: the
  // digits combined pairwise by multiplies. Takes 1 to 16 bytes; returns
  // false for any other text, valid or not.
  static bool QuickParse(const char* data, std::size_t size, std::int32_t& result) {
    if (size - 1 >= 16) return false;
    const char* end = data + size;
    __m128i bytes = Load128(end - 16);
    __m128i inLine = Load128(Lanes.lastLanes + size);
    __m128i decimal = _mm_sub_epi8(bytes, Load128(Lanes.zeros));
    __m128i isDecimal = _mm_cmpeq_epi8(_mm_min_epu8(decimal, Load128(Lanes.nines)), decimal);
    // Bit i: byte i of the line is no decimal digit.
    unsigned others =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(isDecimal, inLine))) >>
        (16 - size);
    unsigned sign = *data == '-' || *data == '+';
    bool negative = *data == '-';

    if (others == sign && size - sign - 1 < 10) {
      __m128i digits = _mm_and_si128(decimal, _mm_and_si128(isDecimal, inLine));
      // Byte pairs a, b of a 16-bit lane: (a + 256 b) * 0x0A01 has 10 a + b in its high byte.
      __m128i pairs = _mm_srli_epi16(_mm_mullo_epi16(digits, Load128(Lanes.tenOne)), 8);
      __m128i fours = _mm_madd_epi16(pairs, Load128(Lanes.hundredOne));  // 100 a + b
      __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours),
                                      Load128(Lanes.tenThousandOne));  // 10000 a + b
      std::uint64_t magnitude =
          std::uint64_t{static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights))} * 100000000 +
          static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(eights, 1)));
      return SignedValue(magnitude, negative, true, result);
    }

    __m128i letter = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    unsigned hexBits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_or_si128(isDecimal, isLetter), inLine)));
    // The hex digits that end the line (the bit below them keeps the count
    // from needing a branch at 16), and the two bytes before them, both in
    // reach. The prefix is tested without branches: lines of every prefix
    // may come in any order.
    auto hexDigits = static_cast<unsigned>(std::countl_zero(~hexBits << 16 | 0x8000u));
    std::size_t prefix = size - hexDigits - sign;
    auto mark = static_cast<unsigned char>(end[-1 - static_cast<int>(hexDigits)]);
    bool x = (mark | 0x20) == 'x';
    bool zero = end[-2 - static_cast<int>(hexDigits)] == '0';
    bool prefixed = ((prefix == 1) & (x | (mark == '$'))) | ((prefix == 2) & x & zero);
    if (!(prefixed & (hexDigits - 1 < 8))) return false;
    // Lanes outside the digits hold no hex digit but the prefix's '0', or lie
    // before the line.
    __m128i nibbles =
        _mm_or_si128(_mm_and_si128(isDecimal, decimal),
                     _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    nibbles = _mm_and_si128(nibbles, inLine);
    // (a + 256 b) * 0x1001 has 16 a + b in its high byte.
    __m128i bytePairs = _mm_srli_epi16(_mm_mullo_epi16(nibbles, _mm_set1_epi16(0x1001)), 8);
    __m128i packed = _mm_packus_epi16(bytePairs, bytePairs);
    // The last four bytes, the most significant first.
    auto pattern = __builtin_bswap32(
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(packed, 1))));
    return SignedValue(pattern, negative, false, result);
  }

  static void Digits32(std::uint32_t value, char* out) {
    // Each of the four bytes, most significant first, spread over 8 lanes;
    // a lane becomes '1' where its own bit is set.
    auto swapped = static_cast<std::uint32_t>(ByteSwap(std::uint64_t{value}) >> 32);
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

  static std::uint32_t OnesOf16(const char* text) {
    __m128i ones = _mm_cmpeq_epi8(Load128(text), _mm_set1_epi8('1'));
    // Reversing the lanes puts the first byte on the top bit of the mask.
    ones = _mm_shuffle_epi32(ones, _MM_SHUFFLE(0, 1, 2, 3));
    ones = _mm_shufflelo_epi16(ones, _MM_SHUFFLE(2, 3, 0, 1));
    ones = _mm_shufflehi_epi16(ones, _MM_SHUFFLE(2, 3, 0, 1));
    ones = _mm_or_si128(_mm_slli_epi16(ones, 8), _mm_srli_epi16(ones, 8));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(ones));
  }

  static std::uint32_t QuickBinToInt(const char* data, std::size_t size) {
    const char* end = data + size;
    return OnesOfLine(OnesOf16(end - 32) << 16 | OnesOf16(end - 16), size);
  }

  static char* IntToDec(std::uint32_t value, char* out) {
    return portable::Kernels::IntToDec(value, out);
  }
};

}  // namespace binconv::sse2
#endif
