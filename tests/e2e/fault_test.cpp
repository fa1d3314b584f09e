// Runs that meet faults and other runs: a file that stops growing, a reader
// that goes away, a kill, runs on the same files at the same time. Each ends
// either exact or with the report and only complete lines, or is refused, and
// no input is ever changed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

using std::string;

// The complete lines of `output` within its first `size` bytes.
string CompleteLinesWithin(const string& output, std::size_t size) {
  return output.substr(0, output.rfind('\n', size - 1) + 1);
}

const string Five = "000000000000000000000101\r\n";

// The output file stops growing at `limit` bytes (RLIMIT_FSIZE): the run
// fails on the write that meets the limit, or reports its own failure when
// that came first, and the file keeps the complete lines below the limit.
struct Filling {
  const char* name;
  const char* mode;
  string input;
  string output;  // the whole output, had the file room for it
  long long limit;
  const char* className;
  string messageLine;
};

// Names the case in test listings, instead of dumping its bytes.
void PrintTo(const Filling& f, std::ostream* out) { *out << f.name; }

class FillsUp : public Scratch, public ::testing::WithParamInterface<Filling> {};

TEST_P(FillsUp, KeepsTheCompleteLinesBelowTheLimit) {
  const Filling& f = GetParam();
  Write("in", f.input);
  Outcome outcome = Run({f.mode, "in", "out"}, {.fileSizeLimit = f.limit});
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(IsReport(outcome.errors, f.className, f.messageLine));
  EXPECT_TRUE(Read("in") == f.input) << "input changed";
  string expected = CompleteLinesWithin(f.output, static_cast<std::size_t>(f.limit));
  string output = Read("out");
  EXPECT_TRUE(output == expected) << output.size() << " bytes, expected the first "
                                  << expected.size();
}

const string TooBig = "I/O error " + std::to_string(EFBIG) + ".";
const string ManyFives = Repeat("5\r\n", 40000);  // 1,040,000 bytes of output
const string MixedD = Repeat("1\r\n1010\n" + string(32, '1') + "\r\n", 30000);
const string MixedDOutput = Repeat("1\r\n10\r\n4294967295\r\n", 30000);

INSTANTIATE_TEST_SUITE_P(
    Fault, FillsUp,
    ::testing::Values(
        Filling{"InTheFirstBlock", "K", ManyFives, Repeat(Five, 40000), 1000, "EInOutError",
                TooBig},
        Filling{"AfterSomeBlocks", "K", ManyFives, Repeat(Five, 40000), 600001, "EInOutError",
                TooBig},
        Filling{"AtTheClose", "K", ManyFives, Repeat(Five, 40000), 1039999, "EInOutError", TooBig},
        Filling{"LinesOfManyWidths", "D", MixedD, MixedDOutput, 500000, "EInOutError", TooBig},
        // The buffered lines before an invalid one do not all fit either.
        Filling{"BeforeAnInvalidLine", "K", ManyFives + "12a\r\n", Repeat(Five, 40000), 1039999,
                "EConvertError", "'12a' is not a valid integer value."}),
    [](const auto& info) { return info.param.name; });

using Fault = Scratch;

TEST_F(Fault, PipeReaderQuittingAfterAFewLines) {
  const string input = Repeat("-1\r\n", 100000);  // far more than a pipe holds
  const string line = string(32, '1') + "\r\n";
  Write("in", input);
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0666), 0);
  int reader = ::open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto run = std::async(std::launch::async, [&] { return Run({"K", "in", "pipe"}); });

  // No assertion before the close: the run would wait on the pipe for ever.
  string received;
  char block[64];
  while (received.size() < 3 * line.size()) {
    pollfd ready{reader, POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) break;
    ssize_t n = ::read(reader, block, std::min(sizeof block, 3 * line.size() - received.size()));
    if (n <= 0) break;
    received.append(block, static_cast<std::size_t>(n));
  }
  ::close(reader);

  Outcome outcome = run.get();
  EXPECT_EQ(received, line + line + line);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(IsReport(outcome.errors, "EInOutError", "I/O error " + std::to_string(EPIPE) + "."));
  EXPECT_TRUE(Read("in") == input) << "input changed";
}

TEST_F(Fault, OutputInReadOnlyFolderIsRefused) {
  Write("in", "5\r\n");
  ::chmod(Path("in").c_str(), 0644);
  std::filesystem::create_directory(Path("locked"));
  ::chmod(Path("locked").c_str(), 0555);
  Outcome outcome = Run({"K", "in", "locked/out"}, {.asNobody = ::geteuid() == 0});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_FALSE(Exists("locked/out"));
  EXPECT_EQ(Read("in"), "5\r\n");
}

