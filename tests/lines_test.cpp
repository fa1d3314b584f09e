// The input's line rules as the splitter applies them: which lines a run
// sees, however the input's blocks happen to be cut.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "app/failure.h"
#include "app/line_buffer.h"
#include "app/line_sinks.h"
#include "app/lines.h"
#include "deadline.h"
#include "forms.h"
#include "printable.h"

namespace binconv {
namespace {

using namespace std::string_literals;

// Collects every line's bytes from its pieces, and the text a failure
// message would show for it.
struct RecordingSink {
  std::string current;
  std::vector<std::string> lines;
  std::vector<std::string> texts;

  // A whole line: its text for a message is the sink's own to cut.
  template <class>
  void Line(const char* data, std::size_t size, const char*) {
    EXPECT_EQ(current, "") << "a whole line after pieces";
    current.assign(data, size);
    End<void>([&] { return current.substr(0, LineTextLimit); });
  }

  template <class>
  void Piece(const char* data, std::size_t size) {
    current.append(data, size);
  }

  template <class, class Text>
  void End(Text text) {
    lines.push_back(current);
    texts.push_back(text());
    current.clear();
  }
};

struct Split {
  std::vector<std::string> lines;
  std::vector<std::string> texts;
  std::string leftover;  // piece bytes never ended as a line
};

// Feeds `input` cut at `cuts` (ascending, inside the input) the way a run
// reads its file: every block in a buffer that is overwritten afterwards, no
// empty blocks, nothing after the splitter has met 0x1A, and the end of the
// lines only when the input ran out. Each block's buffer holds `after` right
// behind it: nothing, so that the sanitizers see a read past the block, or
// an LF, which a splitter that looks past the block takes for the LF of a
// CR LF.
Split Feed(Form form, const std::string& input, const std::vector<std::size_t>& cuts,
           const std::string& after = "") {
  RecordingSink sink;
  LineSplit split;
  bool more = true;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size() && more; ++i) {
    std::size_t to = i < cuts.size() ? cuts[i] : input.size();
    if (to > from) {
      std::vector<char> block(input.begin() + static_cast<std::ptrdiff_t>(from),
                              input.begin() + static_cast<std::ptrdiff_t>(to));
      block.insert(block.end(), after.begin(), after.end());
      more = SplitLines(form, split, block.data(), block.data() + to - from, sink);
      std::fill(block.begin(), block.end(), '#');
    }
    from = to;
  }
  if (more) EndLines(form, split, sink);
  return {sink.lines, sink.texts, sink.current};
}

std::vector<std::size_t> EveryN(std::size_t size, std::size_t n) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = n; at < size; at += n) cuts.push_back(at);
  return cuts;
}

std::string CutsText(const std::vector<std::size_t>& cuts) {
  std::string text = "cuts:";
  for (std::size_t cut : cuts) (text += ' ') += std::to_string(cut);
  return text;
}

// Whether `got` holds the texts of `want`, and where not, the first that
// differs: lists of thousands would fill the log.
testing::AssertionResult SameTexts(const std::vector<std::string>& got,
                                   const std::vector<std::string>& want) {
  auto [text, wanted] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  if (text == got.end() && wanted == want.end()) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "text " << wanted - want.begin() << " of " << want.size() << ": "
         << (text == got.end() ? "none" : Printable(*text)) << " where "
         << (wanted == want.end() ? "none" : Printable(*wanted)) << " was expected";
}

