// The kernels' forms held to each other: every vector form against the plain
// form beside it, on the bytes that sit next to the ones it looks for; and
// the choice of form. The tables of the other tests hold every form this
// machine runs to the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/lines.h"
#include "convert/convert.h"
#include "convert/line_index.h"
#include "forms.h"
#include "printable.h"

namespace binconv {
namespace {

TEST(LittleEndianWords, FirstByteIsTheLowest) {
  const char text[] = "\x01\x02\x03\x04\x05\x06\x07\x80";
  EXPECT_EQ(LoadLittle64(text), 0x8007060504030201ull);
  char stored[8];
  StoreLittle64(stored, 0x8007060504030201ull);
  EXPECT_EQ(std::string(stored, 8), std::string(text, 8));
  EXPECT_EQ(ByteSwap(0x0102030405060708ull), 0x0807060504030201ull);
}

// Runs use the best form the build and the CPU allow, unless a test chose
// another; each build that forces a plainer form checks that it took.
TEST(Forms, RunsUseTheBestFormAllowedUnlessChosen) {
#if defined(BINCONV_PORTABLE)
  const Form best = Form::Portable;
#elif defined(BINCONV_SSE2_ONLY)
  const Form best = Form::Sse2;
#elif defined(BINCONV_AVX2_ONLY)
  const Form best = CanRun(Form::Avx2) ? Form::Avx2 : Form::Sse2;
#else
  const Form best = CanRun(Form::Avx512) ? Form::Avx512
                    : CanRun(Form::Avx2) ? Form::Avx2
                    : CanRun(Form::Sse2) ? Form::Sse2
                    : CanRun(Form::Neon) ? Form::Neon
                                         : Form::Portable;
#endif
  EXPECT_EQ(ActiveForm(), best) << FormName(ActiveForm());
  EXPECT_TRUE(CanRun(Form::Portable));
  EXPECT_EQ(CanRun(Form::Sse2), BINCONV_HAS_SSE2 == 1);
  EXPECT_EQ(CanRun(Form::Neon), BINCONV_HAS_NEON == 1);
  for (Form form : RunnableForms()) {
    UsingForm using_(form);
    EXPECT_EQ(ActiveForm(), form);
  }
  EXPECT_EQ(ActiveForm(), best);
}

// Random bytes, most of them from `near`: the bytes a kernel looks for and
// those a bit away from them.
std::string RandomBytes(std::mt19937& random, std::size_t size, const std::string& near) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i)
    bytes.push_back(random() % 4 == 0 ? static_cast<char>(random() & 0xFF)
                                      : near[random() % near.size()]);
  return bytes;
}

const std::string NearLineEnds =
    "\n\r\x1A\x0B\x0C\x0E\x1B\x19\x8A\x8D\x9A\x2A\x3A"
    "a";
// Every bit length, each power of two and its neighbours, and random values.
std::vector<std::uint32_t> DigitPatterns() {
  std::vector<std::uint32_t> values = {0};
  for (int bits = 0; bits < 32; ++bits) {
    std::uint32_t power = std::uint32_t{1} << bits;
    values.insert(values.end(), {power, power - 1, power | 1, ~power});
  }
  std::mt19937 random(3);
  for (int i = 0; i < 20000; ++i)
    values.push_back(static_cast<std::uint32_t>(random()) >> (random() % 32));
  return values;
}

const std::string NearOnes = "1111100\xB1\x31\x71\x33\x30";

class VectorForms : public testing::TestWithParam<Form> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorForms);

std::vector<Form> VectorFormsRun() {
  std::vector<Form> forms = RunnableForms();
  std::erase(forms, Form::Portable);
  return forms;
}

INSTANTIATE_TEST_SUITE_P(Forms, VectorForms, testing::ValuesIn(VectorFormsRun()), FormNamed());

