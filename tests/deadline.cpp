// The unit tests' main: GoogleTest's, with a deadline for each test (see
// deadline.h), kept by the process's alarm.
#include "deadline.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace binconv {
namespace {

// The message for the running test, made at its start, as the alarm's
// handler may write but not format.
char overdue[512];
std::size_t overdueSize = 0;

// Writes it to standard output, where GoogleTest writes its failures: a
// death test takes the standard error of the process that waits for its
// child.
void EndOverdue(int) {
  (void)!::write(1, overdue, overdueSize);
  std::_Exit(EXIT_FAILURE);
}

class Deadlines : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& test) override {
    int size = std::snprintf(overdue, sizeof overdue, "%s.%s did not end within %u s\n",
                             test.test_suite_name(), test.name(), DeadlineSeconds);
    overdueSize = std::min(static_cast<std::size_t>(std::max(size, 0)), sizeof overdue - 1);
    RestartDeadline();
  }
  void OnTestEnd(const testing::TestInfo&) override { ::alarm(0); }
};

}  // namespace

void RestartDeadline() { ::alarm(DeadlineSeconds); }

}  // namespace binconv

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  struct sigaction action = {};
  action.sa_handler = binconv::EndOverdue;
  ::sigaction(SIGALRM, &action, nullptr);
  testing::UnitTest::GetInstance()->listeners().Append(new binconv::Deadlines);
  return RUN_ALL_TESTS();
}