// Every way of cutting the input into blocks gives the same lines.
void ExpectLinesForEveryCut(Form form, const std::string& input,
                            const std::vector<std::string>& lines) {
  SCOPED_TRACE(Printable(input));
  auto check = [&](const std::vector<std::size_t>& cuts) {
    for (const std::string after : {"", "\n"}) {
      Split split = Feed(form, input, cuts, after);
      ASSERT_EQ(split.lines, lines) << CutsText(cuts) << ", then " << Printable(after);
      // Short lines hold no CR, so the failure text is the whole line.
      ASSERT_EQ(split.texts, lines) << CutsText(cuts) << ", then " << Printable(after);
      ASSERT_EQ(split.leftover, "") << CutsText(cuts) << ", then " << Printable(after);
    }
  };
  check({});
  for (std::size_t at = 1; at < input.size(); ++at) check({at});
  for (std::size_t n = 1; n <= 17; ++n) check(EveryN(input.size(), n));
  if (input.size() >= 2 && input.size() <= 12) {
    // Every chunking: each bit of `mask` says whether to cut after that byte.
    for (unsigned mask = 0; mask < (1u << (input.size() - 1)); ++mask) {
      std::vector<std::size_t> cuts;
      for (std::size_t at = 1; at < input.size(); ++at)
        if (mask & (1u << (at - 1))) cuts.push_back(at);
      check(cuts);
    }
  }
}

struct LinesCase {
  std::string input;
  std::vector<std::string> lines;
};

const std::vector<LinesCase>& LinesCases() {
  // clang-format off
  static const std::vector<LinesCase> cases = {
      // An empty input is still one (empty) line; the last line needs no end.
      {"", {""}},
      {"5", {"5"}},
      {"5\r\n", {"5"}},
      {"5\n", {"5"}},
      {"\n", {""}},
      {"\r\n", {""}},
      {"1\n2\n3", {"1", "2", "3"}},
      {"1\r\n\r\n", {"1", ""}},
      {"\n\n\r\n\n", {"", "", "", ""}},
      // A CR without LF after it is dropped and ends nothing.
      {"1\r1\n", {"11"}},
      {"1\r", {"1"}},
      {"\r", {""}},
      {"\r\r\r", {""}},
      {"\r\r\n", {""}},
      {"1\r\r\n2", {"1", "2"}},
      // ... but it is a byte after the last LF, so a further line is read.
      {"1\n\r", {"1", ""}},
      {"1\n\r\x1A", {"1", ""}},
      // 0x1A ends the input: its line's bytes before it are the last line.
      {"12\x1A" "34\r\n56\r\n", {"12"}},
      {"\x1A", {""}},
      {"\x1A" "12\r\n34\r\n", {""}},
      {"1\n\x1A", {"1"}},
      {"1\r\n\x1A" "2\n", {"1"}},
      {"1\r\x1A", {"1"}},
      // Every other byte is content: NUL, tab, and bytes whose low seven
      // bits are LF, CR or 0x1A.
      {"a\0b\tc\r\n\0"s, {"a\0b\tc"s, "\0"s}},
      {"\0\n\0\0"s, {"\0"s, "\0\0"s}},
      {"\x8A\x8D\x9A\x0B\x0C\n", {"\x8A\x8D\x9A\x0B\x0C"}},
      // Longer than one 16-byte scan: line ends on and across its edges.
      {"0123456789abcde\r\nfghijklmnopqrstuvwxyz\n", {"0123456789abcde", "fghijklmnopqrstuvwxyz"}},
      {std::string(16, 'x') + "\n" + std::string(15, 'y') + "\n" + "z",
       {std::string(16, 'x'), std::string(15, 'y'), "z"}},
      {std::string(15, 'a') + "\r\n" + std::string(14, 'b') + "\r" + std::string(8, 'c') + "\x1A" + "ignored\r\nmore\n",
       {std::string(15, 'a'), std::string(14, 'b') + std::string(8, 'c')}},
      {std::string(16, 'q') + "\x1A", {std::string(16, 'q')}},
      {std::string(31, 'r') + "\r" + std::string(31, 's') + "\r\n\r",
       {std::string(31, 'r') + std::string(31, 's'), ""}},
      {"1\n22\n333\n4444\n55555\n666666\n7777777\n", {"1", "22", "333", "4444", "55555", "666666", "7777777"}},
      {"\t\0\t\0\t\0\t\0\t\0\t\0\t\0\t\0\t\0\r\n"s, {"\t\0\t\0\t\0\t\0\t\0\t\0\t\0\t\0\t\0"s}},
      {std::string(40, '\n'), std::vector<std::string>(40, "")},
      // A CR LF across the edge of a window, and so of a block that ends
      // there.
      {std::string(63, '1') + "\r\n1", {std::string(63, '1'), "1"}},
      {std::string(127, '1') + "\r\n1", {std::string(127, '1'), "1"}},
  };
  // clang-format on
  return cases;
}

