#include "convert/parse.h"

#include "convert/bytes.h"

namespace binconv {
namespace {

using Step = IntegerParse::Step;

bool IsDigit(char byte) { return static_cast<unsigned char>(byte) - unsigned{'0'} < 10u; }

// Ends the parse at a byte that no step accepts: a NUL ends the text, any
// other byte makes it invalid.
void Stop(IntegerParse& parse, char byte) {
  if (byte == '\0')
    parse.stopped = true;
  else
    parse.step = Step::Invalid;
}

// The digits of a number in `Base`, accumulated into the magnitude.
template <unsigned Base>
const char* Digits(IntegerParse& parse, const char* p, const char* end) {
  // Before each further digit the magnitude so far may not exceed this, so
  // the accumulation never wraps: 214748364 * 10 + 9 and 0x0FFFFFFF * 16 + 15
  // both fit in 32 bits.
  constexpr std::uint32_t limit = Base == 10 ? 214748364 : 0x0FFFFFFF;
  std::uint32_t value = parse.magnitude;
  // Leading zeros, of which a line may hold any number, 8 at a time.
  if (value == 0)
    while (end - p >= 8 && LoadLittle64(p) == 0x3030303030303030ull) p += 8;
  for (; p < end; ++p) {
    auto byte = static_cast<unsigned char>(*p);
    unsigned digit = Base == 10 ? byte - unsigned{'0'} : HexValue(byte);
    if (digit >= Base) break;
    if (value > limit) {
      parse.step = Step::Invalid;
      return end;
    }
    value = value * Base + digit;
  }
  parse.magnitude = value;
  if (p < end) Stop(parse, *p);
  return end;
}

// Takes one byte in the steps before the digits; returns past it.
const char* Lead(IntegerParse& parse, const char* p) {
  char byte = *p;
  switch (parse.step) {
    case Step::Blanks:
      if (byte == ' ') return p + 1;
      if (byte == '-' || byte == '+') {
        parse.negative = byte == '-';
        parse.step = Step::Base;
        return p + 1;
      }
      [[fallthrough]];
    case Step::Base:
      if (byte == '$' || byte == 'x' || byte == 'X') {
        parse.step = Step::HexFirst;
        return p + 1;
      }
      if (byte == '0') {
        parse.step = Step::Zero;
        return p + 1;
      }
      if (IsDigit(byte) && byte != '0') {
        parse.step = Step::Decimal;
        return p;
      }
      break;
    case Step::Zero:
      if (byte == 'x' || byte == 'X') {
        parse.step = Step::HexFirst;
        return p + 1;
      }
      if (IsDigit(byte)) {
        parse.step = Step::Decimal;
        return p;
      }
      break;
    case Step::HexFirst:
      if (HexValue(static_cast<unsigned char>(byte)) < 16) {
        parse.step = Step::Hex;
        return p;
      }
      break;
    default:
      break;
  }
  Stop(parse, byte);
  return p + 1;
}

}  // namespace

void ParseMore(IntegerParse& parse, const char* text, std::size_t size) {
  const char* p = text;
  const char* end = text + size;
  while (p < end && !parse.stopped) {
    switch (parse.step) {
      case Step::Decimal:
        p = Digits<10>(parse, p, end);
        break;
      case Step::Hex:
        p = Digits<16>(parse, p, end);
        break;
      case Step::Invalid:
        return;
      default:
        p = Lead(parse, p);
        break;
    }
  }
}

std::optional<std::int32_t> ParseResult(const IntegerParse& parse) {
  if (parse.step != Step::Zero && parse.step != Step::Decimal && parse.step != Step::Hex)
    return std::nullopt;
  std::int32_t value;
  if (!SignedValue(parse.magnitude, parse.negative, parse.step != Step::Hex, value))
    return std::nullopt;
  return value;
}

}  // namespace binconv
