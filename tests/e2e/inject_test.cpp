// Every read, pread, write and close of a run made to fail, or to come back
// short, in turn, by the library tests/inject/inject.cpp preloaded into the
// program. Each run ends either exactly as the run without the failure did,
// or with complete lines and one report, and the input is never changed.
// Interrupted and short calls are retried, so they change nothing at all.
// The same library also shows where a run's writes fall, which must not
// depend on the number of workers, how many reads the workers' claims take,
// and places the workers' buffers off the large pages' boundaries.
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "preloaded.h"

namespace e2e {
namespace {

using std::string;

struct Input {
  const char* name;
  const char* mode;
  string (*bytes)();
};

// A few blocks of the workers (128 KiB each): enough calls of every kind, few
// enough runs.
string LinesK() { return Repeat("-1\r\n7\n$1F\r\n", 25000); }
string LinesD() { return Repeat("101\r\n1\n11111111111111111111111111111111\r\n", 10000); }

const Input Inputs[] = {
    {"K", "K", LinesK},
    // A line over three blocks, which one worker reads on to its end.
    {"DLongLine", "D", [] { return "1\n" + Repeat("10", 150000) + "\r\n" + LinesD(); }},
    {"KInvalidLineMidway", "K", [] { return LinesK() + "12a\r\n" + LinesK(); }},
};

// The calls a run makes, and what each is made to do.
struct Kind {
  const char* name;
  std::vector<string> effects;
};

const Kind Kinds[] = {
    {"read", {"EIO", "EINTR", "short"}},
    {"pread", {"EIO", "EINTR", "short"}},
    {"write", {"ENOSPC", "EINTR", "short"}},
    {"close", {"EIO", "EINTR"}},
};

const std::map<string, string> MessageLines = {{"EIO", "I/O error 5."}, {"ENOSPC", "Disk full."}};

struct Case {
  Input input;
  const char* threads;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.input.name << " " << c.threads; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Input& input : Inputs)
    for (const char* threads : {"1", "4"}) cases.push_back({input, threads});
  return cases;
}

// The output of a run and how it ended.
struct Result {
  Outcome outcome;
  string output;
};

// Whether `got` is what a run may end with when one call of it failed with
// `effect` or came back short.
::testing::AssertionResult Acceptable(const Result& got, const Result& clean, const string& effect,
                                      bool oneWorker) {
  const Outcome& run = got.outcome;
  if (!run.exited) return ::testing::AssertionFailure() << "ended by a signal, or hung";
  const bool failed = MessageLines.contains(effect);
  const bool same = run.status == clean.outcome.status && run.errors == clean.outcome.errors &&
                    got.output == clean.output;
  // A worker's read past the end of the input is one that no line needs, and
  // its failure goes unnoticed; with one worker every call counts.
  if (same && !(failed && oneWorker)) return ::testing::AssertionSuccess();
  if (same) return ::testing::AssertionFailure() << "the " << effect << " went unnoticed";
  if (!failed)
    return ::testing::AssertionFailure() << "not the run without the " << effect << ": status "
                                         << run.status << ", report " << run.errors;
  if (run.status != 1) return ::testing::AssertionFailure() << "status " << run.status;
  if (!clean.output.starts_with(got.output) ||
      !(got.output.empty() || got.output.ends_with("\r\n")))
    return ::testing::AssertionFailure()
           << "the output is not complete lines of the run without it";
  // The report of the failure the run was heading for, when a write after it
  // failed, or the injected one's.
  if (run.errors == clean.outcome.errors) return ::testing::AssertionSuccess();
  return IsReport(run.errors, "EInOutError", MessageLines.at(effect));
}

class Inject : public Scratch, public ::testing::WithParamInterface<Case> {
 protected:
  // Runs the case's conversion with the library and `setting`; a run still
  // going after a minute is killed.
  Result RunWith(const string& setting) {
    RunOptions options{.environment = Preloaded(GetParam().threads, {setting})};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog;
    options.started = [&](int child) {
      watchdog = std::thread([&, child] {
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, std::chrono::minutes(1), [&] { return done; }))
          ::kill(child, SIGKILL);
      });
    };
    Result result{Run({GetParam().input.mode, "in", "out"}, options), ""};
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    ended.notify_one();
    if (watchdog.joinable()) watchdog.join();
    result.output = Read("out");
    return result;
  }
};

TEST_P(Inject, EveryCallOfEachKind) {
  if (const char* command = std::getenv("BINCONV_COMMAND"); command && *command)
    GTEST_SKIP() << "the library is preloaded into the program, not into BINCONV_COMMAND";
  const string input = GetParam().input.bytes();
  const bool oneWorker = string(GetParam().threads) == "1";
  Write("in", input);
  const Result clean = RunWith("BINCONV_INJECT_COUNTS=counts");
  std::map<string, unsigned long> counts = CountsIn(Path("counts"));
  ASSERT_GT(counts[oneWorker ? "read" : "pread"], 0u) << "the library was not preloaded";

  for (const Kind& kind : Kinds) {
    for (unsigned long call = 1; call <= counts[kind.name]; ++call) {
      for (const string& effect : kind.effects) {
        string setting = string(kind.name) + ":" + std::to_string(call) + ":" + effect;
        Result got = RunWith("BINCONV_INJECT=" + setting);
        EXPECT_TRUE(Acceptable(got, clean, effect, oneWorker)) << setting;
        EXPECT_TRUE(Read("in") == input) << setting << ": input changed";
      }
    }
  }
}