// Every form of the line scan, each through the same cases.
class SplitLinesIn : public testing::TestWithParam<Form> {};

INSTANTIATE_TEST_SUITE_P(Forms, SplitLinesIn, testing::ValuesIn(RunnableForms()), FormNamed());

TEST_P(SplitLinesIn, LinesForEveryWayOfCuttingTheInput) {
  for (const LinesCase& c : LinesCases()) ExpectLinesForEveryCut(GetParam(), c.input, c.lines);
}

// LF alone ends a line just as CR LF does.
TEST_P(SplitLinesIn, LfAloneGivesTheSameLinesAsCrLf) {
  for (const LinesCase& c : LinesCases()) {
    std::string lfOnly;
    for (std::size_t i = 0; i < c.input.size(); ++i)
      if (!(c.input[i] == '\r' && i + 1 < c.input.size() && c.input[i + 1] == '\n'))
        lfOnly.push_back(c.input[i]);
    if (lfOnly != c.input) ExpectLinesForEveryCut(GetParam(), lfOnly, c.lines);
  }
}

// The text for a failure message is the line's first 1023 bytes without its
// CRs, however many blocks the line spans and however it ends.
TEST_P(SplitLinesIn, TextIsTheFirst1023BytesWithoutCrs) {
  auto longLine = [](std::size_t size, std::size_t crEvery) {
    std::string line;
    for (std::size_t i = 0; i < size; ++i)
      line.push_back(crEvery != 0 && i % crEvery == crEvery - 1 ? '\r'
                     : i % 50 == 0                              ? '\0'
                                                                : static_cast<char>('a' + i % 26));
    return line;
  };
  const std::string lines[] = {longLine(5000, 97),
                               longLine(5000, 0),
                               longLine(1022, 0),
                               longLine(1023, 0),
                               longLine(1024, 0),
                               longLine(1030, 3),
                               std::string(1100, '\r') + "1"};
  const std::string ends[] = {"\r\nnext\n", "\x1A"s + "junk\n", ""};
  for (const std::string& line : lines) {
    std::string content = line;
    std::erase(content, '\r');
    for (const std::string& end : ends) {
      std::string input = line + end;
      SCOPED_TRACE("line of " + std::to_string(line.size()) + " bytes, ended by " + Printable(end));
      std::vector<std::string> expectedLines = {content};
      std::vector<std::string> expectedTexts = {content.substr(0, LineTextLimit)};
      if (end.starts_with("\r\n")) {
        expectedLines.push_back("next");
        expectedTexts.push_back("next");
      }
      for (std::size_t n : {input.size(), std::size_t{7}, std::size_t{16}, std::size_t{1000}}) {
        Split split = Feed(GetParam(), input, EveryN(input.size(), n));
        EXPECT_EQ(split.lines, expectedLines) << "blocks of " << n;
        EXPECT_EQ(split.texts, expectedTexts) << "blocks of " << n;
      }
    }
  }
}

// The line rules a byte at a time, for the random inputs below.
std::vector<std::string> ReferenceLines(const std::string& input) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  do {  // at least one line; the end-of-input test after each
    std::string line;
    for (; at < input.size() && input[at] != '\x1A'; ++at) {
      if (input[at] == '\n' || input.compare(at, 2, "\r\n") == 0) {
        at += input[at] == '\n' ? 1 : 2;
        break;
      }
      if (input[at] != '\r') line.push_back(input[at]);
    }
    lines.push_back(line);
  } while (at < input.size() && input[at] != '\x1A');
  return lines;
}

