// Cases that need POSIX facilities: links, devices, pipes, permissions.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

using std::string;

using Posix = Scratch;

// Both link names lead to the same inode, so truncating the output would wipe the input. A
// conversion in place would show too, since 10 would turn into 2.
TEST_F(Posix, SameFileThroughLinksIsLeftUnchanged) {
  const string contents = "1\r\n10\r\n";
  Write("file", contents);
  std::filesystem::create_symlink("file", Path("symlink"));
  std::filesystem::create_hard_link(Path("file"), Path("hardlink"));
  for (const char* other : {"symlink", "hardlink"}) {
    Outcome outcome = Run({"D", "file", other});
    EXPECT_EQ(outcome.status, 0) << other;
    EXPECT_EQ(outcome.errors, "") << other;
    EXPECT_EQ(Read("file"), contents) << other;
  }
}

// /dev/full opens like other devices but fails writes with ENOSPC. With one short line the error
// may come only when buffered output is flushed, and it still has to give status 1.
TEST_F(Posix, FullDeviceIsDiskFull) {
  Write("in", "5\r\n");
  Outcome outcome = Run({"K", "in", "/dev/full"});
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(IsReport(outcome.errors, "EInOutError", "Disk full."));
}

TEST_F(Posix, ClosedPipeAsOutputIsAnIoErrorNotASignal) {
  string input;
  for (int i = 0; i < 100000; ++i) input += "-1\r\n";  // far more than a pipe holds
  Write("in", input);
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0666), 0);
  // A nonblocking open for reading returns at once without a writer, and with this end open the
  // run's own open for writing need not wait.
  int reader = ::open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto run = std::async(std::launch::async, [&] { return Run({"K", "in", "pipe"}); });
  char some[100];
  pollfd ready{reader, POLLIN, 0};
  // Waits up to 10 s for the first output. Closing sooner could leave the run waiting for a reader
  // to open the pipe, rather than failing in a write.
  ASSERT_EQ(::poll(&ready, 1, 10000), 1);
  EXPECT_GT(::read(reader, some, sizeof some), 0);
  ::close(reader);
  Outcome outcome = run.get();
  // An end by SIGPIPE would not count as an exit; 32 is EPIPE on Linux.
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(IsReport(outcome.errors, "EInOutError", "I/O error 32."));
}

TEST_F(Posix, PipeInputEndsWhenItsWriterCloses) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0666), 0);
  auto run = std::async(std::launch::async, [&] { return Run({"D", "pipe", "out"}); });
  int writer = ::open(Path("pipe").c_str(), O_WRONLY);  // waits for the run to open it
  ASSERT_GE(writer, 0);
  // The cuts fall inside a number and between CR and LF, and the pauses make separate reads
  // likely. Joined, the pieces are 101 CR LF 11, so 5 and 3.
  for (const char* piece : {"1", "01\r", "\n11"}) {
    ASSERT_EQ(::write(writer, piece, std::char_traits<char>::length(piece)),
              static_cast<ssize_t>(std::char_traits<char>::length(piece)));
    ::usleep(20000);
  }
  ::close(writer);
  Outcome outcome = run.get();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(Read("out"), "5\r\n3\r\n");
}

TEST_F(Posix, OutputThatMayNotBeWrittenIsRefused) {
  Write("in", "5\r\n");
  Write("out", "kept\r\n");
  ::chmod(Path("in").c_str(), 0644);
  ::chmod(Path("out").c_str(), 0444);
  // Root passes permission checks, so under root the program runs as nobody, for whom the input
  // was made readable above.
  Outcome outcome = Run({"K", "in", "out"}, {.asNobody = ::geteuid() == 0});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(Read("out"), "kept\r\n");
}

TEST_F(Posix, PipeSharedByTwoRunsTakesAllTheirLines) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0666), 0);
  int reader = ::open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Write("in", "-1\r\n5\r\n");
  Overlap both = RunDuring({"K", "held", "pipe"}, {"K", "in", "pipe"});
  string output;
  char block[4096];
  // Both runs have ended, so read gives 0 once the pipe is drained. Their 86 bytes fit in it, so
  // neither has to wait for this late reader.
  for (ssize_t got; (got = ::read(reader, block, sizeof block)) > 0;) output.append(block, got);
  ::close(reader);
  EXPECT_TRUE(both.held);
  EXPECT_EQ(both.other.status, 0);
  EXPECT_EQ(both.holder.status, 0);
  // The second run's lines, then the holder's, which it keeps until its end.
  EXPECT_EQ(output,
            string(32, '1') + "\r\n000000000000000000000101\r\n000000000000000000000001\r\n");
}

TEST_F(Posix, FileLockedByAnotherRunIsRefused) {
  Write("in", "5\r\n");
  Write("busy", "1\r\n");
  // Another reader holds the file shared: it may not become an output.
  int holder = ::open(Path("busy").c_str(), O_RDONLY);
  // A flock lock belongs to the open file description, so this one stands against the program's
  // own; closing the descriptor releases it.
  ASSERT_EQ(::flock(holder, LOCK_SH), 0);
  EXPECT_EQ(Run({"K", "in", "busy"}).status, 0);
  EXPECT_EQ(Read("busy"), "1\r\n");
  ::close(holder);
  // Another writer holds it exclusively: it may not be read.
  holder = ::open(Path("busy").c_str(), O_WRONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_EQ(Run({"D", "busy", "out"}).status, 0);
  EXPECT_FALSE(Exists("out"));
  ::close(holder);
}

}  // namespace
}  // namespace e2e
