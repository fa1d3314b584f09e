// Cases only the Windows build has: its own command-line splitting, share
// modes between runs, system error numbers and the OEM report. Run under
// wine with its default code pages, ANSI 1252 and OEM 437.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

using std::string;

const string FiveLine = "000000000000000000000101\r\n";

class Windows : public Scratch {
 protected:
  // Runs binconv.exe with exactly `commandLine` as its Windows command line.
  Outcome RunCommandLine(const string& commandLine) const {
    Write("command-line", commandLine);
    std::vector<string> words = Command();
    string program = words.back();
    words.back() = BINCONV_LAUNCH_PATH;
    words.push_back(program);
    return RunCommand(words);
  }
};

struct CommandLine {
  const char* name;
  string commandLine;
  const char* output;  // the file that gets the converted line; none: refused
};

class SplitsCommandLine : public Windows, public ::testing::WithParamInterface<CommandLine> {};

TEST_P(SplitsCommandLine, IntoTheArgumentsItNames) {
  const CommandLine& c = GetParam();
  Write("in", "5\r\n");
  Write("in file", "5\r\n");
  std::filesystem::create_directory(Path("d"));
  Write("d/in", "5\r\n");
  Outcome outcome = RunCommandLine(c.commandLine);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  for (const string name : {"out", "out file"}) {
    if (c.output && name == c.output) {
      EXPECT_EQ(Read(name), FiveLine);
    } else {
      EXPECT_FALSE(Exists(name)) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SplitsCommandLine,
    ::testing::Values(
        CommandLine{"Plain", "binconv.exe K in out", "out"},
        CommandLine{"QuotedBlanks", "binconv.exe K \"in file\" \"out file\"", "out file"},
        CommandLine{"QuotedStretchInsideAWord", "binconv.exe K i\"n f\"ile o\"\"ut", "out"},
        CommandLine{"UnclosedQuoteRunsToTheEnd", "binconv.exe K in \"out file", "out file"},
        CommandLine{"EmptyArgumentsDisappear", "binconv.exe \"\" K \"\"\"\" in \"\" out \"\"",
                    "out"},
        CommandLine{"PairOfQuotesStartingAWordIsSkipped", "binconv.exe \"\"K in out", "out"},
        CommandLine{"ControlBytesSeparate", "binconv.exe\tK\x01in\x1F\x20out\r\n", "out"},
        // No escape: the backslash stays and the quote closes the stretch.
        CommandLine{"BackslashDoesNotEscapeAQuote", "binconv.exe K \"d\\\"in out", "out"},
        // The program name follows the same rules, so a path with a blank
        // needs its quotes, or its second half becomes an argument.
        CommandLine{"QuotedProgramPath", "\"C:\\Program Files\\binconv.exe\" K in out", "out"},
        CommandLine{"UnquotedProgramPath", "C:\\Program Files\\binconv.exe K in out", nullptr},
        CommandLine{"QuotedBlankIsNotEmpty", "binconv.exe K \" \" in out", nullptr}),
    [](const auto& info) { return info.param.name; });

// Another run holds its files while it waits on a FIFO. The test's end of the
// FIFO is closed before that run is waited for, so a failed check cannot
// leave the run, and the test, waiting for ever.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

using HeldByAnotherRun = Windows;

TEST_F(HeldByAnotherRun, InputMayBeReadButNotWritten) {
  string input;
  for (int i = 0; i < 100000; ++i) input += "1\r\n";  // far more than a pipe holds
  Write("in", input);
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0666), 0);
  Descriptor reader{::open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK)};
  ASSERT_GE(reader.fd, 0);
  auto holder = std::async(std::launch::async, [this] { return Run({"K", "in", "pipe"}); });
  // Output arriving means both files are open; the run then waits for room
  // in the full pipe.
  pollfd ready{reader.fd, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 60000), 1);

  Outcome reading = Run({"D", "in", "out"});
  EXPECT_EQ(reading.status, 0);
  EXPECT_EQ(Read("out").size(), 100000 * 3u);  // the line 1 gives 1, CR LF
  Write("other", "5\r\n");
  EXPECT_EQ(Run({"K", "other", "in"}).status, 0);
  EXPECT_TRUE(Read("in") == input) << "the held input was written";

  ::fcntl(reader.fd, F_SETFL, 0);
  string output;
  char block[65536];
  for (ssize_t got; (got = ::read(reader.fd, block, sizeof block)) > 0;) output.append(block, got);
  EXPECT_EQ(holder.get().status, 0);
  EXPECT_EQ(output.size(), 100000 * FiveLine.size());
}