TEST_P(VectorForms, LineEndsAgreeWithThePlainForm) {
  std::mt19937 random(4);
  WithKernels(GetParam(), [&]<class Kernels>() {
    for (int round = 0; round < 20000; ++round) {
      // Mostly usual text: a few line ends, and now and then an unusual byte.
      std::string bytes = RandomBytes(random, 65, round % 2 ? "0123456789\r\n" : NearLineEnds);
      LineEnds fast = Kernels::FindLineEnds(bytes.data()),
               plain = portable::Kernels::FindLineEnds(bytes.data());
      ASSERT_EQ(fast.lf, plain.lf) << Printable(bytes);
      ASSERT_EQ(fast.unusual != 0, plain.unusual != 0) << Printable(bytes);
    }
  });
}

TEST_P(VectorForms, SpecialBytesAgreeWithThePlainForm) {
  std::mt19937 random(1);
  WithKernels(GetParam(), [&]<class Kernels>() {
    for (int round = 0; round < 20000; ++round) {
      std::string bytes = RandomBytes(random, 16, NearLineEnds);
      ASSERT_EQ(Kernels::SpecialBytes(bytes.data()), portable::Kernels::SpecialBytes(bytes.data()))
          << Printable(bytes);
    }
  });
}

TEST_P(VectorForms, OnesAgreeWithThePlainForm) {
  std::mt19937 random(2);
  WithKernels(GetParam(), [&]<class Kernels>() {
    for (int round = 0; round < 20000; ++round) {
      std::string bytes = RandomBytes(random, 16, NearOnes);
      ASSERT_EQ(Kernels::OnesOf16(bytes.data()), portable::Kernels::OnesOf16(bytes.data()))
          << Printable(bytes);
    }
  });
}

TEST_P(VectorForms, DigitsAgreeWithThePlainForm) {
  WithKernels(GetParam(), [&]<class Kernels>() {
    for (std::uint32_t value : DigitPatterns()) {
      char fast[32], plain[32];
      Kernels::Digits32(value, fast);
      portable::Kernels::Digits32(value, plain);
      ASSERT_EQ(std::string(fast, 32), std::string(plain, 32)) << value;
    }
  });
}

// Lines of every length up to past 32 bytes, behind bytes that are ones and
// near ones, so that every one before the line is a chance to count wrongly.
TEST_P(VectorForms, LineValuesAgreeWithThePlainForm) {
  std::mt19937 random(6);
  WithKernels(GetParam(), [&]<class Kernels>() {
    for (int round = 0; round < 20000; ++round) {
      std::string bytes = RandomBytes(random, 32 + random() % 41, NearOnes);
      std::size_t size = bytes.size() - 32;
      const char* line = bytes.data() + 32;
      ASSERT_EQ(LineBinToInt<Kernels>(line, size, bytes.data()),
                portable::Kernels::QuickBinToInt(line, size))
          << Printable(bytes);
    }
  });
}

// The group kernels of each set that has them against the plain set's.
class GroupsIn : public testing::TestWithParam<Form> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GroupsIn);

std::vector<Form> GroupFormsRun() {
  return FormsWhere(VectorFormsRun(), []<class Kernels>() { return ConvertsGroups<Kernels>; });
}

INSTANTIATE_TEST_SUITE_P(Forms, GroupsIn, testing::ValuesIn(GroupFormsRun()), FormNamed());

// Four lines one after the other behind `before`, ended by LF and CR LF in
// turn, as a stretch of the line index holds them.
struct PlacedGroup {
  std::string text;
  std::uint16_t entries[1 + BinaryGroupLines];  // the line index's, from text's start
  PlacedGroup(const std::string& before, const std::vector<std::string>& group) : text(before) {
    entries[0] = IndexEntry(static_cast<std::ptrdiff_t>(before.size()) - 1, false);
    for (std::size_t i = 0; i < BinaryGroupLines; ++i) {
      text += group[i];
      entries[1 + i] = IndexEntry(static_cast<std::ptrdiff_t>(text.size()), i % 2);
      text += i % 2 ? "\r\n" : "\n";
    }
  }
  PlacedGroup(const PlacedGroup&) = delete;
};

std::string Shown(const std::vector<std::string>& group) {
  std::string shown;
  for (const std::string& line : group) shown += Printable(line) + " ";
  return shown;
}

