// The AVX-512 kernel set: comparisons straight into mask registers, where
// the other forms gather a mask from a vector, and whole 64-byte windows.
// What the masks do not shorten is the AVX2 set's, inherited. Every member is compiled for
// AVX-512 and reached only through WithKernels (kernels.h), after the CPU
// and system check.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "convert/avx2.h"
#include "convert/bytes.h"
#include "convert/shared.h"
#include "convert/target.h"

#if BINCONV_HAS_AVX512
namespace binconv::avx512 {

// For IntToDec: lane i gives the digit of 10^(7 - i) of a value x below
// 10^8 as the top of 10 f, where f, the low 52 bits of x m + 2^25, is the
// fraction of x / 10^(8 - i) in 52 bits. m is 2^52 / 10^(8 - i) rounded up,
// but rounded down in lane 0, where rounding up errs by more than a digit's
// margin; the 2^25 keeps that lane's error above zero and every lane's below
// the margin (checked for every x below 10^8).
struct alignas(64) Reciprocals {
  std::uint64_t lanes[8];
  constexpr Reciprocals() : lanes{} {
    std::uint64_t power = 1;
    for (int i = 7; i >= 0; --i) {
      power *= 10;
      lanes[i] = (std::uint64_t{1} << 52) / power + (i > 0);
    }
  }
};
inline constexpr Reciprocals Tenths;

// SpecialBytes and ParseLine are the AVX2 set's. Only this set has
// FlattenLineEnds, and so builds a line index (line_index.h).
struct Kernels : avx2::Kernels {
  static constexpr Form form = Form::Avx512;
  static constexpr std::size_t reach = 32;

  // The whole window in one vector, and the one a byte further on for the
  // byte after each CR, compared straight into masks.
  BINCONV_AVX512_TARGET static LineEnds FindLineEnds(const char* p) {
    const __m512i lf = _mm512_set1_epi8('\n');
    __m512i bytes = _mm512_loadu_si512(p);
    __mmask64 cr = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
    __mmask64 loneCr = _mm512_mask_cmpneq_epi8_mask(cr, _mm512_loadu_si512(p + 1), lf);
    __mmask64 sub = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(0x1A));
    return {_mm512_cmpeq_epi8_mask(bytes, lf), _kor_mask64(loneCr, sub)};
  }

  // Each digit's bit tested into a mask, which picks '1' or '0'.
  BINCONV_AVX512_TARGET static void Digits32(std::uint32_t aligned, char* out) {
    __m256i word = _mm256_set1_epi32(static_cast<int>(aligned));
    __m256i spread = _mm256_shuffle_epi8(word, Load256(avx2::Lanes.spread));
    __mmask32 set = _mm256_test_epi8_mask(spread, Load256(avx2::Lanes.bits));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out),
        _mm256_mask_blend_epi8(set, Load256(avx2::Lanes.zeros), Load256(avx2::Lanes.ones)));
  }

  // Lanes reversed first, so that the compare's mask is in digit order.
  BINCONV_AVX512_TARGET static std::uint32_t OnesOf16(const char* text) {
    __m128i reversed = _mm_shuffle_epi8(Load128(text), Load128(avx2::Lanes.reverse));
    return _mm_cmpeq_epi8_mask(reversed, _mm_set1_epi8('1'));
  }

  // A line's last 32 bytes to its value: each half reversed, compared with
  // '1' into a mask, the halves swapped by a rotation, and the bits of bytes
  // before the line dropped.
  BINCONV_AVX512_TARGET static std::uint32_t LineBinToInt(const char* data, std::size_t size) {
    __m256i reversed = _mm256_shuffle_epi8(Load256(data + size - 32), Load256(avx2::Lanes.reverse));
    __mmask32 ones = _mm256_cmpeq_epi8_mask(reversed, Load256(avx2::Lanes.ones));
    return avx2::OnesOfLine(std::rotl(static_cast<std::uint32_t>(ones), 16), size);
  }

  // The low eight digits at once by multiply-adds of 52 bits (IFMA), one a
  // lane, the top two from the pair table.
  BINCONV_AVX512_TARGET static char* IntToDec(std::uint32_t value, char* out) {
    int length = DecimalLength(value);
    std::uint32_t high = value / 100000000, low = value % 100000000;
    __m512i fractions = _mm512_madd52lo_epu64(_mm512_set1_epi64(1 << 25), _mm512_set1_epi64(low),
                                              _mm512_load_si512(Tenths.lanes));
    __m512i digits =
        _mm512_madd52hi_epu64(_mm512_set1_epi64('0'), fractions, _mm512_set1_epi64(10));
    return avx2::PutDecimal(_mm512_maskz_cvtepi64_epi8(0xFF, digits), high, length, out);
  }

  // The line index's offsets (line_index.h): each half window's lanes,
  // numbered, compressed to those of its LFs and stored whole. Compressed in
  // a register, as stores that compress are slow on AMD's cores.
  BINCONV_AVX512_TARGET static std::uint16_t* FlattenLineEnds(std::uint64_t lf, std::uint32_t base,
                                                              std::uint16_t* out) {
    const __m512i numbers =
        _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                         12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m512i first = _mm512_add_epi16(numbers, _mm512_set1_epi16(static_cast<short>(base)));
    __m512i second = _mm512_add_epi16(first, _mm512_set1_epi16(32));
    auto low = static_cast<std::uint32_t>(lf), high = static_cast<std::uint32_t>(lf >> 32);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(low, first));
    out += std::popcount(low);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(high, second));
    return out + std::popcount(high);
  }
};

}  // namespace binconv::avx512
#endif
