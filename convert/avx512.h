// The AVX-512 kernel set: comparisons straight into mask registers, where
// the other forms gather a mask from a vector, whole 64-byte windows, and
// lines converted in groups. Where masks shorten nothing it calls the SSE2
// set's kernel, named where it is used. Every member is compiled for
// AVX-512 and reached only through WithKernels (kernels.h), after the CPU
// and system check.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "convert/avx2.h"
#include "convert/bytes.h"
#include "convert/line_index.h"
#include "convert/shared.h"
#include "convert/target.h"

#if BINCONV_HAS_AVX512
namespace binconv::avx512 {
BINCONV_TARGET_BEGIN(BINCONV_AVX512_FEATURES)

using avx2::Load256;

// One value in every lane of a vector.
template <class T>
struct alignas(64) Splat {
  T lanes[64 / sizeof(T)];
  constexpr explicit Splat(T value) : lanes{} {
    for (T& lane : lanes) lane = value;
  }
};

// The set's lane constants, each vector on a 64-byte boundary.
struct alignas(64) Constants {
  std::uint64_t laneStarts = 0x0001000100010001ull;  // bit 0 of each 16-bit lane
  std::uint64_t laneTops = 0x8000800080008000ull;    // bit 15: a lane's last byte
  // Bit 5 of each lane: a line's eleventh digit from its end. Refusing
  // such a line changes no output, as sixteen digits sum exactly in 64
  // bits and the range check then refuses any value out of range;
  // it keeps the group lines those of GroupLine, the plain form
  // the tests hold this one to, at the cost of two instructions a group.
  std::uint64_t eleventh = 0x0020002000200020ull;
  alignas(64) unsigned char bitOrder[64];  // byte j of a 32-byte half: bit 31 - j of its value
  alignas(64) signed char tenOne[64];      // 10 a + b of byte pairs a, b
  alignas(64) std::int16_t hundredOne[32];
  alignas(64) std::int16_t tenThousandOne[32];
  // The text of four values, 16 bytes each: the top two digits and CR LF
  // from `high` (bytes 0-3 of value j's qword), the low eight from `low`.
  alignas(64) unsigned char decimalOrder[2][64];
  alignas(64) std::uint32_t binaryOrder[2][16];  // the values a Digits half takes
  alignas(64) unsigned char reverseHalves[64];   // the bytes of each 32-byte half reversed
  // byte j: 2 (j / 16), where the low byte of line j / 16's size is among
  // the bytes of the group's sizes (one 16-bit lane a line)
  alignas(64) unsigned char sizeOfLane[64];
  alignas(64) unsigned char laneBytes[64];   // byte j: j % 16
  alignas(64) unsigned char oddNumbers[64];  // byte j: 2 j + 1
  // byte j from 32 on: the digits of 2^(63 - j), the least 64-bit value
  // with j leading zeros; 0 below, where no value of 32 bits is
  alignas(64) unsigned char digitsOfZeros[64];
  // 10^j, which a value reaches where it has a digit more than the j its
  // leading zeros guess; from 10^10 on, more than any 32-bit value, so a
  // guess of ten digits is never one short.
  alignas(64) std::uint64_t powersOfTen[2][8];
  // word n, 1 to 10: the bytes of a 16-byte lane that a value of n digits
  // keeps, its digits at the lane's end of ten and CR LF after
  alignas(64) std::uint16_t keptOfLength[32];
  Splat<std::uint8_t> seventeen{17};
  Splat<std::uint8_t> zero{'0'};
  Splat<std::uint8_t> one{'1'};
  Splat<std::uint8_t> ten{10};
  Splat<std::uint8_t> blank{' '};
  Splat<std::uint8_t> minus{'-'};
  Splat<std::uint8_t> plus{'+'};
  Splat<std::uint16_t> seventeens{17};
  Splat<std::uint32_t> padding{1u << 23};  // the bit below the least width
  Splat<std::uint64_t> hundredMillion{100000000};
  Splat<std::uint64_t> int32Max{2147483647};
  Splat<std::uint64_t> int32MinMagnitude{2147483648};
  Splat<std::uint64_t> divideBy1e8{1441151881};
  Splat<std::uint64_t> divideBy1e4{3518437209};
  Splat<std::uint64_t> tenThousand{10000};
  Splat<std::uint32_t> divideBy100{5243};
  Splat<std::uint32_t> hundred{100};
  Splat<std::uint16_t> divideBy10{6554};
  Splat<std::uint16_t> tens{10};
  Splat<std::uint16_t> thirtyThrees{33};
  Splat<std::uint64_t> crLfLessZero{0xDADD0000};  // CR and LF less '0', in bytes 2 and 3
  Splat<std::uint64_t> oneEach{1};
  // For IntToDec: lane i gives the digit of 10^(7 - i) of a value x below
  // 10^8 as the top of 10 f, where f, the low 52 bits of x m + 2^25, is the
  // fraction of x / 10^(8 - i) in 52 bits. m is 2^52 / 10^(8 - i) rounded
  // up, but rounded down in lane 0, where rounding up errs by more than a
  // digit's margin; the 2^25 keeps that lane's error above zero and every
  // lane's below the margin (checked for every x below 10^8 by
  // tests/exhaustive_test.cpp).
  std::uint64_t reciprocals[8];
  constexpr Constants()
      : bitOrder{},
        tenOne{},
        hundredOne{},
        tenThousandOne{},
        decimalOrder{},
        binaryOrder{},
        reverseHalves{},
        sizeOfLane{},
        laneBytes{},
        oddNumbers{},
        digitsOfZeros{},
        powersOfTen{},
        keptOfLength{},
        reciprocals{} {
    std::uint64_t tenth = 1;
    for (int i = 7; i >= 0; --i) {
      tenth *= 10;
      reciprocals[i] = (std::uint64_t{1} << 52) / tenth + (i > 0);
    }
    for (int j = 0; j < 64; ++j) {
      sizeOfLane[j] = static_cast<unsigned char>(2 * (j / 16));
      laneBytes[j] = static_cast<unsigned char>(j % 16);
      oddNumbers[j] = static_cast<unsigned char>(2 * j + 1);
      bitOrder[j] = static_cast<unsigned char>(31 - j % 32);
      tenOne[j] = j % 2 ? 1 : 10;
    }
    for (int j = 0; j < 32; ++j) {
      hundredOne[j] = j % 2 ? 1 : 100;
      tenThousandOne[j] = j % 2 ? 1 : 10000;
      // DecimalLength's table has that count in each entry's high word.
      digitsOfZeros[32 + j] = static_cast<unsigned char>(DigitCounts.counts[31 - j] >> 32);
    }
    std::uint64_t power = 1;
    for (int j = 0; j < 16; ++j, power *= 10)
      powersOfTen[j / 8][j % 8] = j <= 10 ? power : ~std::uint64_t{0};
    for (int n = 1; n <= 10; ++n)
      keptOfLength[n] = static_cast<std::uint16_t>(0x0FFF & ~((1u << (10 - n)) - 1));
    for (int half = 0; half < 2; ++half) {
      for (int j = 0; j < 64; ++j) {
        int value = 4 * half + j / 16, at = j % 16;
        decimalOrder[half][j] = static_cast<unsigned char>(at < 2    ? 64 + 8 * value + at
                                                           : at < 10 ? 8 * value + at - 2
                                                                     : 64 + 8 * value + at - 8);
      }
      for (int j = 0; j < 16; ++j)
        binaryOrder[half][j] = static_cast<std::uint32_t>(8 * half + 4 * (j / 8));
      for (int j = 0; j < 32; ++j)
        reverseHalves[32 * half + j] = static_cast<unsigned char>(32 * half + 31 - j);
    }
  }
};
// Defined in avx512.cpp, out of the kernels' sight as every set's Lanes
// is: the compiler then takes the values from memory as operands, where a
// value it knows it rebuilds by a move and a broadcast at every use in a
// loop.
extern const Constants Lanes;

BINCONV_ALWAYS_INLINE  // The 64 bytes at `p`, which must be on a 64-byte boundary: for the
                       // constants alone, never for text.
    inline __m512i
    LoadAligned512(const void* p) {
  return _mm512_load_si512(p);
}

// GCC 12's headers leave the unused source of some unmasked AVX-512
// intrinsics uninitialized on purpose, and then warn of it where they are
// inlined.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// Each 16-bit lane's value below 100 as its two digits: the tens in the low
// byte, the ones in the high.
BINCONV_ALWAYS_INLINE inline __m512i Tens(__m512i pairs) {
  __m512i first = _mm512_mulhi_epu16(pairs, LoadAligned512(Lanes.divideBy10.lanes));
  return _mm512_or_si512(
      first,
      _mm512_slli_epi16(
          _mm512_sub_epi16(pairs, _mm512_mullo_epi16(first, LoadAligned512(Lanes.tens.lanes))), 8));
}

// Only this set has FlattenLineEnds, and so builds a line index
// (line_index.h), and group kernels that the runs use (ConvertsGroups).
struct Kernels {
  static constexpr Form form = Form::Avx512;
  static constexpr std::size_t reach = 32;