// The lines of a failed write are lost, and only they: the report does not
// write them again. With the first write failed, no line is left.
TEST_P(Inject, FailedWriteIsNotWrittenAgain) {
  if (const char* command = std::getenv("BINCONV_COMMAND"); command && *command)
    GTEST_SKIP() << "the library is preloaded into the program, not into BINCONV_COMMAND";
  Write("in", GetParam().input.bytes());
  const Result got = RunWith("BINCONV_INJECT=write:1:ENOSPC");
  EXPECT_EQ(got.outcome.status, 1);
  EXPECT_TRUE(IsReport(got.outcome.errors, "EInOutError", "Disk full."));
  EXPECT_EQ(got.output.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Calls, Inject, ::testing::ValuesIn(Cases()), [](const auto& info) {
  return info.param.input.name + string(*info.param.threads == '1' ? "_OneWorker" : "_FourWorkers");
});

// Where the output goes out does not depend on the workers: the writes of
// one thread are those of four, which cut their lines' output where one
// thread would. Mode D lines of ten digits, whose output a thread may
// convert in groups, after a few short lines that shift where the buffer
// drains among them.
class WritePoints : public Scratch {
 protected:
  // The sizes of the writes of a run with `threads`, one a line.
  string Writes(const string& threads) {
    Outcome run = Run({"D", "in", "out"},
                      {.environment = Preloaded(threads, {"BINCONV_INJECT_WRITES=writes"})});
    EXPECT_TRUE(run.exited && run.status == 0) << run.errors;
    return Read("writes");
  }
};

TEST_F(WritePoints, OneThreadWritesWhereFourWorkersDo) {
  if (const char* command = std::getenv("BINCONV_COMMAND"); command && *command)
    GTEST_SKIP() << "the library is preloaded into the program, not into BINCONV_COMMAND";
  for (int shortLines = 0; shortLines <= 8; ++shortLines) {
    Write("in", Repeat("1\n", shortLines) + Repeat(string(32, '1') + "\n", 30000));
    string writes = Writes("1");
    EXPECT_GT(std::count(writes.begin(), writes.end(), '\n'), 1) << writes;
    EXPECT_EQ(writes, Writes("4")) << shortLines << " short lines first";
    if (HasFailure()) return;  // a run that hangs costs the deadline once, not each round
  }
}

// Workers claim runs of up to 16 blocks, the longer the shorter their
// output: mode D lines of 100 bytes give 12 bytes a line, 16 KiB a block, and
// claims of 16 blocks. A worker reads each block as its head and its rest,
// and for its claim's last line the head of the block after it, which it
// keeps: it reads the next block of its claim only once, but a block whose
// head another worker read, twice. So claims of 16 blocks take a little
// over two reads a block; claims of one, taken by four workers in turn,
// near three.
using Claims = Scratch;

TEST_F(Claims, OfSixteenBlocksReadEachBlockOnce) {
  if (const char* command = std::getenv("BINCONV_COMMAND"); command && *command)
    GTEST_SKIP() << "the library is preloaded into the program, not into BINCONV_COMMAND";
  constexpr unsigned long Blocks = 320;
  Write("in", Repeat(string(99, '1') + "\n", Blocks * 128 * 1024 / 100));
  Outcome run =
      Run({"D", "in", "out"}, {.environment = Preloaded("4", {"BINCONV_INJECT_COUNTS=counts"})});
  ASSERT_TRUE(run.exited && run.status == 0) << run.errors;
  std::map<string, unsigned long> counts = CountsIn(Path("counts"));
  ASSERT_EQ(counts["threads"], 3u) << "not four workers";
  EXPECT_LE(counts["pread"], 2 * Blocks + Blocks / 8);
}

// Where the system does not start a large mapping on a large page's
// boundary, the workers' buffers still lie within what was mapped, and the
// pages around them go back whole and alone: the library places each large
// mapping so, and ends a run that unmaps past one.
using Placement = Scratch;

TEST_F(Placement, BuffersOnMappingsOffTheLargePages) {
  if (const char* command = std::getenv("BINCONV_COMMAND"); command && *command)
    GTEST_SKIP() << "the library is preloaded into the program, not into BINCONV_COMMAND";
  Write("in", LinesD());
  ASSERT_EQ(Run({"D", "in", "out"}).status, 0);
  const string expected = Read("out");
  for (const char* threads : {"2", "8"})
    for (const char* offset : {"4096", "1048576", "2093056"}) {
      std::vector<string> settings = Preloaded(threads, {"BINCONV_INJECT_COUNTS=counts"});
      settings.push_back(string("BINCONV_INJECT_PLACE=") + offset);
      Outcome run = Run({"D", "in", "out"}, {.environment = settings});
      const string where = string(threads) + " workers, mappings " + offset + " bytes past";
      EXPECT_TRUE(run.exited && run.status == 0) << where << ": " << run.errors;
      EXPECT_TRUE(Read("out") == expected) << where;
      EXPECT_GT(CountsIn(Path("counts"))["placed"], 0u) << where;
    }
}

}  // namespace
}  // namespace e2e
