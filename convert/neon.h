// The NEON kernel set: 16-byte vectors, which every AArch64 CPU has, so the
// aarch64 build takes it with no check at start. NEON has no movemask: a
// 64-byte window's compares become one mask by shifts that insert each
// compare's bit beside the others' (FindLineEnds), and 16 or 32 bytes' by
// weighted bits added pairwise (OnesOf16, LineBinToInt). Its ParseLine and
// LineBinToInt load the vector that ends at a line's end, as the SSE2 set's.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/parse.h"
#include "convert/shared.h"
#include "convert/target.h"

#if BINCONV_HAS_NEON
namespace binconv::neon {

// The weights that merge a line's digits in base r: lane pairs a, b of 8,
// 16 and 32 bits take r a + b, r^2 a + b and r^4 a + b; two 64-bit lanes
// r^8 a + b.
struct alignas(16) Radix {
  std::uint8_t pairs[16];
  std::uint16_t fours[8];
  std::uint32_t eights[4];
  std::uint64_t high;
  constexpr explicit Radix(std::uint32_t r) : pairs{}, fours{}, eights{}, high(1) {
    for (int i = 0; i < 16; ++i) pairs[i] = static_cast<std::uint8_t>(i % 2 ? 1 : r);
    for (int i = 0; i < 8; ++i) fours[i] = static_cast<std::uint16_t>(i % 2 ? 1 : r * r);
    for (int i = 0; i < 4; ++i) eights[i] = i % 2 ? 1 : r * r * r * r;
    for (int i = 0; i < 8; ++i) high *= r;
  }
};

// Lane constants, loaded from memory where GCC would build them in several
// instructions.
struct alignas(16) Constants {
  std::uint8_t lastLanes[32];  // 16 zeros, 16 ones: from `lastLanes + n`, the last n lanes
  std::uint8_t bits[16];       // the bit each lane of an 8-lane half shows, the first on top
  std::uint8_t spread[32];     // Digits32: the byte of the value each digit comes from
  // IntToDec's vector holds the low eight of all ten digits in bytes 0-7,
  // the top two in bytes 8 and 9. From `order + k`, lane i takes digit
  // k + i: the digits without k leading zeros.
  std::uint8_t order[32];
  Radix decimal{10}, hex{16};
  constexpr Constants() : lastLanes{}, bits{}, spread{}, order{} {
    for (int i = 0; i < 32; ++i) {
      lastLanes[i] = i < 16 ? 0 : 0xFF;
      spread[i] = static_cast<std::uint8_t>(3 - i / 8);  // most significant byte first
      order[i] = static_cast<std::uint8_t>(i < 2 ? 8 + i : i < 10 ? i - 2 : 0xFF);
    }
    for (int i = 0; i < 16; ++i) bits[i] = static_cast<std::uint8_t>(0x80 >> i % 8);
  }
};
inline constexpr Constants Lanes;

BINCONV_ALWAYS_INLINE inline uint8x16_t Load(const void* p) {
  return vld1q_u8(static_cast<const std::uint8_t*>(p));
}

BINCONV_ALWAYS_INLINE inline void Store(char* out, uint8x16_t bytes) {
  vst1q_u8(reinterpret_cast<std::uint8_t*>(out), bytes);
}

// Whether any lane of compare results is set: each pair of lanes narrowed
// into one byte, then read as one word.
BINCONV_ALWAYS_INLINE inline bool Any(uint8x16_t set) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(set), 4)), 0) != 0;
}

// Bit 4 j + k of the result: lane j of compare results `set[k]`. The
// inserts leave each lane's four results in both of its nibbles, and the
// narrowing shift takes the high nibble of even lanes and the low of odd.
BINCONV_ALWAYS_INLINE inline std::uint64_t Mask64(const uint8x16_t (&set)[4]) {
  uint8x16_t four = vsriq_n_u8(vsriq_n_u8(set[3], set[2], 1), vsriq_n_u8(set[1], set[0], 1), 2);
  four = vsriq_n_u8(four, four, 4);
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(four), 4)), 0);
}

