// Runs stopped by SIGINT, SIGTERM or SIGHUP at chosen calls: the library
// tests/inject/inject.cpp, preloaded into the program, sends the signal to
// the calling thread at the start of the Nth read, pread or close, or
// halfway through the Nth write. A stopped run's output is a prefix of the
// finished run's, empty or ending on a whole line, and the process ends by
// the signal, with no report. A stop that came during a write leaves that
// write's lines: it is finished, not cut. A worker's read may be stopped
// while another worker writes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "harness.h"
#include "preloaded.h"

namespace e2e {
namespace {

using std::string;

// Eight of the workers' 128 KiB blocks, and some 30 writes of output.
string LinesK() { return Repeat("-1\r\n7\n$1F\r\n", 90000); }

struct Input {
  const char* name;
  string (*bytes)();
};

void PrintTo(const Input& input, std::ostream* out) { *out << input.name; }

const Input Inputs[] = {
    {"Finished", LinesK},
    // The stop may come during the write of the lines before the invalid
    // one, after the failure: the stop ends the run, with no report.
    {"InvalidLineMidway", [] { return LinesK() + "12a\r\n" + LinesK(); }},
};

struct Signal {
  int number;
  const char* name;
};
const Signal Signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

bool Preloadable() {
  const char* command = std::getenv("BINCONV_COMMAND");
  return !(command && *command);
}

// Whether `run` ended by `signal` and left a prefix of `finished` that is
// empty or ends on a whole line.
::testing::AssertionResult StoppedWhole(const Outcome& run, const Signal& signal,
                                        const string& output, const string& finished) {
  if (run.exited)
    return ::testing::AssertionFailure() << "exited with status " << run.status << ", not by "
                                         << signal.name << "; report " << run.errors;
  if (run.signal != signal.number)
    return ::testing::AssertionFailure()
           << "ended by signal " << run.signal << ", not " << signal.name;
  if (!run.errors.empty()) return ::testing::AssertionFailure() << "a report: " << run.errors;
  if (!finished.starts_with(output))
    return ::testing::AssertionFailure()
           << "the " << output.size() << " bytes are not the finished run's first ones";
  if (!output.empty() && !output.ends_with("\r\n"))
    return ::testing::AssertionFailure()
           << "a cut line at the end of " << output.size() << " bytes: "
           << ::testing::PrintToString(
                  output.substr(output.size() - std::min<std::size_t>(output.size(), 12)));
  return ::testing::AssertionSuccess();
}

// An input, and the workers that convert it.
class Stops : public Scratch, public ::testing::WithParamInterface<std::tuple<Input, unsigned>> {
 protected:
  Outcome RunWith(const std::vector<string>& settings) {
    return Run({"K", "in", "out"},
               {.environment = Preloaded(std::to_string(std::get<1>(GetParam())), settings)});
  }

