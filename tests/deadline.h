// Every unit test has a deadline: the slowest takes about a second under an
// emulator, so one still going after DeadlineSeconds is in a loop that never
// ends, and the test program ends naming it rather than wait for the test
// run's time limit. deadline.cpp, the unit tests' main, sets it at each
// test's start.
#pragma once

namespace binconv {

inline constexpr unsigned DeadlineSeconds = 10;

// Sets the current test's deadline DeadlineSeconds from now: in a death
// test's child, which does not inherit the parent's.
void RestartDeadline();

}  // namespace binconv