// The lines the set takes from the group and their output, against the
// plain set's.
void ExpectGroupLikePlain(Form form, const std::string& before,
                          const std::vector<std::string>& group) {
  PlacedGroup placed(before, group);
  portable::Kernels::BinaryGroup plain;
  unsigned expected = portable::Kernels::ParseGroup(placed.text.data(), placed.entries + 1, plain);
  WithKernels(form, [&]<class Kernels>() {
    if constexpr (ConvertsGroups<Kernels>) {
      typename Kernels::BinaryGroup fast;
      unsigned grouped = Kernels::ParseGroup(placed.text.data(), placed.entries + 1, fast);
      ASSERT_EQ(grouped, expected) << Printable(before) << " before " << Shown(group);
      for (std::size_t i = 0; i < BinaryGroupLines; ++i) {
        if (!(grouped >> i & 1)) continue;
        char fastOut[LineRoom], plainOut[LineRoom];
        ASSERT_EQ(std::string(fastOut, Kernels::PutBinary(fast, i, fastOut)),
                  std::string(plainOut, portable::Kernels::PutBinary(plain, i, plainOut)))
            << "line " << i << " of " << Shown(group);
      }
    }
  });
}

// Lines of the group shape and next to it: at the limits, of 15 to 17
// bytes, of 10 and 11 digits, with blanks and signs where they may and may
// not be, hex, and bytes no line of the shape holds.
const std::vector<std::string> GroupCases = {
    "0",
    "-0",
    "+0",
    "7",
    " 7",
    "+5",
    "-5",
    "   -5",
    "0012",
    "1234567890",
    "2147483647",
    "+2147483647",
    "-2147483648",
    "2147483648",
    "-2147483649",
    "+2147483648",
    "4294967295",
    "9999999999",
    "-9999999999",
    "21474836470",
    "00000000001",
    "-00000000001",
    "    -2147483648",
    "     -2147483648",
    "      -2147483648",
    "     +2147483647",
    "      2147483647",
    "       2147483647",
    "000000000000012",
    "0000000000000012",
    "00000000000000012",
    "               7",
    "                7",
    "- 5",
    "+ 5",
    "-+5",
    "--5",
    "+-5",
    "5-",
    "7 ",
    " ",
    "-",
    "+",
    "",
    "1 2",
    "\t7",
    "$7",
    "x1F",
    "0x7fffffff",
    "-$1",
    "12a",
    "abc",
    std::string("12\0"
                "3",
                4),
    std::string("\0", 1),
    ".5",
    "/5",
    ":5",
    "5/",
    "5:",
    "-/5",
    ",5",
};

const std::vector<std::string> GroupBefore = {std::string(16, '9'), std::string(16, '-'),
                                              std::string(20, ' ') + "+", "1\r\n-2\n 33\n0000000"};

// Each case in each place of a group, the other three group lines.
TEST_P(GroupsIn, EachLineInEachPlaceAgreesWithThePlainForm) {
  const std::vector<std::string> others = {"-2147483648", " 12", "+2147483647", "0"};
  for (const std::string& before : GroupBefore) {
    for (const std::string& line : GroupCases) {
      for (std::size_t at = 0; at < BinaryGroupLines; ++at) {
        std::vector<std::string> group = others;
        group[at] = line;
        ExpectGroupLikePlain(GetParam(), before, group);
      }
    }
  }
}

TEST_P(GroupsIn, RandomGroupsAgreeWithThePlainForm) {
  std::mt19937 random(25);
  const std::string alphabet = "01234567890123456789  -+\0$xa";
  for (int round = 0; round < 50000; ++round) {
    std::vector<std::string> group;
    for (std::size_t i = 0; i < BinaryGroupLines; ++i) {
      std::string line;
      // Mostly a group line: some blanks and a sign, then digits.
      if (random() % 4) {
        line.append(random() % 8 == 0 ? random() % 8 : 0, ' ');
        if (random() % 3 == 0) line.push_back(random() % 2 ? '-' : '+');
        for (std::size_t n = random() % 11 + 1; n > 0; --n)
          line.push_back(static_cast<char>('0' + random() % 10));
        if (random() % 8 == 0) line[random() % line.size()] = alphabet[random() % alphabet.size()];
      } else {
        for (std::size_t n = random() % 18; n > 0; --n)
          line.push_back(alphabet[random() % alphabet.size()]);
      }
      group.push_back(line);
    }
    ExpectGroupLikePlain(GetParam(), GroupBefore[round % GroupBefore.size()], group);
  }
}

