// The two line conversions: mode K (decimal integer -> binary digits) and
// mode D (binary digits -> unsigned decimal). Pure functions over caller
// buffers; lines may arrive in pieces, see IntegerParse and BinToInt.
#pragma once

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
inline char* EncodeValue(std::int32_t value, char* out) {
  auto pattern = static_cast<std::uint32_t>(value);
  return IntToBin(pattern, ZeroPad(out, BinaryLength(pattern), BinaryWidth));
}

namespace detail {

struct DigitPairTable {
  char pairs[200];
  constexpr DigitPairTable() : pairs{} {
    for (int i = 0; i < 100; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
inline constexpr DigitPairTable DigitPairs;

inline void PutPair(char* out, std::uint32_t pair) {
  std::memcpy(out, DigitPairs.pairs + 2 * pair, 2);
}

// Number of decimal digits; 0 has one. Setting the low bit changes no
// count (powers of ten above 1 are even) and keeps 0 from having none.
inline int DecimalLength(std::uint32_t value) {
  static constexpr std::uint32_t powers[] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};
  value |= 1;
  int guess = (32 - std::countl_zero(value)) * 1233 >> 12;  // log10 2 is about 1233 / 4096
  return guess + (value >= powers[guess]);
}

}  // namespace detail

// Mode D output for a decoded value: plain unsigned decimal. `out` must have
// room for 16 bytes; those past the returned end are scratch.
inline char* DecodeValue(std::uint32_t value, char* out) {
  // All ten digits, two at a time and without branches, then the leading
  // zeros skipped by copying from the first significant one.
  char digits[20] = {};  // ten digits, then room for the fixed-size copy
  std::uint32_t high = value / 100000000, low = value % 100000000;
  std::uint32_t upper = low / 10000, lower = low % 10000;
  detail::PutPair(digits, high);
  detail::PutPair(digits + 2, upper / 100);
  detail::PutPair(digits + 4, upper % 100);
  detail::PutPair(digits + 6, lower / 100);
  detail::PutPair(digits + 8, lower % 100);
  int length = detail::DecimalLength(value);
  std::memcpy(out, digits + 10 - length, 10);
  return out + length;
}

}  // namespace binconv
