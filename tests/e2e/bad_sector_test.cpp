// A bad sector in the input: one byte that every read covering it fails on,
// made by the library tests/inject/inject.cpp preloaded into the program.
// The input is read in the same spans whatever the number of workers: each
// 128 KiB block as its first KiB (its head) and then the rest, and no read
// crosses from one span into the next. So with 1, 2, 4 and 8 workers a run
// keeps exactly the lines that end before the span holding the bad byte and
// reports I/O error 5, or, when 0x1A ends the input before that span,
// finishes as though the byte were good.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

using std::string;

constexpr std::size_t Block = 128 * 1024;
constexpr std::size_t Head = 1024;

// Where the span of the input that holds `offset` starts.
std::size_t SpanStart(std::size_t offset) {
  std::size_t block = offset / Block * Block;
  return offset - block < Head ? block : block + Head;
}

// The first `count` lines of `output`.
string FirstLines(const string& output, std::size_t count) {
  std::size_t end = 0;
  for (; count > 0; --count) end = output.find('\n', end) + 1;
  return output.substr(0, end);
}

// Lines of 11 bytes: one of them runs over each block edge.
string LinesK() { return Repeat("-1\r\n7\n$1F\r\n", 50000); }
string Fives() { return Repeat("5\n", 307200); }
string CtrlZ() { return Repeat("5\n", 51200) + "\x1A" + Repeat("7\n", 256000); }
// 0x1A the last byte of the first block.
string CtrlZEndingABlock() { return Repeat("5\n", 65535) + "5\x1A" + Repeat("7\n", 200000); }
// The second line runs from the first block into the head of the fourth,
// where its LF is byte 393603.
string LongLineD() {
  return "1\n" + Repeat("10", 196800) + "\r\n" +
         Repeat("101\r\n1\n" + string(32, '1') + "\r\n", 5000);
}

struct BadByte {
  const char* name;
  const char* mode;
  string (*input)();
  std::size_t offset;
};

void PrintTo(const BadByte& b, std::ostream* out) { *out << b.name << " at " << b.offset; }

class BadSector : public Scratch, public ::testing::WithParamInterface<BadByte> {
 protected:
  Outcome RunWith(const string& threads, const std::vector<string>& settings = {}) const {
    RunOptions options{.environment = settings};
    options.environment.push_back("BINCONV_THREADS=" + threads);
    return Run({GetParam().mode, "in", "out"}, options);
  }

  Outcome RunOnBadByte(const string& threads) const {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return RunWith(threads,
                   {
                       "LD_PRELOAD=" BINCONV_INJECT_PATH,
                       // The sanitizer's runtime wants to be first in the list.
                       string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
                       "BINCONV_INJECT_BAD=" + std::to_string(GetParam().offset),
                   });
  }
};

TEST_P(BadSector, KeepsTheLinesBeforeItsSpanWhateverTheWorkers) {
  if (const char* command = std::getenv("BINCONV_COMMAND"); command && *command)
    GTEST_SKIP() << "the library is preloaded into the program, not into BINCONV_COMMAND";
  const BadByte& bad = GetParam();
  const string input = bad.input();
  ASSERT_LT(bad.offset, input.size());
  Write("in", input);
  ASSERT_EQ(RunWith("1").status, 0);
  const string clean = Read("out");

  const string before = input.substr(0, SpanStart(bad.offset));
  const bool ended = before.find('\x1A') != string::npos;
  const string expected =
      ended ? clean : FirstLines(clean, static_cast<std::size_t>(std::ranges::count(before, '\n')));
  Outcome single;
  for (const char* threads : {"1", "2", "4", "8"}) {
    const Outcome run = RunOnBadByte(threads);
    const string where = "BINCONV_THREADS=" + string(threads);
    if (*threads == '1') single = run;
    const string output = Read("out");
    EXPECT_TRUE(output == expected)
        << where << ": " << output.size() << " output bytes, not " << expected.size();
    EXPECT_EQ(run.status, ended ? 0 : 1) << where;
    if (ended)
      EXPECT_EQ(run.errors, "") << where;
    else
      EXPECT_TRUE(IsReport(run.errors, "EInOutError", "I/O error 5.")) << where;
    EXPECT_EQ(run.errors, single.errors) << where;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, BadSector,
    ::testing::Values(BadByte{"FirstByte", "K", LinesK, 0},
                      BadByte{"LastByteOfTheFirstHead", "K", LinesK, 1023},
                      BadByte{"FirstByteAfterTheFirstHead", "K", LinesK, 1024},
                      BadByte{"InTheFirstBlock", "K", LinesK, 70000},
                      BadByte{"LastByteBeforeABlockEdge", "K", LinesK, Block - 1},
                      BadByte{"AtABlockEdge", "K", LinesK, Block},
                      // In the line that runs on from the first block into the head.
                      BadByte{"OnePastABlockEdge", "K", LinesK, Block + 1},
                      BadByte{"InAHeadPastTheLineRunningIntoIt", "K", LinesK, Block + 600},
                      BadByte{"FirstByteAfterAHead", "K", LinesK, Block + Head},
                      BadByte{"AfterTheFirstBlock", "K", LinesK, 300000},
                      BadByte{"InTheRestOfTheFourthBlock", "K", Fives, 409600},
                      BadByte{"InTheLastBlock", "K", Fives, 600000},
                      // The span with the bad byte holds the 0x1A too: it is needed.
                      BadByte{"JustPastACtrlZ", "K", CtrlZ, 102401},
                      BadByte{"ABlockPastACtrlZ", "K", CtrlZ, 204800},
                      BadByte{"TwoBlocksPastACtrlZ", "K", CtrlZ, 102400 + 2 * Block},
                      BadByte{"JustPastACtrlZEndingABlock", "K", CtrlZEndingABlock, Block},
                      BadByte{"DInTheFirstHead", "D", LongLineD, 500},
                      BadByte{"DInALineOverSeveralBlocks", "D", LongLineD, 300000},
                      BadByte{"DInTheHeadWhereALineOverSeveralBlocksEnds", "D", LongLineD, 393300},
                      BadByte{"DPastItsLineEndInThatHead", "D", LongLineD, 394000},
                      BadByte{"DFirstByteAfterThatHead", "D", LongLineD, 3 * Block + Head},
                      BadByte{"DInTheLastBlock", "D", LongLineD, 550000}),
    [](const auto& info) { return string(info.param.name); });

}  // namespace
}  // namespace e2e