// Random inputs of up to `size` bytes, mostly of usual lines with now and
// then (one byte in `rare` or three) 0x1A or a lone CR, cut at random into
// blocks of up to `block` bytes, against the rules byte by byte.
void ExpectRandomInputsAgree(Form form, int rounds, std::size_t size, std::size_t block,
                             unsigned rare) {
  std::mt19937 random(1215);
  const std::string alphabet = "0123456789-$x\r\n\r\n\n\n";
  for (int round = 0; round < rounds; ++round) {
    std::string input;
    for (std::size_t i = random() % size; i > 0; --i) {
      unsigned pick = random() % rare;
      input.push_back(pick == 0 ? '\x1A' : pick < 4 ? '\r' : alphabet[pick % alphabet.size()]);
    }
    std::vector<std::size_t> cuts;
    for (std::size_t at = random() % block + 1; at < input.size(); at += random() % block + 1)
      cuts.push_back(at);
    Split split = Feed(form, input, cuts);
    ASSERT_EQ(split.lines, ReferenceLines(input)) << Printable(input) << " " << CutsText(cuts);
  }
}

// Inputs of many 64-byte windows: the windows' edges fall everywhere.
TEST_P(SplitLinesIn, LongInputsAgreeWithTheRulesByteByByte) {
  ExpectRandomInputsAgree(GetParam(), 3000, 700, 300, 400);
}

// Inputs of several stretches of the line index, which stops at the
// unusual bytes and at the blocks' ends and starts again after them.
TEST_P(SplitLinesIn, InputsOfManyStretchesAgreeWithTheRulesByteByByte) {
  ExpectRandomInputsAgree(GetParam(), 80, 4 * 64 * IndexWindows, 2 * 64 * IndexWindows, 20000);
}

// Scores of whole stretches of the line index and over 100 000 lines, in
// blocks of up to four stretches, each with an LF right behind it: the index
// runs up to each block's last window and hands over to the window loop
// there. Half the blocks end between the CR and LF of a line end, which only
// the next block shows to be one.
TEST_P(SplitLinesIn, WholeStretchesAgreeWithTheRulesByteByByte) {
  std::mt19937 random(2712);
  const std::string alphabet = "0123456789-$x\n\n\n";
  std::string input;
  while (input.size() < 80 * 64 * IndexWindows) {
    char byte = alphabet[random() % alphabet.size()];
    if (byte == '\n' && random() % 2) input.push_back('\r');
    input.push_back(byte);
  }
  std::vector<std::size_t> cuts;
  for (std::size_t at = 64; at < input.size(); at += 64 * (random() % (4 * IndexWindows) + 1)) {
    if (cuts.size() % 2) {
      if (input[at - 2] == '\r') input[at - 2] = '7';
      input.replace(at - 1, 2, "\r\n");
    }
    cuts.push_back(at);
  }
  std::vector<std::string> lines = Feed(GetParam(), input, cuts, "\n").lines;
  std::vector<std::string> expected = ReferenceLines(input);
  ASSERT_GT(expected.size(), 100000u);
  ASSERT_TRUE(SameTexts(lines, expected));
}

// A stretch of the line index starts where its first line does, up to
// IndexLead bytes before its windows; a line that started further back goes
// window by window until it ends. Lines of about that length, each at every
// place of a window, between short ones, in one block and in blocks that
// end inside them.
TEST_P(SplitLinesIn, LinesLongerThanAStretchMayLeadAgreeWithTheRules) {
  std::string input;
  for (std::size_t length = IndexLead - 70; length < IndexLead + 70; length += 3) {
    input += std::string(length, '1') + (length % 2 ? "\r\n" : "\n");
    for (std::size_t i = 0; i < length % 13; ++i) input += "10\r\n";
  }
  std::vector<std::size_t> cuts;
  for (std::size_t at = 5000; at < input.size(); at += 40000) cuts.push_back(at);
  std::vector<std::string> expected = ReferenceLines(input);
  ASSERT_TRUE(SameTexts(Feed(GetParam(), input, {}).lines, expected));
  ASSERT_TRUE(SameTexts(Feed(GetParam(), input, cuts).lines, expected));
}

