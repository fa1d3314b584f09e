// The program as a whole: arguments, files, line rules, output bytes, exit
// status and failure reports. Runs on every platform build.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using std::string;

// Ends each line with CR LF, the last one too. The elements are C strings, so a line holding a NUL
// can't be built here.
string Lines(std::initializer_list<const char*> lines) {
  string text;
  for (const char* line : lines) text.append(line).append("\r\n");
  return text;
}

// Mode K pads to at least 24 digits: 5 is 101 after 21 zeros. A negative number takes all 32
// digits of its two's complement, so -1 is Ones32.
const string Five = "000000000000000000000101";
const string Ones32(32, '1');

// One run and its expected result. The name becomes the end of the test's name, so it must be
// unique within its instantiation and hold just letters, digits and underscores.
struct Conversion {
  const char* name;
  const char* mode;
  // Not a C string, because some inputs hold NUL bytes.
  string input;
  string output;
};

class Converts : public Scratch, public ::testing::WithParamInterface<Conversion> {};

TEST_P(Converts, ExactOutputAndStatusZero) {
  const Conversion& c = GetParam();
  Outcome outcome = Convert(c.mode, c.input);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(Read("out"), c.output);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Run, Converts,
    ::testing::Values(
        Conversion{"TypicalK", "K", "5\r\n-1\r\n", Lines({Five.c_str(), Ones32.c_str()})},
        Conversion{"TypicalD", "D", Lines({Five.c_str(), Ones32.c_str()}), Lines({"5", "4294967295"})},
        Conversion{"LowerCaseAndLongerModeWords", "kilo", "$ff\r\n", Lines({"000000000000000011111111"})},
        Conversion{"DecodeWord", "decode", "101", Lines({"5"})},
        Conversion{"EmptyInputIsOneEmptyLine", "D", "", Lines({"0"})},
        Conversion{"EmptyLastLineCounts", "D", "1\r\n\r\n", Lines({"1", "0"})},
        Conversion{"LastLineNeedsNoLineEnd", "K", "5", Lines({Five.c_str()})},
        Conversion{"LfOnlyLikeCrLf", "K", "5\n-1\n", Lines({Five.c_str(), Ones32.c_str()})},
        Conversion{"LoneCrIsDropped", "D", "1\r1\n", Lines({"3"})},
        Conversion{"CtrlZEndsTheInput", "K", "12\x1A" "34\r\n56\r\n", Lines({"000000000000000000001100"})},
        Conversion{"CtrlZFirstIsOneEmptyLine", "D", "\x1A" "101\r\n", Lines({"0"})},
        Conversion{"LoneCrAfterLastLineEndStartsALine", "D", "1\n\r", Lines({"1", "0"})},
        Conversion{"NulIsContentInD", "D", string("1\0" "1\r\n", 4), Lines({"5"})},
        Conversion{"NulEndsTheNumberInK", "K", string("12\0" "zz\r\n", 6), Lines({"000000000000000000001100"})},
        Conversion{"BlankBeforeSign", "K", " -5\r\n", Lines({"11111111111111111111111111111011"})}),
    [](const auto& info) { return info.param.name; });
// clang-format on

// Many lines in one run that take the converters' word-at-a-time paths:
// decimals of 8 to 10 digits, hexadecimal of 1 to 8 digits, digit lines of
// 1 to 40 bytes, and such lines cut into pieces by a lone CR. The expected
// lines come from the plain rules, bit by bit.
string Binary(std::uint32_t pattern) {
  string digits;
  for (int bit = 31; bit >= 0; --bit) digits.push_back((pattern >> bit) & 1 ? '1' : '0');
  // Leading zeros are dropped, but at least 24 digits stay. For 5 the first 1 is at index 29, so
  // the cut is at 8; for 0x12345678 it is at 3, which leaves 29 digits. Zero has no 1 at all: find
  // gives npos, and min still picks 8.
  std::size_t first = std::min(digits.find('1'), std::size_t{32 - 24});
  return digits.substr(first);
}

string Decimal(const string& digits) {
  // Unsigned arithmetic wraps modulo 2^32, so of a longer line just the last 32 digits count: 33
  // ones give 4294967295.
  std::uint32_t value = 0;
  for (char digit : digits) value = value * 2 + (digit == '1');
  return std::to_string(value);
}

