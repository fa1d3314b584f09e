/*
 * Works out the expected results one byte or digit at a time, for the fuzz targets to compare the
 * converter's with. Run cuts the input into lines and takes each through ParseInteger and
 * PaddedIntToBin in mode K, or through BinToInt and IntToDec otherwise. Mode K stops at the first
 * line that does not parse, and keeps the output of the lines before it beside the report. The
 * functions share no state.
 */
#include "model.h"

#include <cstdio>

namespace model {
namespace {

// The value of `byte` as a digit of `base`, or -1.
int DigitValue(char byte, int base) {
  int value = -1;
  if (byte >= '0' && byte <= '9') value = byte - '0';
  if (byte >= 'a' && byte <= 'f') value = byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') value = byte - 'A' + 10;
  return value < base ? value : -1;
}

}  // namespace

// The order is fixed: blanks, one sign, a base prefix, digits up to the first NUL. So "-$10" gives
// -16, while "$-10" and "5 " fail on a byte that is no digit.
std::optional<std::int32_t> ParseInteger(std::string_view line) {
  std::string_view text = line.substr(0, line.find('\0'));
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;

  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }

  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }

  if (i == text.size()) return std::nullopt;  // no digits at all
  // Checked before each digit is added, so magnitude never outgrows 32 bits: 0x0FFFFFFF takes one
  // more hex digit to at most 0xFFFFFFFF. Decimal can reach 2147483649 here, which the test after
  // the loop refuses.
  const std::uint64_t limitBeforeDigit = base == 10 ? 214748364 : 0x0FFFFFFF;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    int digit = DigitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    if (magnitude > limitBeforeDigit) return std::nullopt;
    magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
  }

  // Hex skips this test, so "$FFFFFFFF" gives -1.
  if (base == 10 && magnitude > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
  std::uint32_t pattern = static_cast<std::uint32_t>(magnitude);
  // Negated unsigned, since -2147483648 has no positive int32 counterpart.
  if (negative) pattern = ~pattern + 1;
  return static_cast<std::int32_t>(pattern);
}

// 24 digits is a minimum, not a cut: 5 gives 21 zeros and 101, -1 gives 32 ones.
std::string PaddedIntToBin(std::int32_t value) {
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  std::string digits;
  if (bits == 0) digits = "0";
  while (bits != 0) {
    digits.insert(digits.begin(), (bits & 1) ? '1' : '0');
    bits >>= 1;
  }
  while (digits.size() < 24) digits.insert(digits.begin(), '0');
  return digits;
}

std::uint32_t BinToInt(std::string_view line) {
  std::uint32_t value = 0;
  // A byte other than '1' still shifts, so "1x1" gives 5. Overflow wraps, leaving the last 32
  // bytes to decide the value.
  for (char byte : line) value = value * 2 + (byte == '1' ? 1 : 0);
  return value;
}

std::string IntToDec(std::uint32_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

std::vector<std::string> Lines(std::string_view input) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // "5\n" is therefore one line, not two, and empty input is one empty line.
  auto atEnd = [&] { return pos == input.size() || input[pos] == '\x1A'; };
  // At least one line is read; the end-of-input test comes after each.
  do {
    std::string line;
    while (pos < input.size()) {
      char byte = input[pos];
      if (byte == '\x1A') break;  // ends the input; it is never consumed
      if (byte == '\n') {
        ++pos;
        break;
      }
      if (byte == '\r' && pos + 1 < input.size() && input[pos + 1] == '\n') {
        pos += 2;
        break;
      }
      if (byte != '\r') line.push_back(byte);  // a lone CR is dropped
      ++pos;
    }
    lines.push_back(line);
  } while (!atEnd());
  return lines;
}

std::string Report(std::string_view className, std::string_view module, std::uint32_t address,
                   std::string_view message) {
  std::string shown(message.substr(0, message.find('\0')));
  if (!shown.empty() && shown.back() != '.') shown += ".";
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(address));
  std::string text = "Exception " + std::string(className) + " in module " + std::string(module) +
                     " at " + hex + ".\r\n" + shown + "\r\n";
  // The cap comes before the last CR LF, so a report can reach 1025 bytes.
  if (text.size() > 1023) text.resize(1023);
  return text + "\r\n";
}

RunResult Run(bool modeK, std::string_view input, std::string_view module, std::uint32_t address) {
  RunResult result;
  for (const std::string& line : Lines(input)) {
    if (!modeK) {
      result.output += IntToDec(BinToInt(line)) + "\r\n";
      continue;
    }
    std::optional<std::int32_t> value = ParseInteger(line);
    if (!value) {
      result.report =
          Report("EConvertError", module, address, "'" + line + "' is not a valid integer value");
      return result;
    }
    result.output += PaddedIntToBin(*value) + "\r\n";
  }
  return result;
}

}  // namespace model
