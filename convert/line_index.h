// A line index over a stretch of text: one pass of a kernel set's
// FindLineEnds writes the offsets of the stretch's LFs into an array, and the
// loop over lines then runs over that array. Looping over each 64-byte
// window's line ends instead leaves the loop once a window, after a number of
// lines no predictor guesses; over the index it leaves once a stretch.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "convert/shared.h"
#include "convert/target.h"

namespace binconv {

// Windows in one stretch: enough that the loop's exit is rare, few enough
// that the offsets stay in the first-level cache beside the text.
inline constexpr std::size_t IndexWindows = 32;

struct LineIndex {
  // Offsets of the LFs from the stretch's start, in order; the bytes past
  // `count` are the flatten's scratch.
  std::uint32_t at[IndexWindows * 64 + 16];
  std::size_t count;
  std::size_t windows;  // windows indexed: up to the first unusual one
};

// Writes the offsets of the set bits of `bits`, plus `base`, at `out`;
// returns the end of them. Eight are written whatever the count, so that
// only a window of more than eight lines takes a further branch.
BINCONV_ALWAYS_INLINE inline std::uint32_t* FlattenBits(std::uint64_t bits, std::uint32_t base,
                                                        std::uint32_t* out) {
  auto count = static_cast<std::size_t>(std::popcount(bits));
  // The top bit set changes no lowest set bit, and spares countr_zero its
  // test for zero: a branch that the count would decide.
  for (int i = 0; i < 8; ++i, bits &= bits - 1)
    out[i] = base + static_cast<std::uint32_t>(std::countr_zero(bits | std::uint64_t{1} << 63));
  if (count > 8) [[unlikely]]
    for (std::size_t i = 8; bits != 0; ++i, bits &= bits - 1)
      out[i] = base + static_cast<std::uint32_t>(std::countr_zero(bits));
  return out + count;
}

// Indexes up to `windows` windows from `text`, each with the byte after it
// readable, stopping before the first that holds an unusual byte.
template <class Kernels>
BINCONV_ALWAYS_INLINE inline void IndexLines(const char* text, std::size_t windows,
                                             LineIndex& index) {
  std::uint32_t* out = index.at;
  std::size_t window = 0;
  for (; window < windows; ++window) {
    LineEnds ends = Kernels::FindLineEnds(text + 64 * window);
    if (ends.unusual != 0) break;
    out = FlattenBits(ends.lf, static_cast<std::uint32_t>(64 * window), out);
  }
  index.count = static_cast<std::size_t>(out - index.at);
  index.windows = window;
}

}  // namespace binconv
