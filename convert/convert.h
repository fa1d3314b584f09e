// The two line conversions: mode K (decimal integer -> binary digits) and
// mode D (binary digits -> unsigned decimal). Pure functions over caller
// buffers; lines may arrive in pieces, see IntegerParse and BinToInt.
#pragma once

#include <charconv>
#include <cstdint>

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

// Mode D output for a decoded value: plain unsigned decimal.
inline char* DecodeValue(std::uint32_t value, char* out) {
  return std::to_chars(out, out + 10, value).ptr;
}

}  // namespace binconv
