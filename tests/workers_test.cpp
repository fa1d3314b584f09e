// The run with several workers against the single loop, in-process: the same
// output bytes and the same failure (class, message and raise address) for
// every input, block size and number of workers, write failures included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/failure.h"
#include "app/files.h"
#include "app/run.h"
#include "app/workers.h"
#include "printable.h"

namespace binconv {
namespace {

using namespace std::string_literals;
using enum ConversionMode;

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

int MemoryFile(const std::string& bytes) {
  int fd = ::memfd_create("binconv-test", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string Contents(int fd) {
  std::string bytes;
  char block[65536];
  for (off_t at = 0;;) {
    ssize_t got = ::pread(fd, block, sizeof block, at);
    if (got <= 0) return bytes;
    bytes.append(block, static_cast<std::size_t>(got));
    at += got;
  }
}

struct Outcome {
  std::string output;
  std::string failure;  // class, address and message; empty for a finished run

  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << outcome.output.size() << " output bytes " << Printable(outcome.output.substr(0, 200))
       << (outcome.failure.empty() ? " finished" : ", failed: " + Printable(outcome.failure));
}

// Runs `run` on a thread of its own, and ends the test program with a
// message when it has not returned within a time far longer than any run
// here takes: a deadlock fails at once, not at the test's time limit.
template <class Run>
void WithinDeadline(Run run) {
  std::packaged_task<void()> task(run);
  std::future<void> done = task.get_future();
  std::thread thread(std::move(task));
  if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
    std::fprintf(stderr, "%s: the run did not end within 30 s: a deadlock\n",
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::_Exit(EXIT_FAILURE);
  }
  thread.join();
  done.get();
}

struct Setup {
  unsigned workers = 1;
  std::size_t blockSize = RunOptions{}.blockSize;
  int output = -1;               // the output file; a new memory file when negative
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE during the run, when not negative
};

// A run as the entry point makes it, on a memory file. With more than one
// worker it goes to them whatever the input's size, so that even an empty
// input meets them.
Outcome RunOn(ConversionMode mode, const std::string& input, const Setup& setup) {
  int in = MemoryFile(input);
  int out = setup.output >= 0 ? setup.output : MemoryFile("");
  InputFile inputFile{.handle = ::dup(in)};
  RunOptions options{.workers = setup.workers, .blockSize = setup.blockSize};
  OutputFile outputFile;
  outputFile.handle = ::dup(out);
  Outcome outcome;
  rlimit saved;
  ::getrlimit(RLIMIT_FSIZE, &saved);
  if (setup.fileSizeLimit >= 0) {
    rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(setup.fileSizeLimit);
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  auto fail = [&](const Exception& failure) {
    SaveCompleteLines(outputFile);
    outcome.failure = std::string(failure.ClassName()) + " at " +
                      std::to_string(failure.Address()) + ": " + failure.Message();
    ::close(static_cast<int>(inputFile.handle));
    ::close(static_cast<int>(outputFile.handle));
  };
  WithinDeadline([&] {
    try {
      if (setup.workers > 1) {
        AllocateOutput(outputFile);
        EXPECT_TRUE(
            ConvertWithWorkers(mode, inputFile, outputFile, setup.workers, setup.blockSize));
        CloseOutput(outputFile);
        ::close(static_cast<int>(inputFile.handle));
      } else {
        Run(mode, inputFile, outputFile, options);
      }
    } catch (const Exception& failure) {
      fail(failure);
    } catch (const std::bad_alloc&) {
      fail(EOutOfMemory());
    }
  });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  outcome.output = Contents(out);
  EXPECT_TRUE(Contents(in) == input) << "input changed";
  ::close(in);
  if (setup.output < 0) ::close(out);
  return outcome;
}

// Every worker count and block size gives the single loop's outcome.
void ExpectSameForAllBlocks(ConversionMode mode, const std::string& input,
                            std::vector<std::size_t> blockSizes) {
  Outcome single = RunOn(mode, input, {});
  for (unsigned workers : {2u, 3u, 5u})
    for (std::size_t blockSize : blockSizes) {
      ASSERT_EQ(RunOn(mode, input, {.workers = workers, .blockSize = blockSize}), single)
          << (mode == DecimalToBinary ? "K " : "D ") << Printable(input.substr(0, 100)) << " ("
          << input.size() << " bytes), " << workers << " workers, blocks of " << blockSize;
    }
}

std::vector<std::size_t> Small() { return {1, 2, 3, 4, 5, 7, 8, 16}; }

// Line rules at every block edge: each input is cut in blocks of 1 to 16
// bytes, so that every line end, lone CR, 0x1A and NUL lands on a block's
// first and last byte.
TEST(Workers, LineRulesAcrossEveryBlockEdge) {
  const std::string inputs[] = {
      "",
      "5",
      "\n",
      "\x1A",
      "\x1A"
      "101\r\n",
      "1\r\n10\r\n11\r\n100\r\n101\r\n110\r\n111\r\n",
      "1\n10\n\n11\n\r\n100\r\n\n\n101",
      "1\r1\n1\r\r\n\r\r\r10\r",
      "1\n\r",
      "1\n\r\x1A",
      "1\r\n\x1A"
      "2\n",
      "12\x1A"
      "34\r\n56\r\n",
      "1\n22\n333\n4444\n55555\n666666\n7777777\n\x1A\n8\n",
      "11\n" + std::string(40, '1') + "\r" + std::string(40, '0') + "\r\n1\n",
      "1\0"
      "1\r\n\0\n"s,
      std::string(30, '\n'),
      std::string(30, '\r'),
      std::string(15, '\r') + "\n" + std::string(15, '\r'),
  };
  for (const std::string& input : inputs) {
    ExpectSameForAllBlocks(BinaryToDecimal, input, Small());
    ExpectSameForAllBlocks(DecimalToBinary, input, Small());
  }
}

// The earliest failing line decides the report and the output, whichever
// block finishes first; a slow block (a long line) comes first here.
TEST(Workers, EarliestFailingLineDecides) {
  const std::string slow = std::string(20000, '0') + "5\r\n";
  const std::string lines = Repeat("7\r\n-1\n$1F\r\n", 300);
  const std::string inputs[] = {
      slow + lines + "12a\r\n" + lines,
      slow + lines + "12a\r\n" + lines + "x\r\n" + lines,
      lines + "99999999999\r\n" + slow + "bad\r\n",
      slow + "1 2\r\n" + lines + "bad\r\n",
      lines + std::string(5000, '7') + "x\r\n" + lines,  // long, failing, its text cut
      lines + "1\r2\r" + std::string(3000, '3') + "z\n",
      lines + "\0"s + "1\r\n",
      lines + "\r\n",
  };
  for (const std::string& input : inputs)
    ExpectSameForAllBlocks(DecimalToBinary, input, {13, 64, 1000, 4096});
}

// 0x1A ends the input wherever it lies: here inside a line that started
// blocks earlier, or after lines that a later block holds.
TEST(Workers, CtrlZEndsTheInputInAnyBlock) {
  const std::string lines = Repeat("101\r\n1\n", 400);
  const std::string inputs[] = {
      lines + std::string(9000, '1') + "\x1A" + lines,
      lines + std::string(9000, '1') + "\r\n\x1A" + lines,
      lines + "\x1A" + lines + "x\r\n",
      std::string(9000, '1') + "\r" +
          "\x1A"
          "\n" +
          lines,
  };
  for (const std::string& input : inputs) {
    ExpectSameForAllBlocks(BinaryToDecimal, input, {3, 64, 1000, 4096});
    ExpectSameForAllBlocks(DecimalToBinary, input, {7, 1000});
  }
}

// A line spanning many blocks, in constant memory, at the end of the input
// or followed by more lines, and ending just at a block edge.
TEST(Workers, LinesSpanningManyBlocks) {
  const std::string longD = std::string(50000, '1') + std::string(31, '0');
  const std::string longK = std::string(50000, ' ') + "-2147483648";
  for (std::string end : {"", "\r\n", "\n5\r\n10\n", "\r"}) {
    ExpectSameForAllBlocks(BinaryToDecimal, "1\n" + longD + end, {1, 64, 4096});
    ExpectSameForAllBlocks(DecimalToBinary, longK + end + longK, {64, 4096});
  }
  // The LF that ends a long line as a block's last byte, or first byte.
  for (std::size_t blockSize : {1000, 1001, 1002}) {
    std::string input =
        "11\n" + std::string(2 * blockSize - 4, '1') + "\r\n" + Repeat("10\r\n", 1000);
    ExpectSameForAllBlocks(BinaryToDecimal, input, {blockSize});
  }
}

// More output than the workers' buffers hold, from every block: workers hand
// their output over mid-block.
TEST(Workers, OutputLargerThanTheBuffers) {
  ExpectSameForAllBlocks(DecimalToBinary, Repeat("0\n-5\r\n", 40000),
                         {64, 4096, RunOptions{}.blockSize});
  ExpectSameForAllBlocks(DecimalToBinary, Repeat("0\n-5\r\n", 40000) + "1x\r\n", {64, 4096});
}

// The output file stops growing at a limit, or refuses every byte: the
// single loop's report (an EInOutError where its buffer would have gone
// out, unless a line failed before) and only complete lines.
class WriteFailures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::signal(SIGXFSZ, SIG_IGN); }

  static Outcome RunWithLimit(const std::string& input, long long limit, unsigned workers) {
    char path[] = "/tmp/binconv-workers-XXXXXX";
    int out = ::mkstemp(path);
    EXPECT_GE(out, 0);
    ::unlink(path);
    Outcome outcome =
        RunOn(DecimalToBinary, input,
              {.workers = workers, .blockSize = 3000, .output = out, .fileSizeLimit = limit});
    ::close(out);
    return outcome;
  }
};

TEST_F(WriteFailures, FileSizeLimitAnywhere) {
  // 26 output bytes a line; the single loop's buffer goes out at every
  // 10080 lines (262080 bytes).
  const std::string fives = Repeat("5\r\n", 40000);
  const long long total = 40000 * 26;
  for (const std::string& tail : {""s, "12a\r\n"s, "12a\r\n5\r\n"s})
    for (long long limit : {0LL, 1000LL, 262079LL, 262080LL, 262081LL, 262106LL, 600001LL, 786240LL,
                            786241LL, total - 1, total}) {
      std::string input = fives + tail;
      Outcome single = RunWithLimit(input, limit, 1);
      for (unsigned workers : {2u, 4u})
        EXPECT_EQ(RunWithLimit(input, limit, workers), single)
            << "limit " << limit << ", tail " << Printable(tail) << ", " << workers << " workers";
    }
}

TEST(Workers, FullDevice) {
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  for (const std::string& input :
       {Repeat("5\r\n", 40000), Repeat("5\r\n", 5000) + "x\n", Repeat("5\r\n", 20000) + "x\n"}) {
    Outcome single = RunOn(DecimalToBinary, input, {.output = full});
    ASSERT_NE(single.failure, "");
    EXPECT_EQ(RunOn(DecimalToBinary, input, {.workers = 3, .blockSize = 1000, .output = full}),
              single);
  }
  ::close(full);
}

TEST(WorkerCount, SettingOrOneAProcessorAtMostEight) {
  struct Case {
    const char* setting;
    unsigned processors;
    unsigned workers;
  };
  const Case cases[] = {
      {nullptr, 2, 2},
      {nullptr, 0, 1},
      {nullptr, 64, 8},
      {"1", 4, 1},
      {"3", 2, 3},
      {"8", 2, 8},
      {"9", 2, 8},
      {"99999999999999999999", 2, 8},
      // Anything but a whole number from 1 up is not a setting.
      {"", 4, 4},
      {"0", 4, 4},
      {"-2", 4, 4},
      {"+2", 4, 4},
      {" 2", 4, 4},
      {"2 ", 4, 4},
      {"2x", 4, 4},
      {"two", 4, 4},
      {"0x2", 4, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WorkerCount(c.setting, c.processors), c.workers)
        << (c.setting ? c.setting : "unset") << ", " << c.processors;
}

// Pipes and small files take the single loop.
TEST(TakesWorkers, RegularFilesOfTwoBlocksOrMore) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int small = MemoryFile(std::string(1999, '1'));
  int big = MemoryFile(std::string(2000, '1'));
  EXPECT_FALSE(TakesWorkers({fds[0]}, 4, 1000));
  EXPECT_FALSE(TakesWorkers({small}, 4, 1000));
  EXPECT_TRUE(TakesWorkers({big}, 4, 1000));
  EXPECT_FALSE(TakesWorkers({big}, 1, 1000));
  for (int fd : {fds[0], fds[1], small, big}) ::close(fd);
}

}  // namespace
}  // namespace binconv