// Lines too long for the entries of a stretch that started with them: 32 KiB
// and more, past where twice their length wraps in 16 bits, each whole in
// one block and followed by short lines that the same stretch would index.
TEST_P(SplitLinesIn, LinesPastWhatAnEntryHoldsAgreeWithTheRules) {
  for (std::size_t length : {32767, 32768, 40000, 65600})
    for (const std::string end : {"\n", "\r\n"}) {
      std::string input;
      for (int i = 0; i < 512; ++i) input += "0" + end;
      input += std::string(length, '1') + end;
      for (int i = 0; i < 300; ++i) input += (i % 2 ? "10" : "1") + end;
      SCOPED_TRACE("a line of " + std::to_string(length) + " bytes, ended by " + Printable(end));
      ASSERT_TRUE(SameTexts(Feed(GetParam(), input, {}).lines, ReferenceLines(input)));
    }
}

// Stretches of nothing but line ends: 64 lines a window, and the index of
// a whole stretch full, to its last entry.
TEST_P(SplitLinesIn, StretchesOfEmptyLinesAgreeWithTheRules) {
  for (const std::string end : {"\n", "\r\n"}) {
    std::string input;
    while (input.size() < 3 * 64 * IndexWindows) input += end;
    input += "1";
    ASSERT_TRUE(SameTexts(Feed(GetParam(), input, {}).lines, ReferenceLines(input)))
        << "lines ended by " << Printable(end);
  }
}

// The run's sinks fed by the splitter: where a form converts lines in
// groups, its output, the points where the buffer goes out, and the failure
// for the first invalid line are those of the plain form, one line at a
// time, however the input is cut into blocks.
struct Drains final : LineWriter {
  std::vector<std::string> drained;
  std::string failure;  // the invalid line's text
  void Write(const char* data, std::size_t size) override { drained.emplace_back(data, size); }
};

// Memory right after a page that may not be read: a block placed at its
// start makes any load before the block fault, in every build, not only
// where a sanitizer watches.
class AfterGuardPage {
 public:
  explicit AfterGuardPage(std::size_t size)
      : page(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))),
        mapped(page + (size + page - 1) / page * page) {
    void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED || ::mprotect(at, page, PROT_NONE) != 0)
      throw std::system_error(errno, std::generic_category(), "a guard page");
    base = static_cast<char*>(at);
  }
  ~AfterGuardPage() { ::munmap(base, mapped); }
  AfterGuardPage(const AfterGuardPage&) = delete;
  AfterGuardPage& operator=(const AfterGuardPage&) = delete;

  char* Data() const { return base + page; }

 private:
  std::size_t page;
  std::size_t mapped;
  char* base = nullptr;
};

// Each block in memory of its own, so that the sanitizers see a read past
// it, or, `afterGuard`, at the start of memory after a guard page, so that
// any read before it faults in every build.
template <class Sink>
void Convert(Form form, const std::string& input, const std::vector<std::size_t>& cuts,
             std::size_t bufferSize, Drains& drains, bool afterGuard = false) {
  AllocateLines(drains.lines, bufferSize, drains);
  Sink sink{drains.lines, {}};
  LineSplit split;
  std::optional<AfterGuardPage> guarded;
  if (afterGuard) guarded.emplace(input.size());
  try {
    std::size_t from = 0;
    bool more = true;
    for (std::size_t i = 0; i <= cuts.size() && more; ++i) {
      std::size_t to = i < cuts.size() ? cuts[i] : input.size();
      std::vector<char> own(input.begin() + static_cast<std::ptrdiff_t>(from),
                            input.begin() + static_cast<std::ptrdiff_t>(to));
      char* block = own.data();
      if (guarded) {
        std::copy(own.begin(), own.end(), guarded->Data());
        block = guarded->Data();
      }
      if (to > from) more = SplitLines(form, split, block, block + own.size(), sink);
      from = to;
    }
    if (more) EndLines(form, split, sink);
  } catch (const EConvertError& error) {
    drains.failure = error.Message();
  }
  DrainLines(drains.lines);
}

