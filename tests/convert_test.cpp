// The line conversions: the mode K integer syntax, the binary digit writers
// and the mode D reader.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "forms.h"
#include "printable.h"

namespace binconv {
namespace {

using namespace std::string_literals;

constexpr std::int32_t Min32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Max32 = std::numeric_limits<std::int32_t>::max();

struct IntegerCase {
  std::string text;
  std::optional<std::int32_t> value;  // nothing: not a valid integer
};

std::vector<IntegerCase> IntegerCases() {
  const std::optional<std::int32_t> invalid;
  // clang-format off
  std::vector<IntegerCase> cases = {
      // Plain decimal, signs and zeros.
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"00", 0},
      {"5", 5},
      {"+5", 5},
      {"-5", -5},
      {"0012", 12},
      {"012", 12},
      {"-007", -7},
      {"1234567890", 1234567890},
      // Decimal limits: the exact range, and the accumulation limit before
      // each further digit, whatever the leading zeros.
      {"2147483647", Max32},
      {"+2147483647", Max32},
      {"2147483648", invalid},
      {"+2147483648", invalid},
      {"-2147483648", Min32},
      {"-2147483649", invalid},
      {"0000000002147483647", Max32},
      {"-0000000002147483648", Min32},
      {"0000000002147483648", invalid},
      {"0000000000000012", 12},  // sixteen bytes, every one a hex digit
      {"00000000000000012", 12},  // seventeen: one more than a vector of 16
      {"-0000000000000012", -12},
      {"$000000000000001F", 31},
      {"21474836470", invalid},
      {"-21474836480", invalid},
      {"214748364700", invalid},
      // Values that wrap to something in range if accumulated modulo 2^32.
      {"4294967295", invalid},
      {"-4294967295", invalid},
      {"4294967296", invalid},
      {"4294967301", invalid},
      {"10000000000", invalid},
      {"99999999999999999999", invalid},
      // Hexadecimal: the three prefixes, either case, signs.
      {"$ff", 255},
      {"x00FF", 255},
      {"0XfF", 255},
      {"+$FF", 255},
      {"X1", 1},
      {"0x0", 0},
      {"$0", 0},
      {"$aBcDeF", 0xABCDEF},
      {"-x10", -16},
      {"-0x10", -16},
      {"-$1", -1},
      // Hexadecimal limits: any 32-bit pattern, leading zeros allowed.
      {"$7FFFFFFF", Max32},
      {"$80000000", Min32},
      {"$FFFFFFFF", -1},
      {"$0FFFFFFFF", -1},
      {"$0000000000FFFFFFFF", -1},
      {"$1FFFFFFF", 0x1FFFFFFF},
      {"-$FFFFFFFF", 1},
      {"-$80000000", Min32},
      {"-$7FFFFFFF", -Max32},
      {"+0x7fffffff", Max32},
      {"-0XFFFFFFFF", 1},
      {"x0000000F", 15},
      {"$100000000", invalid},
      {"$FFFFFFFF0", invalid},
      {"-$100000000", invalid},
      {"$10000000F", invalid},
      // Blanks: only 0x20, only before the sign.
      {" 7", 7},
      {"   -5", -5},
      {" +$A", 10},
      {" 0x1f", 31},
      {"- 5", invalid},
      {"+ 5", invalid},
      {"$ 1", invalid},
      {"0x 1", invalid},
      {"7 ", invalid},
      {"$7 ", invalid},
      {"1 2", invalid},
      {"\t7", invalid},
      {"7\t", invalid},
      {" \t7", invalid},
      {"\r7", invalid},
      {"\x0B" "7", invalid},
      // Empty, blanks only, signs alone or repeated.
      {"", invalid},
      {" ", invalid},
      {"   ", invalid},
      {"-", invalid},
      {"+", invalid},
      {" -", invalid},
      {"--5", invalid},
      {"+-5", invalid},
      {"-+5", invalid},
      {"5-", invalid},
      {"-$-1", invalid},
      // Prefixes without digits, or in the wrong place.
      {"$", invalid},
      {"x", invalid},
      {"X", invalid},
      {"0x", invalid},
      {"-x", invalid},
      {"-$", invalid},
      {"+0X", invalid},
      {"$$1", invalid},
      {"0x$1", invalid},
      {"0x0x1", invalid},
      {"00x1", invalid},
      {"10x1", invalid},
      {"0$1", invalid},
      {"x-1", invalid},
      // Bytes one bit (0x20) away from a prefix's: 0x10 from '0', 0x04
      // from '$'.
      {"\x10x1", invalid},
      {"-\x10X1F", invalid},
      {"\x04" "1F", invalid},
      {"+\x04" "1", invalid},
      // Bytes that are no digit of the chosen base.
      {"1e3", invalid},
      {"12.0", invalid},
      {"0a", invalid},
      {"12a", invalid},
      {"abc", invalid},
      {"1,000", invalid},
      {"0b101", invalid},
      {"$fg", invalid},
      {"$g", invalid},
      {"x1.0", invalid},
      {"5\xB5", invalid},
      {"\xB5", invalid},
      // A NUL ends the text: what comes after it takes no part.
      {"12\0junk"s, 12},
      {"12\0" "3"s, 12},
      {"5\0"s, 5},
      {" 7\0 x"s, 7},
      {"-0\0"s, 0},
      {"0\0x1"s, 0},
      {"$ff\0g"s, 255},
      {"2147483647\0" "9"s, Max32},
      {"2147483648\0"s, invalid},
      {"\0"s, invalid},
      {"\0" "12"s, invalid},
      {" \0" "1"s, invalid},
      {"-\0" "1"s, invalid},
      {"$\0ff"s, invalid},
      {"0x\0" "1"s, invalid},
      {"1a\0"s, invalid},
  };
  // clang-format on
  // Each last digit after 214748364, with and without '-'.
  for (char last = '0'; last <= '9'; ++last) {
    std::int64_t magnitude = std::int64_t{2147483640} + (last - '0');
    std::string digits = "214748364"s + last;
    cases.push_back({digits, magnitude <= Max32
                                 ? std::optional<std::int32_t>(static_cast<std::int32_t>(magnitude))
                                 : invalid});
    cases.push_back(
        {"-" + digits, magnitude <= 2147483648
                           ? std::optional<std::int32_t>(static_cast<std::int32_t>(-magnitude))
                           : invalid});
  }
  return cases;
}

TEST(ParseInteger, AcceptsAndRejectsTheIntegerSyntax) {
  for (const IntegerCase& c : IntegerCases()) {
    SCOPED_TRACE(Printable(c.text));
    EXPECT_EQ(ParseInteger(c.text), c.value);
  }
}

// Each piece gets a buffer of its own, so the parse cannot see past a piece.
std::optional<std::int32_t> ParseInPieces(const std::vector<std::string>& pieces) {
  IntegerParse parse;
  for (const std::string& piece : pieces) {
    std::vector<char> buffer(piece.begin(), piece.end());
    ParseMore(parse, buffer.data(), buffer.size());
  }
  return ParseResult(parse);
}

// A line may reach the parse in any number of pieces; where they are cut
// must not change the result.
TEST(ParseInteger, SameResultForEverySplitIntoTwoOrThreePieces) {
  for (const IntegerCase& c : IntegerCases()) {
    SCOPED_TRACE(Printable(c.text));
    const std::string& text = c.text;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      for (std::size_t j = i; j <= text.size(); ++j) {
        SCOPED_TRACE("cut at " + std::to_string(i) + " and " + std::to_string(j));
        std::optional<std::int32_t> three =
            ParseInPieces({text.substr(0, i), text.substr(i, j - i), text.substr(j)});
        ASSERT_EQ(three, c.value);
      }
      ASSERT_EQ(ParseInPieces({text.substr(0, i), text.substr(i)}), c.value) << "cut at " << i;
    }
    std::vector<std::string> bytes;
    for (char byte : text) bytes.emplace_back(1, byte);
    EXPECT_EQ(ParseInPieces(bytes), c.value) << "one byte at a time";
  }
}

