// The program with several workers (BINCONV_THREADS) against itself with one:
// the same output bytes, the same report byte for byte (its address
// included) and the same status, on inputs large enough to go to workers, and
// output to a full file, a full device, a pipe and /dev/null.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

using std::string;

// Well over two of the workers' 128 KiB blocks.
string LinesK() { return Repeat("-1\r\n7\n$1F\r\n", 40000); }
string LinesD() { return Repeat("101\r\n1\n11111111111111111111111111111111\r\n", 10000); }
string Fives() { return Repeat("5\r\n", 200000); }  // 5,200,000 bytes of output

struct Case {
  const char* name;
  const char* mode;
  string (*input)();  // made by the test that needs it, not when tests are listed
  long long fileSizeLimit = -1;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Threads : public Scratch {
 protected:
  Outcome RunWith(const string& threads, const string& mode, const string& output,
                  RunOptions options = {}) {
    options.environment = {"BINCONV_THREADS=" + threads};
    return Run({mode, "in", output}, options);
  }
};

class Workers : public Threads, public ::testing::WithParamInterface<Case> {};

TEST_P(Workers, SameAsOne) {
  const Case& c = GetParam();
  Write("in", c.input());
  Outcome one = RunWith("1", c.mode, "out", {.fileSizeLimit = c.fileSizeLimit});
  const string expected = Read("out");
  for (const char* threads : {"2", "4"}) {
    Outcome many = RunWith(threads, c.mode, "out", {.fileSizeLimit = c.fileSizeLimit});
    EXPECT_EQ(many.status, one.status) << threads << " workers";
    EXPECT_EQ(many.errors, one.errors) << threads << " workers";
    EXPECT_TRUE(Read("out") == expected) << threads << " workers: output differs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Run, Workers,
    ::testing::Values(
        Case{"Finished", "K", LinesK},
        Case{"InvalidLineLate", "K", [] { return LinesK() + "12a\r\n" + LinesK(); }},
        // The first block holds a long line and is done last.
        Case{"InvalidLineLateAfterASlowBlock", "K",
             [] { return string(2 << 20, '0') + "5\r\n" + LinesK() + "bad\r\n" + LinesK(); }},
        Case{"TwoInvalidLinesTheFirstInASlowBlock", "K",
             [] {
               return LinesK() + string(1 << 20, '7') + "x\r\n" + LinesK() + "y\r\n" + LinesK();
             }},
        Case{"CtrlZInsideALongLine", "D",
             [] { return LinesD() + string(1 << 20, '1') + "\x1A" + LinesD(); }},
        Case{"CtrlZLate", "D", [] { return LinesD() + "\x1A" + LinesD(); }},
        Case{"LineOverManyBlocks", "D",
             [] { return "1\n" + Repeat("10", 3 << 20) + "\r\n" + LinesD(); }},
        Case{"LongLastLine", "K", [] { return LinesK() + string(3 << 20, ' ') + "12345"; }},
        Case{"FileSizeLimitMidway", "K", Fives, 3000001},
        Case{"FileSizeLimitAtTheClose", "K", Fives, 5199999},
        Case{"FileSizeLimitBeforeAnInvalidLine", "K", [] { return Fives() + "12a\r\n"; }, 5199999},
        Case{"EmptyInput", "K", [] { return string(); }}),
    [](const auto& info) { return info.param.name; });

// The output file stops growing at a limit (RLIMIT_FSIZE) while an invalid
// line waits in the input: whichever failure comes first in the single
// loop's order is reported, by every number of workers, with its output.
struct WriteFault {
  const char* name;
  int linesBefore;  // valid lines before the invalid one
  long long limit;
  const char* className;
  string messageLine;
};

void PrintTo(const WriteFault& w, std::ostream* out) { *out << w.name; }

class WriteFails : public Threads, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFails, AtTheSamePointWhateverTheWorkers) {
  const WriteFault& w = GetParam();
  Write("in", Repeat("5\r\n", w.linesBefore) + "12a\r\n" + Repeat("5\r\n", 100000));
  const Outcome one = RunWith("1", "K", "out", {.fileSizeLimit = w.limit});
  const string expected = Read("out");
  EXPECT_EQ(one.status, 1);
  EXPECT_TRUE(IsReport(one.errors, w.className, w.messageLine));
  for (const char* threads : {"2", "4", "8"}) {
    Outcome many = RunWith(threads, "K", "out", {.fileSizeLimit = w.limit});
    EXPECT_EQ(many.status, one.status) << threads << " workers";
    EXPECT_EQ(many.errors, one.errors) << threads << " workers";
    const string output = Read("out");
    EXPECT_TRUE(output == expected)
        << threads << " workers: " << output.size() << " output bytes, not " << expected.size();
  }
}

// A worker's batch holds 512 KiB of output, about 20,000 of these lines.
const string TooBig = "I/O error " + std::to_string(EFBIG) + ".";
INSTANTIATE_TEST_SUITE_P(
    Run, WriteFails,
    ::testing::Values(WriteFault{"InvalidLineInTheFailingWritesBatch", 15000, 100000, "EInOutError",
                                 TooBig},
                      WriteFault{"InvalidLineInALaterBatch", 30000, 100000, "EInOutError", TooBig},
                      WriteFault{"InvalidLineInALaterBlock", 60000, 100000, "EInOutError", TooBig},
                      WriteFault{"InvalidLineBeforeTheLimit", 15000, 500000, "EConvertError",
                                 "'12a' is not a valid integer value."}),
    [](const auto& info) { return info.param.name; });

using WorkersOutput = Workers;

TEST_F(WorkersOutput, FullDevice) {
  Write("in", Fives() + "12a\r\n");
  Outcome one = RunWith("1", "K", "/dev/full");
  Outcome many = RunWith("3", "K", "/dev/full");
  EXPECT_EQ(one.status, 1);
  EXPECT_TRUE(IsReport(one.errors, "EInOutError", "Disk full."));
  EXPECT_EQ(many.status, one.status);
  EXPECT_EQ(many.errors, one.errors);
}

TEST_F(WorkersOutput, DevNull) {
  for (const auto& [mode, input] : {std::pair{"K", LinesK()}, std::pair{"D", LinesD()}}) {
    Write("in", input);
    Outcome outcome = RunWith("3", mode, "/dev/null");
    EXPECT_EQ(outcome.status, 0) << mode;
    EXPECT_EQ(outcome.errors, "") << mode;
  }
}

TEST_F(WorkersOutput, PipeGetsEveryLineInOrder) {
  Write("in", LinesK());
  ASSERT_EQ(RunWith("1", "K", "out").status, 0);
  const string expected = Read("out");
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0666), 0);
  int reader = ::open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto run = std::async(std::launch::async, [&] { return RunWith("3", "K", "pipe"); });

  // No assertion before the close: the run would wait on the pipe for ever.
  string received;
  char block[65536];
  bool opened = false;  // the run has the pipe open: an empty read is its end
  while (received.size() < expected.size() + 1) {
    pollfd ready{reader, POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) break;
    ssize_t n = ::read(reader, block, sizeof block);
    if (n < 0) break;
    if (n == 0 && opened) break;
    if (n == 0) {
      ::usleep(1000);
      continue;
    }
    opened = true;
    received.append(block, static_cast<std::size_t>(n));
  }
  ::close(reader);

  Outcome outcome = run.get();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_TRUE(received == expected) << received.size() << " bytes, expected " << expected.size();
}