// `length` digits that differ from one length to the next.
string Digits(std::size_t length) {
  string digits;
  // As 7 leaves 1 modulo 3, a zero falls where i + length divides by 3: length 4 gives 1101,
  // length 5 gives 10110.
  for (std::size_t i = 0; i < length; ++i) digits.push_back((i * 7 + length) % 3 == 0 ? '0' : '1');
  return digits;
}

std::vector<Conversion> WordPathConversions() {
  struct KLine {
    const char* text;
    // Signed, for readable tables; the later cast to 32 bits, modulo 2^32, makes it the bit
    // pattern that K prints, so -1 becomes 32 ones.
    std::int64_t value;
  };
  // Chosen at the edges: leading zeros, signs, a blank, both signed 32-bit limits, and 16777216,
  // which is 2^24 and so the first value to need 25 digits.
  const std::vector<KLine> decimals = {
      {"12345678", 12345678},     {"99999999", 99999999},     {"00000000", 0},
      {"16777216", 16777216},     {"-10000000", -10000000},   {"+87654321", 87654321},
      {"100000000", 100000000},   {"987654321", 987654321},   {"-00000001", -1},
      {"1000000000", 1000000000}, {"2147483647", 2147483647}, {"-2147483648", -2147483648ll},
      {"0012345678", 12345678},   {"-0000000000", 0},         {" -123456789", -123456789},
      {"4294967", 4294967},       {"2147483640", 2147483640}, {"-2147483647", -2147483647}};
  // Hexadecimal gives a bit pattern, so $FFFFFFFF is -1 and x80000000 the lowest integer. A minus
  // sign negates it: -$7FFFFFFF is -2147483647.
  const std::vector<KLine> hex = {{"$1", 1},
                                  {"x12", 0x12},
                                  {"0x123", 0x123},
                                  {"X1234", 0x1234},
                                  {"$12345", 0x12345},
                                  {"$abcdef", 0xabcdef},
                                  {"0XaBcDeF0", 0xabcdef0},
                                  {"$FFFFFFFF", -1},
                                  {"x80000000", -2147483648ll},
                                  {"-$7FFFFFFF", -2147483647},
                                  {"-0x00000001", -1},
                                  {"$0000000F", 15}};
  std::vector<Conversion> conversions;
  for (const auto& [name, lines] :
       {std::pair{"Decimals8To10Digits", decimals}, std::pair{"Hex1To8Digits", hex}}) {
    Conversion c{name, "K", "", ""};
    for (const KLine& line : lines) {
      c.input.append(line.text).append("\n");
      c.output += Binary(static_cast<std::uint32_t>(line.value)) + "\r\n";
    }
    conversions.push_back(c);
  }
  Conversion whole{"DigitLines1To40Bytes", "D", "", ""}, cut{"DigitLinesCutByLoneCr", "D", "", ""};
  for (std::size_t length = 1; length <= 40; ++length) {
    whole.input += Digits(length) + "\r\n";
    whole.output += Decimal(Digits(length)) + "\r\n";
    // The two pieces always make 41 digits while the CR moves through them, from 1 digit before it
    // and 40 after to the reverse. The CR is dropped, so they count as one number, whose first 9
    // digits fall out of the 32-bit value.
    string first = Digits(length), second = Digits(41 - length);
    cut.input += first + "\r" + second + "\n";
    cut.output += Decimal(first + second) + "\r\n";
  }
  conversions.push_back(whole);
  conversions.push_back(cut);
  return conversions;
}

INSTANTIATE_TEST_SUITE_P(WordPaths, Converts, ::testing::ValuesIn(WordPathConversions()),
                         [](const auto& info) { return info.param.name; });

struct Failure {
  const char* name;
  string input;
  string output;       // the complete lines before the failing one
  // A NUL in the failing line ends the message early, closing quote included, so 12a NUL b gives
  // '12a and a full stop.
  string messageLine;  // the report's second line
};

class FailsInK : public Scratch, public ::testing::WithParamInterface<Failure> {};

