// The AVX2 kernel set: 32-byte vectors where they pay, the SSE2 kernels
// elsewhere (compiled into AVX2 code they still use the shorter encodings).
// Every member is compiled for AVX2 and reached only through WithKernels
// (kernels.h), after the CPU check.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/bytes.h"
#include "convert/shared.h"
#include "convert/sse2.h"
#include "convert/target.h"

#if BINCONV_HAS_AVX2
namespace binconv::avx2 {
BINCONV_TARGET_BEGIN(BINCONV_AVX2_FEATURES)

// The 32 bytes at `p`, which need no alignment. Always inlined: mingw-w64
// does not align the stack for a 256-bit value passed between functions.
BINCONV_ALWAYS_INLINE inline __m256i Load256(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// The set's lane constants, loaded from memory: built in registers they
// cost more instructions than the kernels themselves.
struct alignas(32) Constants {
  char spread[32];         // byte of a broadcast word that each digit comes from
  unsigned char bits[32];  // the bit of that byte each digit shows
  char zeros[32];
  char ones[32];
  char reverse[32];  // lane order reversed within each 16 bytes
  // For 4n in each lane (n < 10^4), two multiply-high steps give n / 1000,
  // n / 100, n / 10 and n: 4n * k / 2^16 * s / 2^16 with k / 2^30 * s just
  // above 1 / 10^3, 1 / 10^2, 1 / 10, 1.
  std::uint16_t divisors[8] = {8389, 5243, 13108, 32768, 8389, 5243, 13108, 32768};
  std::uint16_t shifts[8] = {1 << 7, 1 << 11, 1 << 13, 1 << 15, 1 << 7, 1 << 11, 1 << 13, 1 << 15};
  std::uint16_t tens[8] = {10, 10, 10, 10, 10, 10, 10, 10};
  // The first 16-bit lane to lanes 0-3, the second to lanes 4-7.
  char quadruple[16] = {0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3};
  // Where IntToDec's vector holds each of all ten digits: the low eight in
  // bytes 0-7, the top two in bytes 8 and 9. From `order + k`, lane i takes
  // digit k + i: the digits without k leading zeros.
  unsigned char order[32];
  constexpr Constants() : spread{}, bits{}, zeros{}, ones{}, reverse{}, order{} {
    for (int i = 0; i < 32; ++i) {
      spread[i] = static_cast<char>(3 - i / 8);  // most significant byte first
      bits[i] = static_cast<unsigned char>(0x80 >> (i % 8));
      zeros[i] = '0';
      ones[i] = '1';
      reverse[i] = static_cast<char>(15 - i % 16);
      order[i] = static_cast<unsigned char>(i < 2 ? 8 + i : i < 10 ? i - 2 : 0x80);
    }
  }
};
// Defined in avx2.cpp, out of the kernels' sight as every set's Lanes is.
extern const Constants Lanes;

// The shared OnesOfLine by BZHI, which keeps the bits below a count of up to
// 32 as it is, without building a mask.
BINCONV_ALWAYS_INLINE inline std::uint32_t OnesOfLine(std::uint32_t ones, std::size_t size) {
  return _bzhi_u32(ones, static_cast<unsigned>(std::min<std::size_t>(size, 32)));
}

// IntToDec's last step in both vector sets: the top two of the ten digits
// of a value of `length` digits, `high`, put beside the low eight, the text
// in bytes 0-7 of `low`, and the leading zeros dropped by a shuffle.
BINCONV_ALWAYS_INLINE inline char* PutDecimal(__m128i low, std::uint32_t high, int length,
                                              char* out) {
  static_assert(sizeof low <= DecimalBytes);
  std::uint16_t top;  // the first in the low byte
  std::memcpy(&top, DigitPairs.pairs + 2 * high, 2);
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(out),
      _mm_shuffle_epi8(_mm_insert_epi16(low, top, 4), Load128(Lanes.order + 10 - length)));
  return out + length;
}

struct Kernels {
  static constexpr Form form = Form::Avx2;
  static constexpr std::size_t reach = 32;