// Eight lines' values in decimal at every length, from lines of every
// length behind ones, against the plain set's.
TEST_P(GroupsIn, DecimalLinesAgreeWithThePlainForm) {
  std::vector<std::uint32_t> values = DigitPatterns();
  for (std::uint32_t power = 1; power <= 1000000000u; power *= 10)
    values.insert(values.end(), {power - 1, power, power + 1, power * 9, 4294967295u});
  // Where the top two digits change: each multiple of 10^8 and the value
  // below it.
  for (std::uint32_t top = 1; top <= 42; ++top)
    values.insert(values.end(), {top * 100000000u - 1, top * 100000000u});
  std::mt19937 random(8);
  std::shuffle(values.begin(), values.end(), random);
  WithKernels(GetParam(), [&]<class Kernels>() {
    if constexpr (ConvertsGroups<Kernels>) {
      for (std::size_t at = 0; at + DecimalGroupLines <= values.size(); at += 3) {
        // Each value's digits, a few bytes before them that count as zeros
        // or ones, cut to a length from none to past 32, and ended by CR LF
        // or LF, as the line index gives them: 32 ones before the first,
        // whose start the entry before it gives.
        std::string text(32, '1');
        std::uint16_t entries[1 + DecimalGroupLines] = {IndexEntry(31, false)};
        for (std::size_t i = 0; i < DecimalGroupLines; ++i) {
          std::string line = RandomBytes(random, random() % 4, NearOnes);
          for (int bit = 31; bit >= 0; --bit) line.push_back(values[at + i] >> bit & 1 ? '1' : '0');
          line.erase(0, random() % 3 == 0 ? random() % line.size() : 0);
          text += line;
          bool crLf = random() % 2;
          entries[1 + i] = IndexEntry(static_cast<std::ptrdiff_t>(text.size()), crLf);
          text += crLf ? "\r\n" : "\n";
        }
        char fast[DecimalGroupLines * 12 + 64], plain[DecimalGroupLines * 12 + 64];
        std::string fastText(fast, Kernels::DecimalGroup(text.data(), entries + 1, fast));
        ASSERT_EQ(fastText, std::string(plain, portable::Kernels::DecimalGroup(text.data(),
                                                                               entries + 1, plain)))
            << Printable(text);
      }
    }
  });
}

// The line index of every form against a byte-by-byte scan: the line ends
// before the first window with 0x1A or a CR without LF after it (the byte
// after the windows included), each at its LF, or at the CR before it
// (before the text: when crBefore), from a stretch that starts `lead` bytes
// before the text.
struct PlainIndex {
  std::vector<std::uint32_t> at;
  std::size_t windows = 0;
};

PlainIndex ScanIndex(const std::vector<char>& text, std::size_t windows, bool crBefore,
                     std::size_t lead) {
  PlainIndex index;
  std::vector<std::uint32_t> ends;
  for (; index.windows < windows; ++index.windows) {
    for (std::size_t i = 64 * index.windows; i < 64 * index.windows + 64; ++i) {
      if (text[i] == '\x1A' || (text[i] == '\r' && text[i + 1] != '\n')) return index;
      if (text[i] == '\n') {
        bool crLf = i == 0 ? crBefore : text[i - 1] == '\r';
        ends.push_back(IndexEntry(static_cast<std::ptrdiff_t>(lead + i) - crLf, crLf));
      }
    }
    index.at = ends;
  }
  return index;
}

// `windows` windows and the byte after them, of `fill` but for `bytes` at
// their offsets.
struct IndexCase {
  std::size_t windows;
  char fill;
  std::vector<std::pair<std::size_t, char>> bytes;
};

std::vector<char> IndexText(const IndexCase& c) {
  std::vector<char> text(64 * c.windows + 1, c.fill);
  for (auto [at, byte] : c.bytes) text[at] = byte;
  return text;
}