// The whole line in each form: where a form reads vectors that end at the
// line's end, the bytes before the line (here digits, hex digits and signs
// that would change the value if they took part) must not count; with none
// before it, the form falls back to the plain parse.
class EveryForm : public testing::TestWithParam<Form> {};

INSTANTIATE_TEST_SUITE_P(Forms, EveryForm, testing::ValuesIn(RunnableForms()), FormNamed());

// `line` at the end of a buffer, after `before`, as a block holds a line
// behind earlier ones.
struct Placed {
  std::vector<char> buffer;
  const char* data() const { return buffer.data() + before; }
  std::size_t before, size;
};

Placed Place(const std::string& before, const std::string& line) {
  Placed placed{std::vector<char>(before.begin(), before.end()), before.size(), line.size()};
  placed.buffer.insert(placed.buffer.end(), line.begin(), line.end());
  return placed;
}

std::optional<std::int32_t> ParseWith(Form form, const Placed& line) {
  std::optional<std::int32_t> value;
  WithKernels(form, [&]<class Kernels>() {
    value = ParseLine<Kernels>(line.data(), line.size, line.buffer.data());
  });
  return value;
}

const std::string LineBefore[] = {"", std::string(32, '9'), "-$0x" + std::string(28, 'f'),
                                  std::string(30, '-') + "0x", "1\r\n"};

