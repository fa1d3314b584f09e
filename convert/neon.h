// The NEON kernel set: 16-byte vectors, which every AArch64 CPU has, so the
// aarch64 build takes it with no check at start. NEON has no movemask: a
// 64-byte window's top bits become one mask by shifts that insert each
// vector's bit beside the others' (FindLineEnds), and 16 or 32 bytes'
// compares by weighted bits added pairwise (OnesOf16, QuickBinToInt). Its
// QuickParse and QuickBinToInt load the vector that ends at a line's end, as
// the SSE2 set's.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "convert/parse.h"
#include "convert/shared.h"
#include "convert/target.h"

#if BINCONV_HAS_NEON
namespace binconv::neon {

// The multipliers that merge a line's digits in base r, by lane: in 16-bit
// lanes of digits a, b (a + 256 b), times 1 + 256 r, the high byte is
// r a + b; in 32-bit lanes of such pairs, times 1 + 65536 r^2, the high half
// is r^2 a + b; then r^4 a + b and r^8 a + b by multiply-adds. r^8 is kept
// to 32 bits, where 16^8 is 0: a hex line's first eight digits are zeros.
struct alignas(16) Radix {
  std::uint32_t lanes[4];
  constexpr explicit Radix(std::uint32_t r)
      : lanes{1 + 256 * r, 1 + 65536 * r * r, r * r * r * r,
              static_cast<std::uint32_t>(std::uint64_t{r * r * r * r} * (r * r * r * r))} {}
};

// Lane constants, loaded from memory.
struct alignas(16) Constants {
  // QuickParse: 1 for '+' and '-', a sign's length in one load where the
  // compares take four instructions; first, so that the byte is its offset.
  std::uint8_t signs[256];
  std::uint8_t zeros[16], nines[16];  // '0' and 9 in every lane, loaded as a pair
  std::uint8_t lastLanes[32];         // 16 zeros, 16 ones: from `lastLanes + n`, the last n lanes
  // The line end bytes' classes: LF the top bit, CR the next, 0x1A the
  // lowest; every other byte none (a lookup past the table gives 0).
  std::uint8_t classes[32];
  std::uint8_t bits[16];    // the bit each lane of an 8-lane half shows, the first on top
  std::uint8_t spread[32];  // Digits32: the byte of the value each digit comes from
  // IntToDec's vector holds all ten digits in bytes 2-11: from
  // `order + 12 - n`, the last n of them.
  std::uint8_t order[32];
  // IntToDec's multipliers, one a lane, in the order it takes them.
  std::uint16_t divisions[8] = {5243, 100, 103, 256, 2559};
  Radix decimal{10}, hex{16};
  constexpr Constants()
      : signs{}, zeros{}, nines{}, lastLanes{}, classes{}, bits{}, spread{}, order{} {
    signs[std::uint8_t{'+'}] = signs[std::uint8_t{'-'}] = 1;
    classes[std::uint8_t{'\n'}] = 0x80;
    classes[std::uint8_t{'\r'}] = 0x40;
    classes[0x1A] = 0x01;
    for (int i = 0; i < 32; ++i) {
      lastLanes[i] = i < 16 ? 0 : 0xFF;
      spread[i] = static_cast<std::uint8_t>(3 - i / 8);  // most significant byte first
      order[i] = static_cast<std::uint8_t>(i);
    }
    for (int i = 0; i < 16; ++i) {
      zeros[i] = '0';
      nines[i] = 9;
      bits[i] = static_cast<std::uint8_t>(0x80 >> i % 8);
    }
  }
};
// Defined in neon.cpp, out of the kernels' sight as every set's Lanes is:
// where GCC sees the values it builds each constant, and each vector a
// multiply takes one lane of, at every use, where one load serves.
extern const Constants Lanes;

BINCONV_ALWAYS_INLINE inline uint8x16_t Load(const void* p) {
  return vld1q_u8(static_cast<const std::uint8_t*>(p));
}

BINCONV_ALWAYS_INLINE inline void Store(char* out, uint8x16_t bytes) {
  vst1q_u8(reinterpret_cast<std::uint8_t*>(out), bytes);
}

// Nonzero when a lane of `lanes` is: each pair of lanes narrowed into one
// byte, saturated, then read as one word.
BINCONV_ALWAYS_INLINE inline std::uint64_t Narrowed(uint8x16_t lanes) {
  return vget_lane_u64(vreinterpret_u64_u8(vqmovn_u16(vreinterpretq_u16_u8(lanes))), 0);
}

// Bit 4 j + k of the result: the top bit of lane j of `set[k]`. The
// inserts leave each lane's four top bits in both of its nibbles, and the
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
// significant, in base `radix`: up to 16 decimal digits, or 8 hex ones
// with zeros before them.
BINCONV_ALWAYS_INLINE inline std::uint64_t DigitsValue(uint8x16_t digits, const Radix& radix) {
  const uint32x4_t lanes = vld1q_u32(radix.lanes);
  uint16x8_t pairs = vshrq_n_u16(
      vmulq_laneq_u16(vreinterpretq_u16_u8(digits), vreinterpretq_u16_u32(lanes), 0), 8);
  uint32x4_t fours = vshrq_n_u32(vmulq_laneq_u32(vreinterpretq_u32_u16(pairs), lanes, 1), 16);
  // Each four times r^4 plus the next: lanes 0 and 2 hold the two eights.
  uint32x4_t eights = vmlaq_n_u32(vextq_u32(fours, fours, 1), fours, vgetq_lane_u32(lanes, 2));
  // The first eight times r^8, plus the second.
  uint64x2_t value = vaddw_high_u32(vmull_laneq_u32(vget_low_u32(eights), lanes, 3), eights);
  return vgetq_lane_u64(value, 0);
}

struct Kernels {
  static constexpr Form form = Form::Neon;
  static constexpr std::size_t reach = 32;