// Bit 31 - i of the result: byte i of the 32 in `first` and `second` is
// '1'. Each byte keeps its bit of Lanes.bits, and three pairwise adds sum
// each 8 bytes' bits into one byte, the first 8 lowest.
BINCONV_ALWAYS_INLINE inline std::uint32_t OnesOf32(uint8x16_t first, uint8x16_t second) {
  const uint8x16_t ones = vdupq_n_u8('1'), bits = Load(Lanes.bits);
  uint8x16_t sums =
      vpaddq_u8(vandq_u8(vceqq_u8(first, ones), bits), vandq_u8(vceqq_u8(second, ones), bits));
  sums = vpaddq_u8(sums, sums);
  sums = vpaddq_u8(sums, sums);
  return __builtin_bswap32(vgetq_lane_u32(vreinterpretq_u32_u8(sums), 0));
}

// The value of the digit values in `digits`, the last lane the least
// significant, in base `radix`: lanes merged pairwise by multiplies and
// widening adds, 16 lanes into two of 64 bits. It fits where the lanes
// before the last ten (decimal) or eight (hex) are zero.
BINCONV_ALWAYS_INLINE inline std::uint64_t DigitsValue(uint8x16_t digits, const Radix& radix) {
  uint16x8_t pairs = vpaddlq_u8(vmulq_u8(digits, Load(radix.pairs)));
  uint32x4_t fours = vpaddlq_u16(vmulq_u16(pairs, vld1q_u16(radix.fours)));
  uint64x2_t eights = vpaddlq_u32(vmulq_u32(fours, vld1q_u32(radix.eights)));
  return vgetq_lane_u64(eights, 0) * radix.high + vgetq_lane_u64(eights, 1);
}

struct Kernels {
  static constexpr Form form = Form::Neon;
  static constexpr std::size_t reach = 32;

  // One interleaving load puts byte 4 j + k in lane j of vector k, so that
  // Mask64 gives the LFs in byte order. The byte after byte 4 j + 3 is lane
  // j + 1 of vector 0, or byte 64.
  static LineEnds FindLineEnds(const char* p) {
    const uint8x16x4_t bytes = vld4q_u8(reinterpret_cast<const std::uint8_t*>(p));
    const uint8x16_t lf = vdupq_n_u8('\n'), cr = vdupq_n_u8('\r'), sub = vdupq_n_u8(0x1A);
    uint8x16_t isLf[4];
    for (int k = 0; k < 4; ++k) isLf[k] = vceqq_u8(bytes.val[k], lf);
    uint8x16_t lfAfterLast = vextq_u8(
        isLf[0], vceqq_u8(vld1q_dup_u8(reinterpret_cast<const std::uint8_t*>(p + 64)), lf), 1);
    uint8x16_t unusual = vdupq_n_u8(0);
    for (int k = 0; k < 4; ++k) {
      uint8x16_t loneCr = vbicq_u8(vceqq_u8(bytes.val[k], cr), k < 3 ? isLf[k + 1] : lfAfterLast);
      unusual = vorrq_u8(unusual, vorrq_u8(loneCr, vceqq_u8(bytes.val[k], sub)));
    }
    return {Mask64(isLf), Any(unusual)};
  }

  static unsigned SpecialBytes(const char* p) {
    uint8x16_t bytes = Load(p);
    uint8x16_t hits =
        vorrq_u8(vorrq_u8(vceqq_u8(bytes, vdupq_n_u8('\n')), vceqq_u8(bytes, vdupq_n_u8('\r'))),
                 vceqq_u8(bytes, vdupq_n_u8(0x1A)));
    uint8x16_t sums = vandq_u8(hits, Load(Lanes.bits));
    sums = vpaddq_u8(sums, sums);
    sums = vpaddq_u8(sums, sums);
    sums = vpaddq_u8(sums, sums);
    // Lanes.bits puts the first byte of each half on its top bit; here it
    // belongs on the lowest.
    return vget_lane_u16(vreinterpret_u16_u8(vrbit_u8(vget_low_u8(sums))), 0);
  }