TEST_F(HeldByAnotherRun, OutputMayNeitherBeWrittenNorRead) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0666), 0);
  // Opened for reading and writing, the FIFO has a writer from the start, so
  // the run's reads wait for input instead of meeting its end.
  Descriptor writer{::open(Path("pipe").c_str(), O_RDWR)};
  ASSERT_GE(writer.fd, 0);
  auto holder = std::async(std::launch::async, [this] { return Run({"D", "pipe", "held"}); });
  ASSERT_TRUE(WaitFor([&] { return Exists("held"); }));

  Write("in", "5\r\n");
  EXPECT_EQ(Run({"K", "in", "held"}).status, 0);
  // The holder would let it be read, but a binconv input bars writers, and
  // the holder is one.
  EXPECT_EQ(Run({"D", "held", "out"}).status, 0);
  EXPECT_FALSE(Exists("out"));

  ASSERT_EQ(::write(writer.fd, "101\r\n", 5), 5);
  ::close(writer.fd);
  writer.fd = -1;
  EXPECT_EQ(holder.get().status, 0);
  EXPECT_EQ(Read("held"), "5\r\n");  // the holder's output alone
}

// Ctrl-C at the console, which wine passes on from a SIGINT: the run, held
// up waiting for more input, ends as Ctrl-C ends a program, with
// STATUS_CONTROL_C_EXIT (0xC000013A, of which the system here sees the low
// byte), and its output is the whole lines written.
TEST_F(Windows, CtrlCEndsTheRunOnWholeLines) {
  ASSERT_EQ(::mkfifo(Path("held").c_str(), 0666), 0);
  Descriptor writer{::open(Path("held").c_str(), O_RDWR)};
  ASSERT_GE(writer.fd, 0);
  std::promise<int> started;
  auto run = std::async(std::launch::async, [&] {
    return Run({"K", "held", "out"}, {.started = [&](int pid) { started.set_value(pid); }});
  });
  const int pid = started.get_future().get();
  // Ten times what the output's buffer holds: several writes go out.
  const string lines = Repeat("5\r\n", 100000);
  for (std::size_t done = 0; done < lines.size();) {
    ssize_t put = ::write(writer.fd, lines.data() + done, lines.size() - done);
    ASSERT_GT(put, 0);
    done += static_cast<std::size_t>(put);
  }
  ASSERT_TRUE(WaitFor([&] { return Read("out").size() > 0; }));
  ::kill(pid, SIGINT);
  // Had the Ctrl-C not ended it, the end of the input ends it.
  if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ::close(writer.fd);
    writer.fd = -1;
  }
  Outcome outcome = run.get();
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 0x3A);
  EXPECT_EQ(outcome.errors, "");
  const string output = Read("out");
  EXPECT_TRUE(output.size() % FiveLine.size() == 0 && Repeat(FiveLine, 100000).starts_with(output))
      << output.size() << " bytes, not whole lines of the input's";
}

TEST_F(Windows, FullDiskIsIoError112) {
  Write("in", "5\r\n");
  // wine hands the device's ENOSPC on as ERROR_DISK_FULL.
  Outcome outcome = Run({"K", "in", "/dev/full"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(IsReport(outcome.errors, "EInOutError", "I/O error 112."));
}

TEST_F(Windows, ReportIsInTheOemCodePage) {
  // e acute and A umlaut: 0xE9 and 0xC4 in ANSI 1252, 0x82 and 0x8E in OEM 437.
  Outcome outcome = Convert("K", "caf\xE9\xC4\r\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(
      IsReport(outcome.errors, "EConvertError", "'caf\x82\x8E' is not a valid integer value."));
}

}  // namespace
}  // namespace e2e
