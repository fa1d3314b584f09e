// The integer syntax of mode K lines: blanks, one sign, a decimal or
// hexadecimal ($, x, 0x) magnitude, exact 32-bit limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace binconv {

// Parse state of one line. A line may arrive in pieces (it may be longer than
// any buffer), so the parse is a small state machine fed piece by piece; a
// whole line is just a single piece.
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

inline std::optional<std::int32_t> ParseInteger(std::string_view line) {
  IntegerParse parse;
  ParseMore(parse, line.data(), line.size());
  return ParseResult(parse);
}

}  // namespace binconv