TEST_F(Fault, KilledMidRunLeavesInputUnchangedAndUnlocked) {
  const string input = Repeat("5\r\n", 100000);
  Write("in", input);
  // A pipe nobody empties holds the run in its first write.
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0666), 0);
  int reader = ::open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::promise<int> started;
  auto run = std::async(std::launch::async, [&] {
    return Run({"K", "in", "pipe"}, {.started = [&](int pid) { started.set_value(pid); }});
  });
  int pid = started.get_future().get();
  pollfd ready{reader, POLLIN, 0};
  bool writing = ::poll(&ready, 1, 10000) == 1;
  ::kill(pid, SIGKILL);
  Outcome outcome = run.get();
  ::close(reader);

  EXPECT_TRUE(writing);
  EXPECT_FALSE(outcome.exited);
  EXPECT_TRUE(Read("in") == input) << "input changed";
  // The killed run's hold on the input went with it: it may now be written.
  Write("other", "5\r\n");
  EXPECT_EQ(Run({"K", "other", "in"}).status, 0);
  EXPECT_EQ(Read("in"), Five);
}

// Two runs started together on the same files, a few hundred times: each is
// refused or converts exactly what was in its input, so every file ends up
// holding one of the few contents that some order of whole runs gives, and
// never a mix or a cut of them.
class Together : public Scratch {
 protected:
  static constexpr int Rounds = 200;

  // Mode D of `contents` as a lone run gives it.
  string Decoded(const string& contents) {
    Write("lone-in", contents);
    EXPECT_EQ(Run({"D", "lone-in", "lone-out"}).status, 0);
    return Read("lone-out");
  }

  // Starts both runs at once and checks that neither failed.
  void RunBoth(const std::vector<string>& first, const std::vector<string>& second) {
    auto one = std::async(std::launch::async, [&] { return Run(first); });
    auto two = std::async(std::launch::async, [&] { return Run(second); });
    for (Outcome outcome : {one.get(), two.get()}) {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.errors, "");
    }
  }

  // The name under which `contents` is known, or what is wrong with it.
  static string NameOf(const std::map<string, string>& known, bool exists, const string& contents) {
    if (!exists) return "absent";
    for (const auto& [name, text] : known)
      if (text == contents) return name;
    return "unknown contents of " + std::to_string(contents.size()) + " bytes";
  }
};

// Mode D inputs of some size, so that the runs overlap; any bytes are valid.
const string FirstInput = Repeat("1011001110001111\r\n", 8000);
const string SecondInput = Repeat("0110\n111111111111111111111\n", 6000);

TEST_F(Together, SwappedFilesAreEachRefusedOrExact) {
  const string a = FirstInput, b = SecondInput;
  const string da = Decoded(a), db = Decoded(b);
  const std::map<string, string> known{{"A", a},
                                       {"B", b},
                                       {"D(A)", da},
                                       {"D(B)", db},
                                       {"D(D(A))", Decoded(da)},
                                       {"D(D(B))", Decoded(db)}};
  // (a, b) after: both refused, one alone, or one after the other.
  const std::set<std::pair<string, string>> possible{
      {"A", "B"}, {"A", "D(A)"}, {"D(B)", "B"}, {"D(D(A))", "D(A)"}, {"D(B)", "D(D(B))"}};
  std::map<std::pair<string, string>, int> seen;
  for (int round = 0; round < Rounds && !HasFailure(); ++round) {
    Write("a", a);
    Write("b", b);
    RunBoth({"D", "a", "b"}, {"D", "b", "a"});
    std::pair<string, string> after{NameOf(known, Exists("a"), Read("a")),
                                    NameOf(known, Exists("b"), Read("b"))};
    EXPECT_TRUE(possible.contains(after))
        << "round " << round << ": a is " << after.first << ", b is " << after.second;
    ++seen[after];
  }
  for (const auto& [after, count] : seen)
    std::cout << "(a, b) = (" << after.first << ", " << after.second << "): " << count
              << " rounds\n";
}

TEST_F(Together, ChainedRunsAreEachRefusedOrExact) {
  const string in = FirstInput, mid = SecondInput;
  const string din = Decoded(in), dmid = Decoded(mid);
  const std::map<string, string> known{
      {"IN", in}, {"MID", mid}, {"D(IN)", din}, {"D(MID)", dmid}, {"D(D(IN))", Decoded(din)}};
  // (mid, out) after: the second run refused, either run before the other,
  // or the first refused while the second reads the old middle file.
  const std::set<std::pair<string, string>> possible{
      {"D(IN)", "absent"}, {"MID", "D(MID)"}, {"D(IN)", "D(MID)"}, {"D(IN)", "D(D(IN))"}};
  std::map<std::pair<string, string>, int> seen;
  for (int round = 0; round < Rounds && !HasFailure(); ++round) {
    Write("in", in);
    Write("mid", mid);
    std::filesystem::remove(Path("out"));
    RunBoth({"D", "in", "mid"}, {"D", "mid", "out"});
    EXPECT_TRUE(Read("in") == in) << "round " << round << ": input changed";
    std::pair<string, string> after{NameOf(known, Exists("mid"), Read("mid")),
                                    NameOf(known, Exists("out"), Read("out"))};
    EXPECT_TRUE(possible.contains(after))
        << "round " << round << ": mid is " << after.first << ", out is " << after.second;
    ++seen[after];
  }
  for (const auto& [after, count] : seen)
    std::cout << "(mid, out) = (" << after.first << ", " << after.second << "): " << count
              << " rounds\n";
}

}  // namespace
}  // namespace e2e
