// The two line conversions: mode K (decimal integer -> binary digits) and
// mode D (binary digits -> unsigned decimal). Pure functions over caller
// buffers; lines may arrive in pieces, see IntegerParse and BinToInt.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/binary.h"
#include "convert/parse.h"

namespace binconv {

enum class ConversionMode { DecimalToBinary, BinaryToDecimal };

// Room a converted line may need at `out`, scratch bytes included.
inline constexpr int LineRoom = 64;

// Mode K output for a parsed value: its 32-bit pattern in binary, zero-padded
// to BinaryWidth. Returns the end of the digits.
inline char* EncodeValue(std::int32_t value, char* out) { return PaddedBinary(static_cast<std::uint32_t>(value), out); }

namespace detail {

// Number of decimal digits; 0 has one. Setting the low bit changes no
// count (powers of ten above 1 are even) and keeps 0 from having none.
inline int DecimalLength(std::uint32_t value) {
  static constexpr std::uint32_t powers[] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};
  value |= 1;
  int guess = (32 - std::countl_zero(value)) * 1233 >> 12;  // log10 2 is about 1233 / 4096
  return guess + (value >= powers[guess]);
}

// The eight decimal digits of `value` (below 10^8) as the bytes of a word,
// the first in the lowest byte: two halves of four digits in 32-bit lanes,
// split into pairs in 16-bit lanes, split into digits in bytes, each lane
// divided at once by a multiply and a shift (exact for these ranges).
inline std::uint64_t EightDigits(std::uint32_t value) {
  std::uint64_t fours = value / 10000 | std::uint64_t{value % 10000} << 32;
  std::uint64_t hundreds = ((fours * 5243) >> 19) & 0x0000007F0000007Full;  // n / 100 for n < 10^4
  std::uint64_t pairs = hundreds | (fours - hundreds * 100) << 16;
  std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;  // n / 10 for n < 100
  return (tens | (pairs - tens * 10) << 8) + 0x3030303030303030ull;
}

}  // namespace detail

// Mode D output for a decoded value: plain unsigned decimal. `out` must have
// room for 16 bytes; those past the returned end are scratch.
inline char* DecodeValue(std::uint32_t value, char* out) {
  // The ten digits are the top two, then eight; the leading zeros are left
  // out by shifting them out of the words stored, which overlap so that no
  // branch is needed: the top two's store is overwritten where it holds a
  // zero or nothing of them is shown. The lengths vary from line to line,
  // so the shifts are worked out without comparisons, which compilers tend
  // to turn into branches.
  std::uint32_t high = value / 100000000;
  std::uint32_t pair = 0x3030 + high / 10 + (high % 10 << 8);
  std::uint64_t low = detail::EightDigits(value % 100000000);
  int zeros = 10 - detail::DecimalLength(value);
  int past = zeros - 2;             // low's zeros: past when not negative
  int before = past >> 31;          // -1 when the top two are shown, else 0
  StoreLittle16(out, pair >> (8 * (zeros & 1)));  // zeros is 0 or 1 where it counts
  StoreLittle64(out + (-past & before), low >> (8 * (past & ~before)));
  return out + 10 - zeros;
}

}  // namespace binconv