template <class Sink>
void ExpectLikeThePlainForm(const std::string& input, const std::vector<std::size_t>& cuts,
                            std::size_t bufferSize) {
  Drains plain;
  Convert<Sink>(Form::Portable, input, cuts, bufferSize, plain);
  for (Form form : RunnableForms()) {
    Drains drains;
    Convert<Sink>(form, input, cuts, bufferSize, drains);
    ASSERT_EQ(drains.failure, plain.failure) << FormName(form) << " " << CutsText(cuts);
    ASSERT_TRUE(SameTexts(drains.drained, plain.drained))
        << FormName(form) << ", buffer of " << bufferSize << " " << CutsText(cuts);
  }
}

// Mostly lines of a group's shape, with every other kind among them: hex,
// longer than 16 bytes, blanks or signs elsewhere, and now and then an
// invalid line, each at any place of a group; ended by LF or CR LF.
std::string ModeKLines(std::mt19937& random, std::size_t lines, bool invalid) {
  const std::vector<std::string> others = {"$7fffffff",
                                           "x1f",
                                           "-0X80000000",
                                           "00000000000000042",
                                           "            -12",
                                           "             -12",
                                           "2147483648",
                                           "21474836470",
                                           std::string("12\0x", 4),
                                           "",
                                           "- 5",
                                           "7 "};
  std::string input;
  for (std::size_t i = 0; i < lines; ++i) {
    unsigned pick = random() % 10;
    if (pick < 8) {
      std::int64_t value = static_cast<std::int32_t>(random()) >> (random() % 32);
      input += std::string(random() % 6 == 0 ? random() % 4 : 0, ' ') +
               (value >= 0 && random() % 5 == 0 ? "+" : "") + std::to_string(value);
    } else {
      std::string other = others[random() % others.size()];
      while (!invalid && !ParseInteger(other)) other = others[random() % others.size()];
      input += other;
    }
    input += random() % 2 ? "\r\n" : "\n";
  }
  return input;
}

std::vector<std::size_t> RandomCuts(std::mt19937& random, std::size_t size, std::size_t block) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = random() % block + 1; at < size; at += random() % block + 1)
    cuts.push_back(at);
  return cuts;
}

// Inputs over several stretches of the line index, so that groups are cut
// by the stretch's end, by a block's, and by a buffer too full for them.
TEST(LinesInGroups, ModeKAsLineByLine) {
  std::mt19937 random(2501);
  for (int round = 0; round < 40; ++round) {
    std::string input = ModeKLines(random, 1500, round % 4 == 3);
    std::vector<std::size_t> cuts = RandomCuts(random, input.size(), round % 2 ? 10000 : 300);
    for (std::size_t bufferSize : {LineRoom + 1, LineRoom + 100, 65536})
      ExpectLikeThePlainForm<DecimalToBinarySink>(input, cuts,
                                                  static_cast<std::size_t>(bufferSize));
  }
}

// Now and then a line of 256 bytes or more, past what a count of 8 bits
// holds.
TEST(LinesInGroups, ModeDAsLineByLine) {
  const std::string longLines[] = {std::string(256, '1'), std::string(287, '1'),
                                   std::string(500, 'x') + "101"};
  std::mt19937 random(2502);
  for (int round = 0; round < 40; ++round) {
    std::string input;
    for (std::size_t i = 0; i < 2000; ++i) {
      if (random() % 64 == 0) {
        input += longLines[random() % 3];
      } else {
        std::size_t size = random() % 8 == 0 ? random() % 70 : 24 + random() % 9;
        for (std::size_t n = 0; n < size; ++n) input.push_back("0111\0 1"[random() % 8]);
      }
      input += random() % 2 ? "\r\n" : "\n";
    }
    std::vector<std::size_t> cuts = RandomCuts(random, input.size(), round % 2 ? 10000 : 300);
    for (std::size_t bufferSize : {LineRoom + 1, LineRoom + 97, LineRoom + 150, 65536})
      ExpectLikeThePlainForm<BinaryToDecimalSink>(input, cuts,
                                                  static_cast<std::size_t>(bufferSize));
  }
}