// A failure ends the conversion there: in ThirdLineInvalid the two lines before 12a are in the
// output, while the valid 4 after it is not.
TEST_P(FailsInK, ReportsAndKeepsTheLinesBefore) {
  const Failure& f = GetParam();
  Outcome outcome = Convert("K", f.input);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(IsReport(outcome.errors, "EConvertError", f.messageLine));
  EXPECT_EQ(Read("out"), f.output);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Run, FailsInK,
    ::testing::Values(
        Failure{"ThirdLineInvalid", "1\r\n2\r\n12a\r\n4\r\n",
                Lines({"000000000000000000000001", "000000000000000000000010"}),
                "'12a' is not a valid integer value."},
        Failure{"EmptyInput", "", "", "'' is not a valid integer value."},
        Failure{"MessageEndsAtNul", string("12a\0" "b\r\n", 6), "", "'12a."},
        Failure{"LoneCrLeftOutOfMessage", "1\r2x\r\n", "", "'12x' is not a valid integer value."},
        Failure{"TenDigitsPastTheLimit", "2147483647\r\n2147483650\r\n", Lines({string(31, '1').c_str()}),
                "'2147483650' is not a valid integer value."},
        Failure{"NegativePastTheLimit", "-2147483649\r\n", "", "'-2147483649' is not a valid integer value."},
        Failure{"LetterInTheLastEightDigits", "1234567a9\r\n", "", "'1234567a9' is not a valid integer value."},
        Failure{"NineHexDigits", "$100000000\r\n", "", "'$100000000' is not a valid integer value."}),
    [](const auto& info) { return info.param.name; });
// clang-format on

using Refuses = Scratch;

TEST_F(Refuses, WrongArgumentCountTouchesNothing) {
  Write("in", "5\r\n");
  // Two, four and no arguments are each refused without a word and with status 0, so only the
  // missing output tells a refusal from a conversion.
  for (const auto& arguments : {std::vector<string>{"K", "in"}, {"K", "in", "out", "extra"}, {}}) {
    Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
    EXPECT_FALSE(Exists("out"));
  }
}

TEST_F(Refuses, EmptyArgumentsAreNotCounted) {
  Write("in", "5\r\n");
  // Without the three empty ones, K, in and out remain, exactly the number needed; counted, they
  // would make six and a refusal.
  Outcome outcome = Run({"", "K", "", "in", "out", ""});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(Read("out"), Lines({Five.c_str()}));
}

TEST_F(Refuses, UnknownModeLeavesAnEmptyOutput) {
  Write("in", "5\r\n");
  for (const char* mode : {"x", "1", "B"}) {
    // Written anew for each mode, so an empty file afterwards is this run's doing: the output is
    // cleared although nothing is converted.
    Write("out", "old contents\r\n");
    Outcome outcome = Run({mode, "in", "out"});
    EXPECT_EQ(outcome.status, 0) << mode;
    EXPECT_EQ(outcome.errors, "") << mode;
    EXPECT_EQ(Read("out"), "") << mode;
  }
}

