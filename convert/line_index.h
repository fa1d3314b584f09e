// A line index over a stretch of text: one pass of a kernel set's
// FindLineEnds and FlattenLineEnds writes the offsets of the stretch's LFs
// into an array, and the loop over lines then runs over that array. Looping
// over each 64-byte window's line ends instead leaves the loop once a window,
// after a number of lines no predictor guesses; over the index it leaves once
// a stretch.
//
// Only a set with a compress has FlattenLineEnds: the offsets from bit scans
// (eight written a window whatever its count, as JSON parsers do) cost more
// instructions than the mispredicted exits they save, and lost in every form.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "convert/shared.h"
#include "convert/target.h"

namespace binconv {

// Windows in one stretch: enough that the loop's exit is rare, few enough
// that the offsets stay in the first-level cache beside the text.
inline constexpr std::size_t IndexWindows = 32;

struct LineIndex {
  // Offsets of the LFs from the stretch's start, in order; a window's
  // flatten may write up to 32 more, scratch.
  std::uint16_t at[IndexWindows * 64 + 32];
  std::size_t count;
  std::size_t windows;  // windows indexed: up to the first unusual one
};

// A kernel set that builds the index: FlattenLineEnds(lf, base, out) writes
// base + i for each bit i set in `lf`, in order, at `out` and returns the end
// of them; it may write up to 32 entries more.
template <class Kernels>
concept IndexesLines = requires(std::uint64_t lf, std::uint16_t* out) {
  { Kernels::FlattenLineEnds(lf, 0u, out) } -> std::same_as<std::uint16_t*>;
};

// Indexes up to `windows` windows from `text`, each with the byte after it
// readable, stopping before the first that holds an unusual byte.
template <IndexesLines Kernels>
BINCONV_ALWAYS_INLINE inline void IndexLines(const char* text, std::size_t windows,
                                             LineIndex& index) {
  std::uint16_t* out = index.at;
  std::size_t window = 0;
  for (; window < windows; ++window) {
    LineEnds ends = Kernels::FindLineEnds(text + 64 * window);
    if (ends.unusual != 0) break;
    out = Kernels::FlattenLineEnds(ends.lf, static_cast<std::uint32_t>(64 * window), out);
  }
  index.count = static_cast<std::size_t>(out - index.at);
  index.windows = window;
}

}  // namespace binconv