// A group goes out whole, so it may go only where none of its lines would
// have drained the buffer line by line. Runs of seven or eight lines of the
// longest output (ten digits and CR LF) between short ones, or only such
// lines, at every phase of the buffer: after k short lines, in buffers of
// every size modulo 12 bytes.
TEST(LinesInGroups, ModeDDrainsWhereLineByLineWould) {
  const std::string tenDigits[] = {
      std::string(32, '1'), std::bitset<32>(1000000000).to_string().substr(2),
      "0000" + std::bitset<32>(2863311530u).to_string(), std::bitset<32>(3999999999u).to_string()};
  for (std::size_t runLength : {7, 8, 500}) {
    for (const std::string end : {"\n", "\r\n"}) {
      for (std::size_t k = 0; k <= 12; ++k) {
        std::string input;
        for (std::size_t i = 0; i < k; ++i) input += "1" + end;
        for (std::size_t i = 0; i < 500; ++i)
          input += (i % (runLength + 1) == runLength ? "1" : tenDigits[i % 4]) + end;
        SCOPED_TRACE("runs of " + std::to_string(runLength) + " after " + std::to_string(k) +
                     " short lines, ended by " + Printable(end));
        for (std::size_t least : {96, 300, 700})
          for (std::size_t room = least; room < least + 12; ++room)
            ASSERT_NO_FATAL_FAILURE(
                ExpectLikeThePlainForm<BinaryToDecimalSink>(input, {}, LineRoom + room));
      }
    }
  }
}

// A group's loads reach back from its lines' ends, so a group whose first
// line ends nearer the chunk's start than a set's reach goes line by line.
// Each case's chunk lies right after a guard page, in a child that names the
// case when a load before the chunk faults: a first line of every size to
// past the reach, then one that ends well past it, and lines for groups.
std::string convertedCase;

void NameTheConvertedCase(int) {
  if (::write(2, convertedCase.data(), convertedCase.size()) < 0) std::_Exit(4);
  std::_Exit(3);
}