class LineIndexIn : public testing::TestWithParam<Form> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LineIndexIn);

std::vector<Form> IndexingFormsRun() {
  return FormsWhere(RunnableForms(), []<class Kernels>() { return IndexesLines<Kernels>; });
}

INSTANTIATE_TEST_SUITE_P(Forms, LineIndexIn, testing::ValuesIn(IndexingFormsRun()), FormNamed());

void ExpectIndexLikeTheScan(Form form, const std::vector<char>& text, std::size_t windows,
                            bool crBefore = false, std::size_t lead = 0) {
  PlainIndex plain = ScanIndex(text, windows, crBefore, lead);
  WithKernels(form, [&]<class Kernels>() {
    if constexpr (IndexesLines<Kernels>) {
      LineIndex index;
      IndexLines<Kernels>(text.data(), lead, windows, crBefore, index);
      ASSERT_EQ(index.windows, plain.windows) << Printable({text.data(), text.size()});
      ASSERT_EQ(std::vector<std::uint32_t>(index.At(), index.At() + index.count), plain.at)
          << Printable({text.data(), text.size()});
      // The line before the stretch ends just before it.
      ASSERT_EQ(NextOffset(index.At()[-1]), 0);
    }
  });
}

TEST_P(LineIndexIn, EdgesAgreeWithAPlainScan) {
  const std::size_t all = IndexWindows, last = 64 * all - 1;
  std::vector<IndexCase> cases = {
      {all, '\n', {}},  // a line end every byte
      {all, 'x', {}},   // none: a long line
      {0, 'x', {{0, '\x1A'}}},
      {3, '7', {{0, '\n'}, {63, '\n'}, {64, '\n'}, {127, '\n'}, {191, '\n'}, {192, '\n'}}},
      {all, '7', {{last - 64, '\n'}, {last, '\n'}, {last + 1, '\n'}}},
      // A CR LF across a window's edge, and at the last window's end
      {all, '7', {{63, '\r'}, {64, '\n'}, {last, '\r'}, {last + 1, '\n'}}},
      // The index stops at a lone CR or 0x1A, wherever it is in its window.
      {all, '7', {{10, '\n'}, {63, '\r'}, {64, '7'}, {70, '\n'}}},
      {all, '7', {{100, '\n'}, {last, '\r'}}},
      {5, '\n', {{64 * 3 + 17, '\x1A'}}},
      {5, '\n', {{64 * 4, '\r'}, {64 * 4 + 1, '\r'}, {64 * 4 + 2, '\n'}}},
  };
  // LFs from the start of a window: its first half partly full, full, and
  // spilling into the second.
  for (std::size_t lines : {1, 31, 32, 33, 64}) {
    IndexCase c{2, '7', {}};
    for (std::size_t i = 0; i < lines; ++i) c.bytes.emplace_back(64 + i, '\n');
    cases.push_back(c);
  }
  for (const IndexCase& c : cases) {
    ExpectIndexLikeTheScan(GetParam(), IndexText(c), c.windows);
    // A CR before the text: the CR LF of an LF at its start, else nothing.
    ExpectIndexLikeTheScan(GetParam(), IndexText(c), c.windows, true);
  }
}

TEST_P(LineIndexIn, RandomStretchesAgreeWithAPlainScan) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::size_t windows = random() % (IndexWindows + 1);
    std::vector<char> text;
    if (round % 4 == 0) {
      std::string bytes = RandomBytes(random, 64 * windows + 1, NearLineEnds);
      text.assign(bytes.begin(), bytes.end());
    } else {  // usual lines, short ones often, ended by LF or CR LF
      for (std::size_t i = 0; i <= 64 * windows; ++i) {
        bool lf = random() % 5 == 0;
        if (lf && !text.empty() && random() % 2) text.back() = '\r';
        text.push_back(lf ? '\n' : static_cast<char>('0' + random() % 10));
      }
    }
    ExpectIndexLikeTheScan(GetParam(), text, windows, round % 3 == 0,
                           round % 2 ? random() % (IndexLead + 1) : 0);
  }
}

}  // namespace
}  // namespace binconv
