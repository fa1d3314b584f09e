// A file the system cannot open for its size (EOVERFLOW where off_t is 32
// bits, EFBIG) fails the run with a report, since no fault of the user's
// stopped it; every other failure to open stays a silent refused start. The
// opens are failed by the library tests/inject/inject.cpp preloaded into the
// program: the first is the input's, the second the output's.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

using std::string;

struct FailedOpen {
  const char* name;
  const char* setting;  // BINCONV_INJECT
  string messageLine;   // of the report; none for a refused start
};

void PrintTo(const FailedOpen& f, std::ostream* out) { *out << f.setting; }

const FailedOpen FailedOpens[] = {
    {"InputOverflow", "open:1:EOVERFLOW", "I/O error " + std::to_string(EOVERFLOW) + "."},
    {"InputTooBig", "open:1:EFBIG", "I/O error " + std::to_string(EFBIG) + "."},
    {"OutputOverflow", "open:2:EOVERFLOW", "I/O error " + std::to_string(EOVERFLOW) + "."},
    {"InputUnreadable", "open:1:EIO", ""},
    {"OutputUnwritable", "open:2:EIO", ""},
};

class TooLarge : public Scratch, public ::testing::WithParamInterface<FailedOpen> {};

TEST_P(TooLarge, IsReportedWhereOtherOpenFailuresAreRefusedStarts) {
  if (const char* command = std::getenv("BINCONV_COMMAND"); command && *command)
    GTEST_SKIP() << "the library is preloaded into the program, not into BINCONV_COMMAND";
  const FailedOpen& failed = GetParam();
  const char* asan = std::getenv("ASAN_OPTIONS");
  Write("in", "101\n");
  Outcome run = Run({"D", "in", "out"},
                    {.environment = {
                         "LD_PRELOAD=" BINCONV_INJECT_PATH,
                         // The sanitizer's runtime wants to be first in the list.
                         string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
                         "BINCONV_INJECT=" + string(failed.setting),
                     }});
  if (failed.messageLine.empty()) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
  } else {
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(IsReport(run.errors, "EInOutError", failed.messageLine));
  }
  EXPECT_FALSE(Exists("out"));
  EXPECT_EQ(Read("in"), "101\n");
}

INSTANTIATE_TEST_SUITE_P(Opens, TooLarge, ::testing::ValuesIn(FailedOpens),
                         [](const auto& info) { return string(info.param.name); });

}  // namespace
}  // namespace e2e