template <class Sink>
void ExpectNoLoadBeforeTheChunk(char digit, const std::string& usual) {
  std::vector<std::pair<std::string, std::string>> cases;  // name, input
  for (std::size_t size = 0; size <= 40; ++size) {
    for (const std::string end : {"\n", "\r\n"}) {
      std::string input = std::string(size, digit) + end + std::string(40, digit) + end;
      for (int i = 0; i < 64; ++i) input += usual + end;
      cases.emplace_back(
          "first line of " + std::to_string(size) + " bytes, ended by " + Printable(end), input);
    }
  }
  ASSERT_EXIT(
      {
        RestartDeadline();
        std::signal(SIGSEGV, NameTheConvertedCase);
        std::signal(SIGBUS, NameTheConvertedCase);
        for (const auto& [name, input] : cases) {
          for (Form form : RunnableForms()) {
            convertedCase = "a load before the chunk: "s + FormName(form) + ", " + name + "\n";
            Drains drains;
            Convert<Sink>(form, input, {}, 65536, drains, true);
          }
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(ExpectLikeThePlainForm<Sink>(input, {}, 65536));
  }
}

TEST(LinesInGroups, ModeKLoadsNothingBeforeTheChunk) {
  ExpectNoLoadBeforeTheChunk<DecimalToBinarySink>('0', "-7");
}

TEST(LinesInGroups, ModeDLoadsNothingBeforeTheChunk) {
  ExpectNoLoadBeforeTheChunk<BinaryToDecimalSink>('1', "10");
}

// Each line at every place of the groups, among short usual lines after a
// first line in reach of the set's loads, against the plain form.
template <class Sink>
void ExpectEveryPlaceLikeThePlainForm(const std::vector<std::string>& lines,
                                      const std::string& usual) {
  for (const std::string& line : lines) {
    for (std::size_t place = 0; place < 16; ++place) {
      for (const std::string end : {"\n", "\r\n"}) {
        std::string input = std::string(40, '0') + end;
        // Lines after it too, for the line index, which leaves the last
        // window to the splitter's own loop.
        for (std::size_t i = 0; i < 64; ++i) {
          if (i == place) input += line + end;
          input += usual + end;
        }
        SCOPED_TRACE(Printable(line) + " as line " + std::to_string(place + 2) + ", ended by " +
                     Printable(end));
        ASSERT_NO_FATAL_FAILURE(ExpectLikeThePlainForm<Sink>(input, {}, 65536));
      }
    }
  }
}

// The limits of the signed 32-bit range and one past each, and values of 9
// and 10 digits, whose top digits a group joins to the low eight.
TEST(LinesInGroups, ModeKValuesAtTheLimitsInEveryPlace) {
  ExpectEveryPlaceLikeThePlainForm<DecimalToBinarySink>(
      {"2147483647",  "+2147483647", "     2147483647", "-2147483648", "   -2147483648",
       "2147483648",  "+2147483648", "     2147483648", "-2147483649", "   -2147483649",
       "4294967295",  "9999999999",  "-9999999999",     "99999999",    "100000000",
       "-100000000",  "999999999",   "1000000000",      "-1000000000", "123456789",
       "-987654321",  "1234567890",  "-2109876543",     "1999999999",  "2000000000",
       "02147483647", "-02147483648"},
      "12");
}

// Lines of 32 digits and more, whose bytes before the last 32 count for
// nothing, not even in the line after them; and values of 9 and 10 digits,
// whose top digits a group divides out by 10^8.
TEST(LinesInGroups, ModeDLongLinesAndLargeValuesInEveryPlace) {
  std::vector<std::string> lines;
  for (std::size_t size : {31, 32, 33, 40, 63, 64, 65, 100, 300})
    lines.insert(lines.end(), {std::string(size, '1'), "1" + std::string(size - 1, '0')});
  for (std::uint32_t value :
       {99999999u, 100000000u, 199999999u, 200000000u, 999999999u, 1000000000u, 1999999999u,
        2000000000u, 4199999999u, 4200000000u, 4294967295u, 123456789u, 3456789012u}) {
    std::string digits = std::bitset<32>(value).to_string();
    lines.insert(lines.end(), {digits, digits.substr(digits.find('1'))});
  }
  ExpectEveryPlaceLikeThePlainForm<BinaryToDecimalSink>(lines, "0");
}

TEST(SplitLines, StopsAtCtrlZ) {
  RecordingSink sink;
  LineSplit split;
  const std::string first = "1\n2";
  const std::string second = "3\x1A"s + "4\n";
  EXPECT_TRUE(SplitLines(split, first.data(), first.data() + first.size(), sink));
  EXPECT_FALSE(SplitLines(split, second.data(), second.data() + second.size(), sink));
  EndLines(split, sink);  // nothing is left to end
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"1", "23"}));
}

}  // namespace
}  // namespace binconv

namespace binconv {
namespace {

// Mode K's widest lines (34 bytes of output) against every room the buffer
// can have left where a step of groups starts: the groups may run only
// where no line of theirs needs a drain, and those lines' drains fall where
// one line at a time puts them.
TEST(LinesInGroups, ModeKDrainsWhereLineByLineDoes) {
  for (std::size_t before = 0; before < 8; ++before) {
    std::string input;
    for (std::size_t i = 0; i < before; ++i) input += "1\n";
    for (int i = 0; i < 120; ++i) input += "-1\n";
    for (std::size_t room = 200; room < 200 + 8 * 34; ++room)
      ExpectLikeThePlainForm<DecimalToBinarySink>(input, {}, LineRoom + room);
  }
}

}  // namespace
}  // namespace binconv