  // The bytes of an unusual window one by one, and a line that is no group
  // line: as rare here as in the SSE2 set, whose kernels they are.
  static unsigned SpecialBytes(const char* p) { return sse2::Kernels::SpecialBytes(p); }

  static bool QuickParse(const char* data, std::size_t size, std::int32_t& result) {
    return sse2::Kernels::QuickParse(data, size, result);
  }

  // The whole window in one vector, and the one a byte further on for the
  // byte after each CR, compared straight into masks.
  static LineEnds FindLineEnds(const char* p) {
    const __m512i lf = _mm512_set1_epi8('\n');
    __m512i bytes = _mm512_loadu_si512(p);
    __mmask64 cr = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
    __mmask64 loneCr = _mm512_mask_cmpneq_epi8_mask(cr, _mm512_loadu_si512(p + 1), lf);
    __mmask64 sub = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(0x1A));
    return {_mm512_cmpeq_epi8_mask(bytes, lf), _kor_mask64(loneCr, sub)};
  }

  // Each digit's bit tested into a mask, which picks '1' or '0'.
  static void Digits32(std::uint32_t value, char* out) {
    __m256i word = _mm256_set1_epi32(static_cast<int>(value));
    __m256i spread = _mm256_shuffle_epi8(word, Load256(avx2::Lanes.spread));
    __mmask32 set = _mm256_test_epi8_mask(spread, Load256(avx2::Lanes.bits));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out),
        _mm256_mask_blend_epi8(set, Load256(avx2::Lanes.zeros), Load256(avx2::Lanes.ones)));
  }

  // Lanes reversed first, so that the compare's mask is in digit order.
  static std::uint32_t OnesOf16(const char* text) {
    __m128i reversed = _mm_shuffle_epi8(Load128(text), Load128(avx2::Lanes.reverse));
    return _mm_cmpeq_epi8_mask(reversed, _mm_set1_epi8('1'));
  }

  // A line's last 32 bytes to its value: each half reversed, compared with
  // '1' into a mask, the halves swapped by a rotation, and the bits of bytes
  // before the line dropped.
  static std::uint32_t QuickBinToInt(const char* data, std::size_t size) {
    __m256i reversed = _mm256_shuffle_epi8(Load256(data + size - 32), Load256(avx2::Lanes.reverse));
    __mmask32 ones = _mm256_cmpeq_epi8_mask(reversed, Load256(avx2::Lanes.ones));
    return avx2::OnesOfLine(std::rotl(static_cast<std::uint32_t>(ones), 16), size);
  }

  // The low eight digits at once by multiply-adds of 52 bits (IFMA), one a
  // lane, the top two from the pair table.
  static char* IntToDec(std::uint32_t value, char* out) {
    int length = DecimalLength(value);
    std::uint32_t high = value / 100000000, low = value % 100000000;
    __m512i fractions = _mm512_madd52lo_epu64(_mm512_set1_epi64(1 << 25), _mm512_set1_epi64(low),
                                              _mm512_load_si512(Lanes.reciprocals));
    __m512i digits =
        _mm512_madd52hi_epu64(_mm512_set1_epi64('0'), fractions, _mm512_set1_epi64(10));
    return avx2::PutDecimal(_mm512_maskz_cvtepi64_epi8(0xFF, digits), high, length, out);
  }

  // One more than the sizes of the lines whose entries (line_index.h) are
  // in the 16-bit lanes of `entries`, with the entries before theirs in
  // `before`: half an entry, rounded down, less half the one before,
  // rounded up.
  BINCONV_ALWAYS_INLINE static __m128i SizesAndOne(__m128i entries, __m128i before) {
    return _mm_sub_epi16(_mm_srli_epi16(entries, 1), _mm_avg_epu16(before, _mm_setzero_si128()));
  }

  // Mode K, four lines in the 16-byte lanes of one vector, each lane
  // ending at its line's end, and their output digits. Which lanes hold a
  // group line is found by mask arithmetic on all four at once: only
  // digits in the lane's top byte and at most nine below, one sign at most,
  // right below them, and blanks below that. The digits are then summed in
  // pairs, fours and eights, and each lane's two halves joined in 64 bits.
  struct BinaryGroup {
    __m512i texts[2];      // the digits of lines 0 and 1, then of 2 and 3
    std::uint64_t widths;  // 32 less line i's width in byte 2 i
  };

  static unsigned ParseGroup(const char* base, const std::uint16_t* at, BinaryGroup& group) {
    __m512i bytes = _mm512_castsi128_si512(Load128(base + EndOffset(at[0]) - 16));
    bytes = _mm512_inserti32x4(bytes, Load128(base + EndOffset(at[1]) - 16), 1);
    bytes = _mm512_inserti32x4(bytes, Load128(base + EndOffset(at[2]) - 16), 2);
    bytes = _mm512_inserti32x4(bytes, Load128(base + EndOffset(at[3]) - 16), 3);
    // Byte j of a lane is in its line when j + the line's size reaches 16,
    // so j + one more reaches 17.
    __m128i sizesAndOne = SizesAndOne(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at - 1)));
    unsigned fits = _mm_cmple_epu16_mask(sizesAndOne, Load128(Lanes.seventeens.lanes)) & 0xF;
    std::uint64_t inLines = _mm512_cmpge_epu8_mask(
        _mm512_add_epi8(_mm512_permutexvar_epi8(_mm512_load_si512(Lanes.sizeOfLane),
                                                _mm512_castsi128_si512(sizesAndOne)),
                        _mm512_load_si512(Lanes.laneBytes)),
        LoadAligned512(Lanes.seventeen.lanes));
    __m512i decimal = _mm512_sub_epi8(bytes, LoadAligned512(Lanes.zero.lanes));
    std::uint64_t digits =
        _mm512_mask_cmplt_epu8_mask(inLines, decimal, LoadAligned512(Lanes.ten.lanes));
    std::uint64_t blanks =
        _mm512_mask_cmpeq_epi8_mask(inLines, bytes, LoadAligned512(Lanes.blank.lanes));
    std::uint64_t minus =
        _mm512_mask_cmpeq_epi8_mask(inLines, bytes, LoadAligned512(Lanes.minus.lanes));
    std::uint64_t signs =
        minus | _mm512_mask_cmpeq_epi8_mask(inLines, bytes, LoadAligned512(Lanes.plus.lanes));
    std::uint64_t others = inLines & ~(digits | blanks | signs);
    std::uint64_t notFirst = ~Lanes.laneStarts;  // a shift by one must not cross lanes
    std::uint64_t wrong = others | ((inLines & ~blanks) << 1 & blanks & notFirst) |
                          ((digits | signs) << 1 & signs & notFirst) | (Lanes.laneTops & ~digits) |
                          (digits & Lanes.eleventh);
    __m128i lanes = _mm_set_epi64x(static_cast<long long>(minus), static_cast<long long>(wrong));
    __mmask8 laneHits = _mm_cmpneq_epi16_mask(lanes, _mm_setzero_si128());
    unsigned grouped = ~laneHits & fits;
    auto negative = static_cast<__mmask8>(_pdep_u32(laneHits >> 4, 0x55));

    __m512i pairs = _mm512_maddubs_epi16(_mm512_maskz_mov_epi8(digits, decimal),
                                         _mm512_load_si512(Lanes.tenOne));
    __m512i fours = _mm512_madd_epi16(pairs, _mm512_load_si512(Lanes.hundredOne));
    __m512i eights = _mm512_madd_epi16(_mm512_packus_epi32(fours, fours),
                                       _mm512_load_si512(Lanes.tenThousandOne));
    // Each lane's first qword: its top eight digits' value times 10^8 plus
    // the low eight's.
    __m512i magnitude =
        _mm512_add_epi64(_mm512_mul_epu32(eights, LoadAligned512(Lanes.hundredMillion.lanes)),
                         _mm512_srli_epi64(eights, 32));
    __m512i limit = _mm512_mask_blend_epi64(negative, LoadAligned512(Lanes.int32Max.lanes),
                                            LoadAligned512(Lanes.int32MinMagnitude.lanes));
    unsigned over = _pext_u32(_mm512_cmpgt_epu64_mask(magnitude, limit), 0x55);
    __m512i value = _mm512_mask_sub_epi64(magnitude, negative, _mm512_setzero_si512(), magnitude);

    // The output: each value shifted so that its first digit is on the top
    // bit, by the zeros its width leaves out, then each digit's bit picked
    // into a mask that chooses '0' or '1'.
    __m512i shift = _mm512_lzcnt_epi32(_mm512_or_si512(value, LoadAligned512(Lanes.padding.lanes)));
    __m512i shifted = _mm512_sllv_epi32(value, shift);
    group.widths = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm512_cvtepi64_epi8(shift)));
    for (int half = 0; half < 2; ++half) {
      __m512i spread =
          _mm512_permutexvar_epi32(_mm512_load_si512(Lanes.binaryOrder[half]), shifted);
      __mmask64 ones = _mm512_bitshuffle_epi64_mask(spread, _mm512_load_si512(Lanes.bitOrder));
      group.texts[half] = _mm512_mask_blend_epi8(ones, LoadAligned512(Lanes.zero.lanes),
                                                 LoadAligned512(Lanes.one.lanes));
    }
    return grouped & ~over;
  }

  static char* PutBinary(const BinaryGroup& group, std::size_t i, char* out) {
    __m512i texts = group.texts[i / 2];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), i % 2 ? _mm512_extracti64x4_epi64(texts, 1)
                                                               : _mm512_castsi512_si256(texts));
    return out + 32 - (group.widths >> (16 * i) & 0xFF);
  }

  // Mode D, eight lines a group: the last 32 bytes of each two lines in one
  // vector, each half reversed, compared with '1' into a mask whose halves
  // are the two values, then the bits of bytes before each line dropped, by
  // the line sizes that the index entries give, eight at once. Then the
  // values' top two digits and low eight split by multiplies in 64-, 32- and
  // 16-bit lanes, each value's text put in a 16-byte lane with CR LF, and
  // the leading zeros dropped by a compress. How many digits each value has
  // comes from its leading zero bits, as the count of the least value with
  // as many, or one more where the value reaches the next power of ten; a
  // table then gives the bytes its lane keeps, all eight lanes' at once
  // (checked for every 32-bit value by tests/exhaustive_test.cpp).
  static char* DecimalGroup(const char* base, const std::uint16_t* at, char* out) {
    std::uint64_t pairs[DecimalGroupLines / 2];
    for (std::size_t i = 0; i < DecimalGroupLines / 2; ++i) {
      __m512i bytes =
          _mm512_inserti64x4(_mm512_castsi256_si512(Load256(base + EndOffset(at[2 * i]) - 32)),
                             Load256(base + EndOffset(at[2 * i + 1]) - 32), 1);
      pairs[i] = _mm512_cmpeq_epi8_mask(
          _mm512_permutexvar_epi8(_mm512_load_si512(Lanes.reverseHalves), bytes),
          LoadAligned512(Lanes.one.lanes));
    }
    // Each line's size, up to 32, eight at once.
    __m128i sizesAndOne = SizesAndOne(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1)));
    const __m128i limit = Load128(Lanes.thirtyThrees.lanes);
    __m256i drop = _mm256_cvtepu16_epi32(_mm_sub_epi16(limit, _mm_min_epu16(sizesAndOne, limit)));
    __m256i ones =
        _mm256_set_epi64x(static_cast<long long>(pairs[3]), static_cast<long long>(pairs[2]),
                          static_cast<long long>(pairs[1]), static_cast<long long>(pairs[0]));
    __m512i x = _mm512_cvtepu32_epi64(_mm256_srlv_epi32(_mm256_sllv_epi32(ones, drop), drop));
    // x / 10^8 and x / 10^4 at once, each exact for every 32-bit x (checked
    // for all of them by tests/exhaustive_test.cpp), then the low eight
    // digits' halves from them:
    // (x / 10^4) % 10^4 to the first four bytes, x % 10^4 to the last four.
    __m512i high =
        _mm512_srli_epi64(_mm512_mul_epu32(x, LoadAligned512(Lanes.divideBy1e8.lanes)), 57);
    __m512i top =
        _mm512_srli_epi64(_mm512_mul_epu32(x, LoadAligned512(Lanes.divideBy1e4.lanes)), 45);
    const __m512i tenThousand = LoadAligned512(Lanes.tenThousand.lanes);
    __m512i fours = _mm512_or_si512(
        _mm512_sub_epi64(top, _mm512_mul_epu32(high, tenThousand)),
        _mm512_slli_epi64(_mm512_sub_epi64(x, _mm512_mul_epu32(top, tenThousand)), 32));
    // then each by 100 into 16-bit halves, and each by 10 into bytes
    __m512i hundreds =
        _mm512_srli_epi16(_mm512_mulhi_epu16(fours, LoadAligned512(Lanes.divideBy100.lanes)), 3);
    __m512i twos = _mm512_or_si512(
        hundreds, _mm512_slli_epi32(
                      _mm512_sub_epi32(
                          fours, _mm512_mullo_epi16(hundreds, LoadAligned512(Lanes.hundred.lanes))),
                      16));
    // The digits of each value, 1 for 0, and the bytes its lane keeps.
    __m512i guess = _mm512_permutexvar_epi8(
        _mm512_lzcnt_epi64(_mm512_or_si512(x, LoadAligned512(Lanes.oneEach.lanes))),
        _mm512_load_si512(Lanes.digitsOfZeros));
    __mmask8 reaches = _mm512_cmpge_epu64_mask(
        x, _mm512_permutex2var_epi64(_mm512_load_si512(Lanes.powersOfTen[0]), guess,
                                     _mm512_load_si512(Lanes.powersOfTen[1])));
    __m512i length =
        _mm512_mask_add_epi64(guess, reaches, guess, LoadAligned512(Lanes.oneEach.lanes));
    __m128i kept = _mm512_cvtepi64_epi16(
        _mm512_permutexvar_epi16(length, _mm512_load_si512(Lanes.keptOfLength)));
    __m512i lowDigits = Tens(twos);
    // CR and LF less '0', which is added to every byte last.
    __m512i highDigits = _mm512_or_si512(Tens(high), LoadAligned512(Lanes.crLfLessZero.lanes));
    for (int half = 0; half < 2; ++half) {
      __m512i text = _mm512_permutex2var_epi8(
          lowDigits, _mm512_load_si512(Lanes.decimalOrder[half]), highDigits);
      auto keep =
          static_cast<std::uint64_t>(half ? _mm_extract_epi64(kept, 1) : _mm_cvtsi128_si64(kept));
      text = _mm512_add_epi8(text, LoadAligned512(Lanes.zero.lanes));
      static_assert(sizeof text <= GroupSpill);
      _mm512_storeu_si512(out, _mm512_mask_compress_epi8(_mm512_setzero_si512(), keep, text));
      out += std::popcount(keep);
    }
    return out;
  }

  // 32 entries from their bytes, less the window's place in the stretch.
  BINCONV_ALWAYS_INLINE static __m512i Entries(__m256i bytes, __m512i offset) {
    return _mm512_add_epi16(_mm512_cvtepu8_epi16(bytes), offset);
  }

  // The line index's entries (line_index.h): for each byte, one more than
  // twice its number, less one after a CR, compressed to the LFs', then
  // widened to 16 bits and offset by the window's place, 32 a store.
  // Compressed in a register, as stores that compress are slow on AMD's
  // cores; bytes, as one compress of 64 bytes costs less than two of 32
  // words. A window holds more than 32 LFs only where most lines are empty.
  static std::uint16_t* FlattenLineEnds(const char* p, std::uint64_t lf, std::uint64_t& crs,
                                        std::uint32_t base, std::uint16_t* out) {
    __mmask64 cr = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8('\r'));
    __mmask64 crBefore = _kor_mask64(_kshiftli_mask64(cr, 1), crs);
    crs = _kshiftri_mask64(cr, 63);
    const __m512i odd = LoadAligned512(Lanes.oddNumbers);
    __m512i numbers = _mm512_maskz_compress_epi8(
        lf, _mm512_mask_sub_epi8(odd, crBefore, odd, _mm512_set1_epi8(1)));
    __m512i offset = _mm512_set1_epi16(static_cast<short>(2 * base + 1));
    _mm512_storeu_si512(out, Entries(_mm512_castsi512_si256(numbers), offset));
    auto count = static_cast<std::size_t>(std::popcount(lf));
    if (count > 32)
      _mm512_storeu_si512(out + 32, Entries(_mm512_extracti64x4_epi64(numbers, 1), offset));
    return out + count;
  }
};

// The set's way in, for WithKernels (kernels.h), as avx2::Enter is for
// AVX2.
template <class F>
__attribute__((flatten)) decltype(auto) Enter(F& f) {
  return f.template operator()<Kernels>();
}

// The set's OutOfLine (kernels.h): `f` called, not inlined, and compiled for
// AVX-512 as the loop that calls it is.
template <class F>
__attribute__((noinline, cold, flatten)) decltype(auto) CallOutOfLine(F& f) {
  return f();
}

#pragma GCC diagnostic pop

BINCONV_TARGET_END
}  // namespace binconv::avx512
#endif