using WorkersMemory = Workers;

constexpr long long MiB = 1 << 20;

// Where one thread has just enough address space for a run, the workers have
// too: those that cannot get their buffers or a thread leave the work to the
// others, down to the single loop. The limits go up in small steps over the
// buffers, then in larger ones over the threads' stacks (8 MiB each), to
// where every worker fits, so that each allocation of theirs fails at one of
// them.
TEST_F(WorkersMemory, EnoughForOneThreadIsEnoughForTheWorkers) {
  if (std::string why = WhyNoAddressSpaceLimit(); !why.empty()) GTEST_SKIP() << why;
  Write("in", Repeat("5\n", 307200));
  ASSERT_EQ(RunWith("1", "K", "out").status, 0);
  const string expected = Read("out");
  auto converts = [&](const char* threads, long long limit) {
    return RunWith(threads, "K", "out", {.addressSpaceLimit = limit}).status == 0 &&
           Read("out") == expected;
  };
  // The least limit at which one thread converts the input, to 256 KiB.
  long long enough = 1024 * MiB, tooLittle = 0;
  ASSERT_TRUE(converts("1", enough));
  while (enough - tooLittle > MiB / 4) {
    long long middle = (tooLittle + enough) / 2;
    (converts("1", middle) ? enough : tooLittle) = middle;
  }

  for (int workers : {2, 8}) {
    const string threads = std::to_string(workers);
    for (long long more = 0; more <= workers * 10 * MiB;
         more += more < 16 * MiB ? MiB / 2 : 2 * MiB) {
      if (converts(threads.c_str(), enough + more)) continue;
      Outcome run = RunWith(threads, "K", "out", {.addressSpaceLimit = enough + more});
      ADD_FAILURE() << workers << " workers with " << enough + more << " bytes of address space, "
                    << more << " more than one thread needs: status " << run.status << ", "
                    << Read("out").size() << " output bytes, report " << run.errors;
      break;  // the limits above it likely fail the same way
    }
  }
}

}  // namespace
}  // namespace e2e