  // The output's bytes after each write of the last run with
  // BINCONV_INJECT_WRITES, from the first on.
  std::vector<std::size_t> WrittenAfterEach() const {
    std::ifstream file(Path("writes"));
    std::vector<std::size_t> written;
    for (std::size_t size = 0; file >> size;)
      written.push_back((written.empty() ? 0 : written.back()) + size);
    return written;
  }
};

TEST_P(Stops, LeaveWholeLinesAndEndByTheSignal) {
  if (!Preloadable())
    GTEST_SKIP() << "the library is preloaded into the program, not into BINCONV_COMMAND";
  const bool oneWorker = std::get<1>(GetParam()) == 1;
  Write("in", std::get<0>(GetParam()).bytes());
  const Outcome clean = RunWith({"BINCONV_INJECT_COUNTS=counts", "BINCONV_INJECT_WRITES=writes"});
  ASSERT_TRUE(clean.exited);
  const string finished = Read("out");
  std::map<string, unsigned long> counts = CountsIn(Path("counts"));
  const std::vector<std::size_t> written = WrittenAfterEach();
  ASSERT_GT(written.size(), 20u) << "the library was not preloaded, or the writes are few";
  ASSERT_EQ(written.back(), finished.size());

  // Before and between the writes: the reads of the first half of the run.
  // During each write. During the closes of a finished run, the output's
  // and then the input's, after which the output is complete.
  struct Point {
    string kind;
    unsigned long call;
  };
  std::vector<Point> points;
  const string reads = oneWorker ? "read" : "pread";
  for (unsigned long call = 1; call <= counts[reads] / 2; call += 3)
    points.push_back({reads, call});
  for (unsigned long call = 1; call <= written.size(); ++call) points.push_back({"write", call});
  for (unsigned long call = 1; call <= counts["close"]; ++call) points.push_back({"close", call});

  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& point = points[i];
    const Signal& signal = Signals[i % std::size(Signals)];
    const string where = point.kind + ":" + std::to_string(point.call) + ":" + signal.name;
    std::filesystem::remove(Path("counts"));
    Outcome run = RunWith({"BINCONV_INJECT_STOP=" + where, "BINCONV_INJECT_COUNTS=counts"});
    // The workers' schedule may make fewer reads than the first run's: the
    // run then finishes, and the library writes its counts at the exit.
    if (run.exited && Exists("counts") && CountsIn(Path("counts"))[point.kind] < point.call)
      continue;
    const string output = Read("out");
    EXPECT_TRUE(StoppedWhole(run, signal, output, finished)) << where;
    if (point.kind == "read" && point.call == 1) {
      EXPECT_EQ(output.size(), 0u) << where;
    } else if (point.kind == "write") {
      EXPECT_EQ(output.size(), written[point.call - 1]) << where;
    } else if (point.kind == "close") {
      EXPECT_TRUE(output == finished) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stopped, Stops,
                         ::testing::Combine(::testing::ValuesIn(Inputs),
                                            ::testing::Values(1u, 2u, 8u)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + string("_") +
                                  std::to_string(std::get<1>(info.param)) + "Workers";
                         });

using Stop = Scratch;

// A signal that the run was started ignoring, as nohup starts it ignoring
// SIGHUP, stays ignored: the run finishes.
TEST_F(Stop, IgnoredAtTheStartStaysIgnored) {
  if (!Preloadable())
    GTEST_SKIP() << "the library is preloaded into the program, not into BINCONV_COMMAND";
  Write("in", LinesK());
  ASSERT_EQ(Run({"K", "in", "finished"}).status, 0);
  for (const Signal& signal : Signals) {
    for (const char* threads : {"1", "8"}) {
      RunOptions options{
          .environment = Preloaded(threads, {string("BINCONV_INJECT_STOP=write:1:") + signal.name}),
          .ignored = signal.number};
      Outcome run = Run({"K", "in", "out"}, options);
      EXPECT_TRUE(run.exited && run.status == 0) << signal.name << ", " << threads << " workers";
      EXPECT_TRUE(Read("out") == Read("finished")) << signal.name << ", " << threads << " workers";
    }
  }
}

// An output that is not a regular file keeps the stop's default: a run held
// up by a full pipe that nobody reads still ends at once. Waiting for its
// write to finish would wait for ever.
TEST_F(Stop, EndsARunHeldUpByAFullPipe) {
  Write("in", LinesK());
  for (const Signal& signal : Signals) {
    const string pipe = string("pipe-") + signal.name;
    ASSERT_EQ(::mkfifo(Path(pipe).c_str(), 0666), 0);
    int reader = ::open(Path(pipe).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    bool writing = false, ended = false;
    auto stop = [&](int pid) {
      pollfd ready{reader, POLLIN, 0};
      writing = ::poll(&ready, 1, 10000) == 1;
      ::kill(pid, signal.number);
      // Ended, but left for the harness to collect.
      for (int wait = 0; wait < 300 && !ended; ++wait) {
        siginfo_t info{};
        ended = ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!ended) ::kill(pid, SIGKILL);
    };
    Outcome run = Run({"K", "in", pipe}, {.started = stop});
    ::close(reader);
    EXPECT_TRUE(writing) << signal.name;
    EXPECT_TRUE(ended) << signal.name << " did not end the run within 3 s";
    EXPECT_EQ(run.signal, signal.number);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace e2e