TEST_P(EveryForm, ParsesTheIntegerSyntax) {
  for (const IntegerCase& c : IntegerCases()) {
    for (const std::string& before : LineBefore) {
      SCOPED_TRACE(Printable(before) + " before " + Printable(c.text));
      EXPECT_EQ(ParseWith(GetParam(), Place(before, c.text)), c.value);
    }
  }
}

// Whole lines take one-pass paths for the usual forms; on random texts close
// to the syntax they must agree with the parse fed a byte at a time.
TEST_P(EveryForm, WholeLineAgreesWithBytewiseParseOnRandomTexts) {
  std::mt19937 random(20261215);
  const std::string alphabet = "0123456789012345678901234567890-+$xX aFf\0g9"s;
  std::uniform_int_distribution<std::size_t> length(0, 18), pick(0, alphabet.size() - 1);
  for (int round = 0; round < 200000; ++round) {
    std::string before, text;
    for (std::size_t i = length(random) * 2; i > 0; --i) before.push_back(alphabet[pick(random)]);
    for (std::size_t i = length(random); i > 0; --i) text.push_back(alphabet[pick(random)]);
    std::vector<std::string> bytes;
    for (char byte : text) bytes.emplace_back(1, byte);
    ASSERT_EQ(ParseWith(GetParam(), Place(before, text)), ParseInPieces(bytes))
        << Printable(before) << " before " << Printable(text);
  }
}

// The shape the vector sets parse a group of lines in (blanks, a sign, up to
// ten digits, up to 16 bytes), in its plain form, their reference: a line it
// takes has the parse's value, and it takes the usual lines.
TEST(GroupLine, TakesUsualDecimalLinesWithTheParsesValue) {
  auto group = [](const std::string& text) {
    std::int32_t value;
    return portable::GroupLine(text.data(), text.size(), value) ? std::optional<std::int32_t>(value)
                                                                : std::nullopt;
  };
  for (const IntegerCase& c : IntegerCases())
    if (group(c.text)) {
      EXPECT_EQ(group(c.text), c.value) << Printable(c.text);
    }
  for (const std::string usual : {"0", "-0", "+7", " 42", "0000000042", "2147483647", "+2147483647",
                                  "-2147483648", "     -2147483648", "               9"})
    EXPECT_EQ(group(usual), ParseInteger(usual)) << Printable(usual);
  for (const std::string other : {"00000000042", "      -2147483648", "-2147483649", "$1", " "})
    EXPECT_EQ(group(other), std::nullopt) << Printable(other);
  std::mt19937 random(25);
  const std::string alphabet = "0123456789012345678901234567890-+ \0x"s;
  for (int round = 0; round < 100000; ++round) {
    std::string text;
    for (std::size_t i = random() % 18; i > 0; --i)
      text.push_back(alphabet[random() % alphabet.size()]);
    if (group(text)) {
      ASSERT_EQ(group(text), ParseInteger(text)) << Printable(text);
    }
  }
}

