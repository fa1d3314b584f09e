// The workers under schedules the tests choose: the library
// tests/inject/inject.cpp, preloaded into the program, pauses for a seeded
// random time or yields before each read, pread and write. With 2, 4 and 8
// workers, on one core, on two and on all, every run ends exactly as the single
// thread does: the same output bytes, the same report and the same status.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "../narrowed_mask.h"
#include "harness.h"
#include "preloaded.h"

namespace e2e {
namespace {

using std::string;

constexpr int Block = 128 * 1024;  // the workers' blocks

// Lines of mode K whose output, 26 bytes a line, outgrows a worker's batch
// many times over within one block.
string Zeros(int bytes) { return Repeat("0\n", bytes / 2); }

// Lines of mode D of three widths, 44 bytes a round.
string LinesD(int rounds) { return Repeat("101\r\n1\n" + string(32, '1') + "\r\n", rounds); }

struct Case {
  const char* name;
  const char* mode;
  string (*input)();
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case Cases[] = {
    // 0x1A ends the input in block 2; block 3 fails at its first line, and
    // must count for nothing.
    {"CtrlZThenAFailingBlock", "K",
     [] { return Zeros(2 * Block) + "\x1A" + Zeros(Block - 2) + "\n" + "x\n" + Zeros(Block - 2); }},
    // The first failure in block order is reported, whichever block fails
    // first.
    {"TwoFailingBlocks", "K",
     [] { return Zeros(3 * Block + 600) + "1z\n" + Zeros(Block) + "2z\n" + Zeros(Block); }},
    {"JustOverTwoBlocks", "K", [] { return Zeros(2 * Block + 200); }},
    // The last line of the first block ends 5000 bytes into the second, well
    // past the KiB read after a block.
    {"LineOverABlockEdge", "K",
     [] { return Zeros(Block - 100) + string(5100, '0') + "7\n" + Zeros(2 * Block); }},
    {"DLinesOverEveryBlockEdge", "D", [] { return LinesD(10000); }},
    // A line from the first block into the fourth, and the blocks it covers
    // hold no line of their own.
    {"DLineOverSeveralBlocks", "D",
     [] { return LinesD(100) + Repeat("10", 200000) + "\r\n" + LinesD(3000); }},
};

class Schedules : public Scratch, public ::testing::WithParamInterface<Case> {
 protected:
  Outcome RunWith(const string& threads, const string& seed) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    RunOptions options{
        .environment = {
            "BINCONV_THREADS=" + threads,
            // The sanitizer's runtime wants to be first in the list.
            string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
        }};
    if (!seed.empty()) {
      options.environment.push_back("LD_PRELOAD=" BINCONV_INJECT_PATH);
      options.environment.push_back("BINCONV_INJECT_DELAY=" + seed);
    }
    return Run({GetParam().mode, "in", "out"}, options);
  }
};

TEST_P(Schedules, SameAsTheSingleThread) {
  if (const char* command = std::getenv("BINCONV_COMMAND"); command && *command)
    GTEST_SKIP() << "the library is preloaded into the program, not into BINCONV_COMMAND";
  Write("in", GetParam().input());
  const Outcome single = RunWith("1", "");
  const string expected = Read("out");
  ASSERT_GT(expected.size(), 0u);
  int seed = 0;
  for (int count : {1, 2, 0}) {
    std::optional<binconv::NarrowedMask> cores;
    if (count) cores.emplace(count);
    for (const char* threads : {"2", "4", "8"})
      for (int round = 0; round < 3; ++round) {
        const string where = string(threads) + " workers on " +
                             (count ? std::to_string(count) + " cores" : string("all")) +
                             ", seed " + std::to_string(++seed);
        Outcome run = RunWith(threads, std::to_string(seed));
        EXPECT_EQ(run.status, single.status) << where;
        EXPECT_EQ(run.errors, single.errors) << where;
        const string output = Read("out");
        EXPECT_TRUE(output == expected)
            << where << ": " << output.size() << " output bytes, not " << expected.size();
      }
  }
}

using Hire = Scratch;

// The workers hired where the address space is short: as many as fit, one
// at a time with its buffers and thread, so that more address space, or
// more workers asked for, never gives fewer. The calls the library counts
// tell them: the single loop reads with read, the workers with pread, all
// in threads it started but one. The limits go from too little for any run,
// over the threads' stacks, to where eight fit.
TEST_F(Hire, MoreMemoryOrMoreAskedNeverFewerWorkers) {
  if (string why = WhyNoAddressSpaceLimit(); !why.empty()) GTEST_SKIP() << why;
  Write("in", Repeat("5\n", 307200));
  ASSERT_EQ(Run({"K", "in", "out"}).status, 0);
  const string expected = Read("out");
  // The workers that converted under `limit`; none where the run fails.
  auto workers = [&](const char* asked, long long limit) {
    RunOptions options{
        .addressSpaceLimit = limit,
        .environment = {"BINCONV_THREADS=" + string(asked), "LD_PRELOAD=" BINCONV_INJECT_PATH,
                        "BINCONV_INJECT_COUNTS=counts"}};
    if (Run({"K", "in", "out"}, options).status != 0) return 0ul;
    EXPECT_TRUE(Read("out") == expected) << asked << " workers asked, " << limit << " bytes";
    std::map<string, unsigned long> counts = CountsIn(Path("counts"));
    return counts["read"] > 0 ? 1ul : counts["threads"] + 1;
  };
  constexpr long long MiB = 1 << 20;
  unsigned long before = 0;
  for (long long limit = 4 * MiB; limit <= 100 * MiB; limit += 3 * MiB / 2) {
    unsigned long two = workers("2", limit), eight = workers("8", limit);
    EXPECT_GE(eight, before) << limit << " bytes of address space gave fewer workers than less";
    EXPECT_GE(eight, two) << limit << " bytes: eight workers asked gave fewer than two";
    before = eight;
    if (HasFailure() || eight == 8) return;
  }
  ADD_FAILURE() << "eight workers never fitted";
}

INSTANTIATE_TEST_SUITE_P(Workers, Schedules, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return string(info.param.name); });

}  // namespace
}  // namespace e2e