TEST_F(Refuses, MissingInputCreatesNoOutput) {
  // An output created before the input was opened would be left behind here.
  Outcome outcome = Run({"K", "missing", "out"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_FALSE(Exists("out"));
}

TEST_F(Refuses, SameFileAsInputAndOutputIsLeftUnchanged) {
  // Valid lines for mode D, so a conversion in place would show as 1 and 2.
  const string contents = "1\r\n10\r\n";
  Write("same", contents);
  Outcome outcome = Run({"D", "same", "same"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(Read("same"), contents);
}

TEST_F(Refuses, DirectoryAsInputOrOutput) {
  Write("in", "5\r\n");
  std::filesystem::create_directory(Path("folder"));
  Outcome asOutput = Run({"K", "in", "folder"});
  EXPECT_EQ(asOutput.status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(Path("folder")));
  // A folder as input has to be refused before the output is created.
  Outcome asInput = Run({"K", "folder", "out"});
  EXPECT_EQ(asInput.status, 0);
  EXPECT_EQ(asInput.errors, "");
  EXPECT_FALSE(Exists("out"));
}

TEST_F(Refuses, PathsOf260BytesOrMore) {
  // 259 bytes still count as a path: d/ + 257 bytes over two folders.
  std::filesystem::create_directories(Path("d/" + string(200, 'a')));
  // 2 + 200 + 1 + 56 = 259 bytes. No single name exceeds the usual limit of 255 bytes, so the
  // length of the whole path is what gets tested.
  const string short259 = "d/" + string(200, 'a') + "/" + string(56, 'b');
  const string long260 = short259 + "c";
  ASSERT_EQ(short259.size(), 259u);
  Write("in", "5\r\n");
  Write(short259, "5\r\n");
  // This file exists, so the refusal below comes from its path's length, not from a missing input.
  Write(long260, "5\r\n");

  EXPECT_EQ(Run({"K", long260, "out"}).status, 0);
  EXPECT_FALSE(Exists("out"));
  EXPECT_EQ(Run({"K", "in", long260 + "x"}).status, 0);
  EXPECT_FALSE(Exists(long260 + "x"));

  // The control: one byte shorter than long260, a path of the same shape converts.
  EXPECT_EQ(Run({"K", short259, "out"}).status, 0);
  EXPECT_EQ(Read("out"), Lines({Five.c_str()}));
}

using LongLines = Scratch;

// Lines far longer than any read buffer, converted in constant memory.
TEST_F(LongLines, ConvertInBothModes) {
  const string zeros(3 << 20, '0');
  // Leading zeros and blanks add nothing to a number, so 3 MiB of either leaves 12345 and -1 as
  // they are.
  Write("in", zeros + "12345\r\n" + string(3 << 20, ' ') + "-1\r\n5");
  EXPECT_EQ(Run({"K", "in", "out"}).status, 0);
  EXPECT_EQ(Read("out"), Lines({"000000000011000000111001", Ones32.c_str(), Five.c_str()}));

  // Mode D reads each x as a zero digit, and the last 32 digits, a 1 and 31 zeros, make 2^31 =
  // 2147483648.
  Write("in", string(3 << 20, 'x') + "1" + string(31, '0') + "\r\n" + zeros + "\r\n101");
  EXPECT_EQ(Run({"D", "in", "out"}).status, 0);
  EXPECT_EQ(Read("out"), Lines({"2147483648", "0", "5"}));
}

TEST_F(LongLines, InvalidOneIsReportedCutTo1023Bytes) {
  const string line = string(3 << 20, '7') + "x";
  Outcome outcome = Convert("K", "1\r\n" + line + "\r\n");
  EXPECT_EQ(outcome.status, 1);
  string head = "Exception EConvertError in module " + ModuleName() + " at ";
  // The report is cut at 1023 bytes and then gets its CR LF, hence the 2.
  ASSERT_EQ(outcome.errors.size(), 1023u + 2);
  EXPECT_TRUE(outcome.errors.starts_with(head));
  // The eight characters after the head are not compared. Together with the full stop, CR, LF and
  // opening quote they take 12 of the 1023 bytes; sevens fill the rest, and the end of the message
  // is lost.
  EXPECT_EQ(outcome.errors.substr(head.size() + 8),
            ".\r\n'" + string(1023 - head.size() - 12, '7') + "\r\n");
  EXPECT_EQ(Read("out"), Lines({"000000000000000000000001"}));
}

TEST_F(LongLines, FailureAfterManyBuffersKeepsExactlyTheLinesBefore) {
  string input, output;
  for (int i = 0; i < 40000; ++i) {
    input += "5\r\n";
    output += Five + "\r\n";
  }
  // 2147483648 is one past the largest signed 32-bit integer. The lines before it make 1,040,000
  // bytes of output, which must all be kept, while the 5 after it must not appear.
  Outcome outcome = Convert("K", input + "2147483648\r\n5\r\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(
      IsReport(outcome.errors, "EConvertError", "'2147483648' is not a valid integer value."));
  // Compared as a bool, since EXPECT_EQ would print both strings of a megabyte on a mismatch.
  EXPECT_TRUE(Read("out") == output) << "output differs from the 40000 lines before the failure";
}

using Output = Scratch;

// A device keeps nothing another run could destroy: runs that share one, as
// checks of many files sent to the null device do, each behave as if alone.
TEST_F(Output, NullDeviceSharedByTwoRuns) {
  Write("bad", "5\r\n12a\r\n");
  // The runs overlap, and one fails while the other succeeds. If the device were locked as a
  // regular file is, the second run would be refused with status 0 and no report.
  Overlap both = RunDuring({"K", "held", NullDevice()}, {"K", "bad", NullDevice()});
  EXPECT_TRUE(both.held);
  EXPECT_EQ(both.other.status, 1);
  EXPECT_TRUE(IsReport(both.other.errors, "EConvertError", "'12a' is not a valid integer value."));
  EXPECT_EQ(both.holder.status, 0);
  EXPECT_EQ(both.holder.errors, "");
}

TEST_F(Output, ExistingOneIsReplaced) {
  // Far longer than the three bytes of new output, so a file that was not truncated would keep a
  // tail of z.
  Write("out", string(1000, 'z'));
  EXPECT_EQ(Convert("D", "1").status, 0);
  EXPECT_EQ(Read("out"), Lines({"1"}));
}

}  // namespace
}  // namespace e2e
