// The integer syntax of mode K lines: blanks, one sign, a decimal or
// hexadecimal ($, x, 0x) magnitude, exact 32-bit limits. The kernel sets
// take the quick lines in one pass; this parse takes every line, also one
// that arrives in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace binconv {

// Parse state of one line, fed piece by piece; a whole line is one piece.
struct IntegerParse {
  enum class Step : std::uint8_t {
    Blanks,    // leading 0x20 bytes, a sign may come next
    Base,      // after the sign: a prefix or the first digit decides the base
    Zero,      // a lone '0' so far: "0x" prefix or a decimal number
    HexFirst,  // prefix taken, at least one hex digit must follow
    Hex,
    Decimal,
    Invalid,
  };
  std::uint32_t magnitude = 0;
  Step step = Step::Blanks;
  bool negative = false;
  bool stopped = false;  // a NUL ended the text; later bytes take no part
};

// Feeds the next piece of the line.
void ParseMore(IntegerParse& parse, const char* text, std::size_t size);

// The value of the text fed so far, or nothing when it is not a valid integer.
std::optional<std::int32_t> ParseResult(const IntegerParse& parse);

// A whole line through the parse above.
inline std::optional<std::int32_t> ParseInteger(std::string_view line) {
  IntegerParse parse;
  ParseMore(parse, line.data(), line.size());
  return ParseResult(parse);
}

// The value of a hex digit, 16 for any other byte.
inline unsigned HexValue(unsigned char byte) {
  if (byte - unsigned{'0'} < 10u) return byte - unsigned{'0'};
  unsigned lower = byte | 0x20u;
  if (lower - unsigned{'a'} < 6u) return lower - unsigned{'a'} + 10;
  return 16;
}

// The length of the hex prefix that starts at `p` ('$', 'x', 'X', "0x" or
// "0X"), or 0 where none does.
inline std::size_t HexPrefix(const char* p, const char* end) {
  if (p == end) return 0;
  if (*p == '$' || (*p | 0x20) == 'x') return 1;
  return *p == '0' && end - p > 1 && (p[1] | 0x20) == 'x' ? 2 : 0;
}

// The last step of every parse: a decimal magnitude must be at most
// 2147483647, or 2147483648 with '-'; a hex one is the 32-bit pattern
// itself. '-' negates the pattern in two's complement. False when out of
// range.
inline bool SignedValue(std::uint64_t magnitude, bool negative, bool decimal,
                        std::int32_t& result) {
  if (decimal && magnitude > 2147483647u + negative) return false;
  // Negated as ~p + 1, in arithmetic: as a choice, the compiler may make
  // it a jump, which mispredicts in a file of mixed signs.
  std::uint32_t sign = 0u - negative;
  result = static_cast<std::int32_t>((static_cast<std::uint32_t>(magnitude) ^ sign) - sign);
  return true;
}

}  // namespace binconv