TEST(ParseInteger, NothingFedIsInvalid) { EXPECT_EQ(ParseResult(IntegerParse{}), std::nullopt); }

// IntToBin as the rule has it: the lowest bit put in front, then the value
// shifted right, until it is 0.
std::string IntToBin(std::uint32_t value) {
  if (value == 0) return "0";
  std::string digits;
  for (; value != 0; value >>= 1) digits.insert(digits.begin(), (value & 1) ? '1' : '0');
  return digits;
}

// ZeroPad as the rule has it: '0' put in front up to the width, never cut.
std::string ZeroPad(const std::string& digits, std::size_t width) {
  return std::string(width - std::min(width, digits.size()), '0') + digits;
}

std::string PaddedIntToBinText(Form form, std::int32_t value) {
  std::array<char, LineRoom> buffer;
  buffer.fill('#');
  char* end = WithKernels(
      form, [&]<class Kernels>() { return PaddedIntToBin<Kernels>(value, buffer.data()); });
  return std::string(buffer.data(), end);
}

TEST(IntToBin, DigitsWithoutLeadingZeros) {
  struct Case {
    std::uint32_t value;
    std::string digits;
  };
  const Case cases[] = {
      {0, "0"},
      {1, "1"},
      {2, "10"},
      {5, "101"},
      {255, "11111111"},
      {256, "100000000"},
      {16777215, std::string(24, '1')},
      {16777216, std::string("1").append(24, '0')},
      {2147483647, std::string(31, '1')},
      {2147483648u, std::string("1").append(31, '0')},
      {4294967295u, std::string(32, '1')},
      {0x80000001u, std::string("1").append(30, '0').append("1")},
      {0xAAAAAAAAu, "10101010101010101010101010101010"},
      {0x12345678u, "10010001101000101011001111000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(IntToBin(c.value), c.digits);
    EXPECT_EQ(PaddedIntToBinText(Form::Portable, static_cast<std::int32_t>(c.value)),
              ZeroPad(c.digits, BinaryWidth));
  }
}

TEST(ZeroPad, PadsShortDigitsAndNeverCuts) {
  for (std::size_t length : {1, 3, 23, 24, 25, 32}) {
    std::string digits(length, '1');
    std::string padded = ZeroPad(digits, BinaryWidth);
    EXPECT_EQ(padded.size(), std::max<std::size_t>(length, BinaryWidth)) << length;
    EXPECT_EQ(padded.substr(padded.size() - length), digits) << length;
    EXPECT_EQ(padded.find('1'), padded.size() - length) << length;
  }
}

struct PaddedCase {
  std::int32_t value;
  std::string line;
};

const PaddedCase PaddedCases[] = {
    {0, std::string(24, '0')},          {1, std::string(23, '0') + "1"},
    {5, "000000000000000000000101"},    {255, std::string(16, '0') + std::string(8, '1')},
    {16777215, std::string(24, '1')},   {16777216, std::string("1").append(24, '0')},
    {2147483647, std::string(31, '1')}, {-1, std::string(32, '1')},
    {-5, std::string(29, '1') + "011"}, {Min32, std::string("1").append(31, '0')},
};

TEST_P(EveryForm, WritesThePatternPaddedToTwentyFourDigits) {
  for (const PaddedCase& c : PaddedCases)
    EXPECT_EQ(PaddedIntToBinText(GetParam(), c.value), c.line) << c.value;
}

// The set writes whole bytes of digits at a time; every bit length and a
// spread of patterns must still give IntToBin after ZeroPad.
TEST_P(EveryForm, PaddedIntToBinIsIntToBinAfterZeroPad) {
  std::vector<std::uint32_t> values;
  for (int bits = 0; bits < 32; ++bits) {
    std::uint32_t power = std::uint32_t{1} << bits;
    values.insert(values.end(), {power, power - 1, power | 1, power + (power >> 1)});
  }
  std::mt19937 random(20240611);
  for (int i = 0; i < 2000; ++i)
    values.push_back(static_cast<std::uint32_t>(random()) >> (random() % 32));
  for (std::uint32_t value : values) {
    ASSERT_EQ(PaddedIntToBinText(GetParam(), static_cast<std::int32_t>(value)),
              ZeroPad(IntToBin(value), BinaryWidth))
        << value;
  }
}

TEST_P(EveryForm, IntToDecAgreesWithToCharsAtEveryLength) {
  std::vector<std::uint32_t> values = {0, 5, 2147483648u, 4294967295u};
  for (std::uint32_t power = 1; power <= 1000000000u; power *= 10)
    for (std::uint32_t near : {power - 1, power, power + 1, power * 2 - 1}) values.push_back(near);
  // Under each top pair, low eight digits of m 10^j and one less, for
  // m < 1000: where a digit taken from a fraction of the value is closest to
  // the next one, so that one lane's multiplier rounded the other way gives
  // a wrong digit.
  for (std::uint64_t top : {0u, 100000000u, 4200000000u})
    for (std::uint64_t m = 1; m < 1000; ++m)
      for (std::uint64_t power = 1; power <= 100000; power *= 10)
        for (std::uint64_t low : {m * power - 1, m * power})
          if (top + low <= std::numeric_limits<std::uint32_t>::max())
            values.push_back(static_cast<std::uint32_t>(top + low));
  std::mt19937 random(7);
  for (int i = 0; i < 100000; ++i)
    values.push_back(static_cast<std::uint32_t>(random()) >> (random() % 32));
  WithKernels(GetParam(), [&]<class Kernels>() {
    for (std::uint32_t value : values) {
      std::array<char, LineRoom> buffer, expected;
      char* end = Kernels::IntToDec(value, buffer.data());
      char* expectedEnd =
          std::to_chars(expected.data(), expected.data() + expected.size(), value).ptr;
      ASSERT_EQ(std::string(buffer.data(), end), std::string(expected.data(), expectedEnd))
          << value;
    }
  });
}

std::uint32_t ReferenceBinToInt(std::uint32_t value, const std::string& text) {
  for (char byte : text) value = value * 2 + (byte == '1' ? 1 : 0);
  return value;
}

// Piece by piece with the set of `form`, each piece in a buffer of its own
// so that nothing past it can be read.
std::uint32_t BinToIntInPieces(Form form, const std::vector<std::string>& pieces) {
  std::uint32_t value = 0;
  for (const std::string& piece : pieces) {
    std::vector<char> buffer(piece.begin(), piece.end());
    value = WithKernels(form, [&]<class Kernels>() {
      return BinToInt<Kernels>(value, buffer.data(), buffer.size());
    });
  }
  return value;
}

struct BinaryCase {
  std::string text;
  std::uint32_t value;
};

// clang-format off
const BinaryCase BinaryCases[] = {
    {"", 0},
    {"0", 0},
    {"1", 1},
    {"101", 5},
    {"000000000000000000000101", 5},
    {std::string(32, '1'), 4294967295u},
    {std::string(33, '1'), 4294967295u},
    {std::string(1000, '1'), 4294967295u},
    // 256 bytes and more: past what a count of 8 bits holds
    {std::string(256, '1'), 4294967295u},
    {std::string(287, '1'), 4294967295u},
    {std::string(500, 'x') + "101", 5},
    {std::string("1").append(31, '0'), 2147483648u},
    {std::string("1").append(32, '0'), 0},
    {std::string(1000, '1') + std::string(32, '0'), 0},
    {std::string(100, '0') + "101", 5},
    {std::string(95, 'x') + std::string("1").append(31, '0'), 2147483648u},
    {"1 1", 5},
    {"1x1", 5},
    {"1a1", 5},
    {"2", 0},
    {"abc", 0},
    {" 1", 1},
    {"1 ", 2},
    {"\0" "1"s, 1},
    {"1\0"s, 2},
    {"1\0\0" "1"s, 9},
    {"1\xB1" "1", 5},  // '1' with the top bit set is no one
    {"1\t1\r1", 21},
    {"11111111" "00000000" "11111111" "0000000", 0x7F807F80u},
};
// clang-format on

TEST_P(EveryForm, EveryByteIsADigitOnlyOneCounts) {
  for (const BinaryCase& c : BinaryCases) {
    SCOPED_TRACE(Printable(c.text));
    EXPECT_EQ(BinToIntInPieces(GetParam(), {c.text}), c.value);
  }
}

// Where a form reads the 32 bytes that end a line, ones before the line must
// not count.
TEST_P(EveryForm, ReadsBinaryDigitsOfWholeLines) {
  WithKernels(GetParam(), [&]<class Kernels>() {
    for (const BinaryCase& c : BinaryCases) {
      for (const std::string& before : {std::string(), std::string(32, '1'), std::string(5, '1')}) {
        SCOPED_TRACE(Printable(before) + " before " + Printable(c.text));
        Placed line = Place(before, c.text);
        EXPECT_EQ(LineBinToInt<Kernels>(line.data(), line.size, line.buffer.data()), c.value);
      }
    }
  });
}

// Random bytes drawn mostly from those that matter to the 8-byte path: '1',
// '0' (one bit away from '1'), '1' with the top bit set, NUL, and any byte.
std::string RandomDigitBytes(std::mt19937& random, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    switch (random() % 6) {
      case 0:
      case 1:
        text.push_back('1');
        break;
      case 2:
        text.push_back('0');
        break;
      case 3:
        text.push_back('\xB1');
        break;
      case 4:
        text.push_back('\0');
        break;
      default:
        text.push_back(static_cast<char>(random() & 0xFF));
        break;
    }
  }
  return text;
}