  // The plain set's usual lines (with '+' too) from one load: decimal
  // digits merged by DigitsValue, or else a prefix and hex digits. Takes 1
  // to 16 bytes; returns false for any other text, valid or not.
  static bool ParseLine(const char* data, std::size_t size, std::int32_t& result) {
    if (size - 1 >= 16) return false;
    const char* end = data + size;
    uint8x16_t bytes = Load(end - 16);
    uint8x16_t decimal = vsubq_u8(bytes, vdupq_n_u8('0'));
    uint8x16_t isDecimal = vcltq_u8(decimal, vdupq_n_u8(10));
    unsigned sign = *data == '-' || *data == '+';
    bool negative = *data == '-';
    // The lanes after the sign: all decimal digits, 1 to 10 of them.
    uint8x16_t digitLanes = Load(Lanes.lastLanes + size - sign);
    if (!Any(vbicq_u8(digitLanes, isDecimal)) && size - sign - 1 < 10)
      return SignedValue(DigitsValue(vandq_u8(decimal, digitLanes), Lanes.decimal), negative, true,
                         result);

    uint8x16_t letter = vsubq_u8(vorrq_u8(bytes, vdupq_n_u8(0x20)), vdupq_n_u8('a'));
    uint8x16_t isHex = vandq_u8(vorrq_u8(isDecimal, vcltq_u8(letter, vdupq_n_u8(6))),
                                Load(Lanes.lastLanes + size));
    // The hex digits that end the line: the top nibbles of the narrowed
    // compares that are all ones, none to 16.
    std::uint64_t hexLanes =
        vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(isHex), 4)), 0);
    auto hexDigits = static_cast<unsigned>(std::countl_one(hexLanes)) / 4;
    if (!HexPrefixed(end, size - sign, hexDigits)) return false;
    // Lanes outside the digits hold no hex digit but the prefix's '0', or
    // lie before the line.
    uint8x16_t nibbles =
        vandq_u8(vbslq_u8(isDecimal, decimal, vaddq_u8(letter, vdupq_n_u8(10))), isHex);
    return SignedValue(DigitsValue(nibbles, Lanes.hex), negative, false, result);
  }

  // Each digit's byte of the value spread to its lane by a table lookup,
  // then tested against the lane's bit: all ones become '0' less one.
  static void Digits32(std::uint32_t aligned, char* out) {
    uint8x16_t word = vreinterpretq_u8_u32(vdupq_n_u32(aligned));
    const uint8x16_t bits = Load(Lanes.bits), zeros = vdupq_n_u8('0');
    Store(out, vsubq_u8(zeros, vtstq_u8(vqtbl1q_u8(word, Load(Lanes.spread)), bits)));
    Store(out + 16, vsubq_u8(zeros, vtstq_u8(vqtbl1q_u8(word, Load(Lanes.spread + 16)), bits)));
  }

  static std::uint32_t OnesOf16(const char* text) {
    uint8x16_t bytes = Load(text);
    return OnesOf32(bytes, bytes) >> 16;
  }

  static std::uint32_t LineBinToInt(const char* data, std::size_t size) {
    const char* end = data + size;
    return OnesOfLine(OnesOf32(Load(end - 32), Load(end - 16)), size);
  }

  // The eight low digits by multiplies in 16-bit lanes: two fours split
  // into pairs, the pairs into digits, each quotient by a multiply and a
  // shift. The top two come from the pair table, and the leading zeros are
  // dropped by a table lookup. Their number comes from the value: in a run
  // of lines the next line's place waits on it.
  static char* IntToDec(std::uint32_t value, char* out) {
    int length = DecimalLength(value);
    std::uint32_t high = value / 100000000, low = value % 100000000;
    uint16x4_t fours = vcreate_u16(low / 10000 | std::uint64_t{low % 10000} << 16);
    // n * 5243 >> 19 is n / 100 for n below 10^4; a narrowing shift takes
    // at most 16.
    uint16x4_t hundreds = vshr_n_u16(vshrn_n_u32(vmull_n_u16(fours, 5243), 16), 3);
    uint16x4_t pairs = vzip1_u16(hundreds, vmls_n_u16(fours, hundreds, 100));
    // n * 103 >> 10 is n / 10 for n below 100.
    uint16x4_t tens = vshr_n_u16(vmul_n_u16(pairs, 103), 10);
    // Tens in the low byte of each lane, ones in the high: the digits in order.
    uint16x4_t digits = vmla_n_u16(tens, vmls_n_u16(pairs, tens, 10), 256);
    std::uint16_t top;  // the first in the low byte
    std::memcpy(&top, DigitPairs.pairs + 2 * high, 2);
    uint8x16_t text = vcombine_u8(vorr_u8(vreinterpret_u8_u16(digits), vdup_n_u8('0')),
                                  vreinterpret_u8_u16(vcreate_u16(top)));
    Store(out, vqtbl1q_u8(text, Load(Lanes.order + 10 - length)));
    return out + length;
  }
};

}  // namespace binconv::neon
#endif