  static LineEnds FindLineEnds(const char* p) {
    const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r'),
                  sub = _mm256_set1_epi8(0x1A);
    LineEnds ends{0, 0};
    __m256i unusual = _mm256_setzero_si256();
    for (int i = 0; i < 2; ++i) {
      __m256i bytes = Load256(p + 32 * i);
      __m256i next = Load256(p + 32 * i + 1);
      ends.lf |= std::uint64_t{static_cast<std::uint32_t>(
                     _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lf)))}
                 << (32 * i);
      __m256i loneCr =
          _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(bytes, cr));
      unusual = _mm256_or_si256(unusual, _mm256_or_si256(loneCr, _mm256_cmpeq_epi8(bytes, sub)));
    }
    ends.unusual = !_mm256_testz_si256(unusual, unusual);
    return ends;
  }

  static unsigned SpecialBytes(const char* p) { return sse2::Kernels::SpecialBytes(p); }

  static bool QuickParse(const char* data, std::size_t size, std::int32_t& result) {
    return sse2::Kernels::QuickParse(data, size, result);
  }

  // One broadcast, shuffle, and, compare and a 32-byte store.
  static void Digits32(std::uint32_t value, char* out) {
    __m256i word = _mm256_set1_epi32(static_cast<int>(value));
    __m256i spread = _mm256_shuffle_epi8(word, Load256(Lanes.spread));
    __m256i bits = Load256(Lanes.bits);
    __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bits), bits);
    static_assert(sizeof set == DigitsBytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_sub_epi8(Load256(Lanes.zeros), set));
  }

  static std::uint32_t OnesOf16(const char* text) { return sse2::Kernels::OnesOf16(text); }

  // As the SSE2 form: the ones' mask reversed within each half by a shuffle,
  // and the halves swapped by a rotation.
  static std::uint32_t QuickBinToInt(const char* data, std::size_t size) {
    __m256i ones = _mm256_cmpeq_epi8(Load256(data + size - 32), Load256(Lanes.ones));
    ones = _mm256_shuffle_epi8(ones, Load256(Lanes.reverse));
    return OnesOfLine(std::rotl(static_cast<std::uint32_t>(_mm256_movemask_epi8(ones)), 16), size);
  }

  // The eight low digits from multiply-high steps in 16-bit lanes, the top
  // two from the pair table, the leading zeros dropped by a shuffle. Their
  // number comes from the value, not from the digits: in a run of lines the
  // next line's place waits on it, and the vector steps are the longer way.
  static char* IntToDec(std::uint32_t value, char* out) {
    int length = DecimalLength(value);
    std::uint32_t high = value / 100000000, low = value % 100000000;
    __m128i halves = _mm_cvtsi32_si128(static_cast<int>(low / 10000 | (low % 10000) << 16));
    halves = _mm_slli_epi16(halves, 2);
    // 4 abcd four times, then 4 efgh four times
    halves = _mm_shuffle_epi8(halves, Load128(Lanes.quadruple));
    __m128i prefixes =
        _mm_mulhi_epu16(_mm_mulhi_epu16(halves, Load128(Lanes.divisors)), Load128(Lanes.shifts));
    // a, ab, abc, abcd less 0, a0, ab0, abc0: the digits
    __m128i digits =
        _mm_sub_epi16(prefixes, _mm_slli_epi64(_mm_mullo_epi16(prefixes, Load128(Lanes.tens)), 16));
    return PutDecimal(_mm_add_epi8(_mm_packus_epi16(digits, digits), Load128(Lanes.zeros)), high,
                      length, out);
  }
};

// The set's way in, for WithKernels (kernels.h): `f` with everything it
// calls compiled into one function for AVX2, so that the kernels are
// inlined, not called, and no code that other CPUs run is compiled for AVX2.
template <class F>
__attribute__((flatten)) decltype(auto) Enter(F& f) {
  return f.template operator()<Kernels>();
}

BINCONV_TARGET_END
}  // namespace binconv::avx2
#endif
