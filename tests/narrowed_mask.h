// The calling thread's affinity mask narrowed for a test: what the program
// reads at start as its process's, and what the processes it starts inherit.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>

namespace binconv {

// The mask narrowed to the first `count` of its processors while the object
// lives.
class NarrowedMask {
 public:
  explicit NarrowedMask(int count) {
    CPU_ZERO(&all_);
    EXPECT_EQ(::sched_getaffinity(0, sizeof all_, &all_), 0);
    cpu_set_t first;
    CPU_ZERO(&first);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu)
      if (CPU_ISSET(cpu, &all_)) {
        CPU_SET(cpu, &first);
        ++kept;
      }
    EXPECT_EQ(::sched_setaffinity(0, sizeof first, &first), 0);
  }
  ~NarrowedMask() { ::sched_setaffinity(0, sizeof all_, &all_); }
  NarrowedMask(const NarrowedMask&) = delete;
  NarrowedMask& operator=(const NarrowedMask&) = delete;

  // The processors of the mask before it was narrowed.
  int Before() const { return CPU_COUNT(&all_); }

 private:
  cpu_set_t all_;
};

}  // namespace binconv