  // One interleaving load puts byte 4 j + k in lane j of vector k, so that
  // Mask64 of the bytes' classes (Lanes.classes, one table lookup for all
  // three bytes) gives the LFs in byte order. The next byte's class shifted
  // by one clears a CR's bit where that byte is an LF. The byte after byte
  // 4 j + 3 is lane j + 1 of vector 0, or byte 64.
  static LineEnds FindLineEnds(const char* p) {
    const uint8x16x4_t bytes = vld4q_u8(reinterpret_cast<const std::uint8_t*>(p));
    const uint8x16x2_t table = vld1q_u8_x2(Lanes.classes);
    uint8x16_t classes[4];
    for (int k = 0; k < 4; ++k) classes[k] = vqtbl2q_u8(table, bytes.val[k]);
    uint8x16_t last =
        vqtbl2q_u8(table, vld1q_dup_u8(reinterpret_cast<const std::uint8_t*>(p + 64)));
    uint8x16_t unusual = vdupq_n_u8(0);
    for (int k = 0; k < 4; ++k) {
      uint8x16_t next = k < 3 ? classes[k + 1] : vextq_u8(classes[0], last, 1);
      unusual = vorrq_u8(unusual, vbicq_u8(classes[k], vshrq_n_u8(next, 1)));
    }
    // The LF bit shifted out, what is left is a lone CR's or 0x1A's.
    return {Mask64(classes), Narrowed(vshlq_n_u8(unusual, 1))};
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

  // The plain set's quick lines, and those with '+' too, from one load: decimal
  // digits merged by DigitsValue, or else a prefix and hex digits. Takes 1
  // to 16 bytes; returns false for any other text, valid or not.
  static bool QuickParse(const char* data, std::size_t size, std::int32_t& result) {
    if (size - 1 >= 16) return false;
    const char* end = data + size;
    uint8x16_t bytes = Load(end - 16);
    uint8x16_t decimal = vsubq_u8(bytes, Load(Lanes.zeros));
    uint8x16_t isDecimal = vcleq_u8(decimal, Load(Lanes.nines));
    auto first = static_cast<unsigned char>(*data);
    unsigned sign = Lanes.signs[first];
    bool negative = first == '-';
    // The lanes after the sign: all decimal digits, at least one. More than
    // ten still give their exact value, which the range check then takes.
    uint8x16_t digitLanes = Load(Lanes.lastLanes + size - sign);
    if (!Narrowed(vbicq_u8(digitLanes, isDecimal)) && size > sign)
      return SignedValue(DigitsValue(vandq_u8(decimal, digitLanes), Lanes.decimal), negative, true,
                         result);

    // Else a prefix, then 1 to 8 hex digits, which every lane after it must
    // be.
    std::size_t prefix = HexPrefix(data + sign, end);
    std::size_t digits = size - sign - prefix;
    if (prefix == 0 || digits - 1 >= 8) return false;
    uint8x16_t hexLanes = Load(Lanes.lastLanes + digits);
    uint8x16_t letter = vsubq_u8(vorrq_u8(bytes, vdupq_n_u8(0x20)), vdupq_n_u8('a'));
    uint8x16_t isHex = vorrq_u8(isDecimal, vcltq_u8(letter, vdupq_n_u8(6)));
    if (Narrowed(vbicq_u8(hexLanes, isHex))) return false;
    uint8x16_t nibbles =
        vandq_u8(vbslq_u8(isDecimal, decimal, vaddq_u8(letter, vdupq_n_u8(10))), hexLanes);
    return SignedValue(DigitsValue(nibbles, Lanes.hex), negative, false, result);
  }

  // Each digit's byte of the value spread to its lane by a table lookup,
  // then tested against the lane's bit: all ones make '0' a '1'.
  static void Digits32(std::uint32_t value, char* out) {
    uint8x16_t word = vreinterpretq_u8_u32(vdupq_n_u32(value));
    const uint8x16_t bits = Load(Lanes.bits), zeros = vdupq_n_u8('0');
    // Both halves before either store, which the compiler does not move
    // the loads of constants past.
    uint8x16_t high = vsubq_u8(zeros, vtstq_u8(vqtbl1q_u8(word, Load(Lanes.spread)), bits));
    uint8x16_t low = vsubq_u8(zeros, vtstq_u8(vqtbl1q_u8(word, Load(Lanes.spread + 16)), bits));
    Store(out, high);
    Store(out + 16, low);
  }

  static std::uint32_t OnesOf16(const char* text) {
    uint8x16_t bytes = Load(text);
    return OnesOf32(bytes, bytes) >> 16;
  }

  static std::uint32_t QuickBinToInt(const char* data, std::size_t size) {
    const char* end = data + size;
    return OnesOfLine(OnesOf32(Load(end - 32), Load(end - 16)), size);
  }

  // All ten digits by multiplies in 16-bit lanes: the top two and the two
  // fours of the low eight split into pairs, the pairs into digits, each
  // quotient by a multiply and a shift; the leading zeros dropped by a
  // table lookup. Their number comes from the value: in a run of lines the
  // next line's place waits on it.
  static char* IntToDec(std::uint32_t value, char* out) {
    int length = DecimalLength(value);
    std::uint32_t high = value / 100000000, low = value % 100000000;
    uint16x8_t parts = vreinterpretq_u16_u64(
        vdupq_n_u64(high | (low / 10000) << 16 | std::uint64_t{low % 10000} << 32));
    const uint16x8_t by = vld1q_u16(Lanes.divisions);
    // n * 5243 >> 19 is n / 100 for n below 10^4: the high halves of the
    // products, shifted by 3.
    uint16x8_t products = vreinterpretq_u16_u32(vmull_laneq_u16(vget_low_u16(parts), by, 0));
    uint16x8_t hundreds = vshrq_n_u16(vuzp2q_u16(products, products), 3);
    // The five pairs in lanes 1-5, a zero before them.
    uint16x8_t pairs = vzip1q_u16(hundreds, vsubq_u16(parts, vmulq_laneq_u16(hundreds, by, 1)));
    // n * 103 >> 10 is n / 10 for n below 100.
    uint16x8_t tens = vshrq_n_u16(vmulq_laneq_u16(pairs, by, 2), 10);
    // 256 n - 2559 t is the ones in the high byte and the tens in the low:
    // each pair's digits in order, the ten in bytes 2-11.
    uint16x8_t text =
        vsubq_u16(vaddq_u16(vreinterpretq_u16_u8(vdupq_n_u8('0')), vmulq_laneq_u16(pairs, by, 3)),
                  vmulq_laneq_u16(tens, by, 4));
    Store(out, vqtbl1q_u8(vreinterpretq_u8_u16(text), Load(Lanes.order + 12 - length)));
    return out + length;
  }
};

}  // namespace binconv::neon
#endif
