// The workers of a run left to its default: no more than the processors it
// may run on, which the test narrows as taskset does. The library
// tests/inject/inject.cpp, preloaded into the program, counts the threads
// the run started and the calls it made.
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "../narrowed_mask.h"
#include "harness.h"

namespace e2e {
namespace {

using std::string;

class Processors : public Scratch {
 protected:
  // The workers of a default run: the single loop reads with read, the
  // workers with pread, all in threads it started but one.
  unsigned long DefaultWorkers() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    RunOptions options{
        .environment = {
            "BINCONV_THREADS=",  // empty: no setting
            "LD_PRELOAD=" BINCONV_INJECT_PATH,
            // The sanitizer's runtime wants to be first in the list.
            string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
            "BINCONV_INJECT_COUNTS=counts",
        }};
    EXPECT_EQ(Run({"K", "in", "out"}, options).status, 0);
    EXPECT_TRUE(Read("out") == expected_);
    std::ifstream file(Path("counts"));
    std::map<string, unsigned long> counts;
    string kind;
    unsigned long made = 0;
    while (file >> kind >> made) counts[kind] = made;
    EXPECT_GT(counts["read"] + counts["pread"], 0u) << "the library was not preloaded";
    return counts["read"] > 0 ? 1 : counts["threads"] + 1;
  }

  void SetUp() override {
    Scratch::SetUp();
    const int lines = 307200;  // 600 KiB, several blocks for the workers
    Write("in", Repeat("5\n", lines));
    expected_ = Repeat("000000000000000000000101\r\n", lines);
  }

 private:
  string expected_;
};

TEST_F(Processors, NoMoreWorkersThanTheMaskAllows) {
  if (const char* command = std::getenv("BINCONV_COMMAND"); command && *command)
    GTEST_SKIP() << "the library is preloaded into the program, not into BINCONV_COMMAND";
  for (int count : {1, 2}) {
    binconv::NarrowedMask narrowed(count);
    if (narrowed.Before() < count) GTEST_SKIP() << "the tests may run on " << narrowed.Before();
    EXPECT_LE(DefaultWorkers(), static_cast<unsigned long>(count)) << count << " processors";
  }
}

}  // namespace
}  // namespace e2e