TEST_P(EveryForm, BinToIntAgreesWithByteAtATimeOnRandomBytes) {
  std::mt19937 random(7351);
  for (int round = 0; round < 3000; ++round) {
    std::string text = RandomDigitBytes(random, random() % 101);
    SCOPED_TRACE(Printable(text));
    ASSERT_EQ(BinToIntInPieces(GetParam(), {text}), ReferenceBinToInt(0, text));
  }
}

// A line may reach BinToInt in pieces: continuing from the value of the
// first piece gives the value of the whole, also when a later piece is long
// enough to shift everything before it out.
TEST_P(EveryForm, BinToIntContinuingAcrossPiecesEqualsTheWhole) {
  std::mt19937 random(99);
  std::vector<std::string> texts = {"101", std::string(33, '1'), std::string("1").append(32, '0'),
                                    std::string("1").append(31, '0').append("1 1x1")};
  for (int round = 0; round < 40; ++round)
    texts.push_back(RandomDigitBytes(random, random() % 101));
  for (const std::string& text : texts) {
    SCOPED_TRACE(Printable(text));
    std::uint32_t whole = ReferenceBinToInt(0, text);
    for (std::size_t i = 0; i <= text.size(); ++i) {
      ASSERT_EQ(BinToIntInPieces(GetParam(), {text.substr(0, i), text.substr(i)}), whole)
          << "cut at " << i;
    }
  }
}

}  // namespace
}  // namespace binconv
