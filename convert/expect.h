// The assertion every layer shares: checked builds (tests, debug builds and
// BINCONV_CHECKS) test what the code relies on, release builds nothing.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace binconv {

#if defined(BINCONV_CHECKS) || !defined(NDEBUG)
inline constexpr bool CheckedBuild = true;
#else
inline constexpr bool CheckedBuild = false;
#endif

// In a checked build, ends the process at once where an invariant is broken:
// a broken one would otherwise show only as a wrong output, or a run that
// never ends.
inline void Expect(bool holds, const char* what) {
  if constexpr (CheckedBuild) {
    if (!holds) {
      std::fprintf(stderr, "binconv: broken invariant: %s\n", what);
      std::abort();
    }
  }
}

}  // namespace binconv
