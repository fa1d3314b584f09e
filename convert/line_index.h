// A line index over a stretch of text: one pass of a kernel set's
// FindLineEnds and FlattenLineEnds writes where the stretch's lines end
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

// Windows in one stretch: enough that the loop's exit, and the lines that
// a stretch's end leaves out of whole groups, are rare; few enough that the
// entries stay in the first-level cache beside the text.
inline constexpr std::size_t IndexWindows = 128;

// An entry of the index: where a line ends, as the sum of the offsets of
// its line end (its LF, or the CR of its CR LF) and of its LF, each counted
// from the byte before the stretch, so that a CR there has one. Half of it,
// rounded down, is the first; rounded up, the second. Each line's end is
// found once here, not again by each line's loop. IndexEntry gives the entry
// of a line that ends `end` bytes into the stretch.
BINCONV_ALWAYS_INLINE constexpr std::uint16_t IndexEntry(std::ptrdiff_t end, bool crLf) {
  return static_cast<std::uint16_t>(2 * (end + 1) + crLf);
}

// Where the entry's line ends, from the stretch's start. Widened out of the
// compiler's sight, which would otherwise shift the entry in 16 bits and
// widen the result: one instruction more for each line of a group.
BINCONV_ALWAYS_INLINE inline std::ptrdiff_t EndOffset(std::uint16_t entry) {
  return static_cast<std::ptrdiff_t>(Opaque<std::uint32_t>(entry) >> 1) - 1;
}

// Where the next line starts, from the stretch's start: past the LF.
BINCONV_ALWAYS_INLINE inline std::ptrdiff_t NextOffset(std::uint16_t entry) {
  return static_cast<std::ptrdiff_t>((std::size_t{entry} + 1) >> 1);
}

// The N lines whose entries from `base` are at[0] to at[N - 1], each
// starting past the line end before it, at[-1]'s for the first.
template <std::size_t N>
BINCONV_ALWAYS_INLINE inline LineGroup<N> IndexedLines(const char* base, const std::uint16_t* at) {
  LineGroup<N> lines;
  const char* start = base + NextOffset(at[-1]);
  for (std::size_t k = 0; k < N; ++k) {
    lines.ends[k] = base + EndOffset(at[k]);
    lines.sizes[k] = static_cast<std::size_t>(lines.ends[k] - start);
    start = base + NextOffset(at[k]);
  }
  return lines;
}

// How far before the windows a stretch may start, at the start of the line
// that the windows' first LF ends, for the entries to stay in 16 bits.
inline constexpr std::size_t IndexLead = 16384;
static_assert(2 * (IndexLead + 64 * IndexWindows + 1) + 1 <= 0xFFFF);

struct LineIndex {
  // An entry for a line end just before the stretch, whose next line starts
  // it, so that every line's start is past the entry before its own; then
  // the entries of the lines that end in the stretch, from At(), in order:
  // 64 a window at most, as many as a window's flatten may write.
  std::uint16_t entries[1 + IndexWindows * 64];
  std::size_t count;
  std::size_t windows;  // windows indexed: up to the first unusual one

  std::uint16_t* At() { return entries + 1; }
};

// A kernel set that builds the index: FlattenLineEnds(p, lf, crs, base,
// out) writes, for each bit i set in `lf`, the LFs of the 64 bytes at p, the
// entry of the line that the LF ends, where p is `base` bytes into the
// stretch; byte i - 1 is the CR of a CR LF when it is CR, byte -1 when bit 0
// of `crs` is set. It leaves bit 0 of `crs` set, and no other, when byte 63
// is CR: carried from window to window this way, in a mask, the CRs need
// no load of the byte and no move out of the mask registers. The entries go
// in order at `out`; it returns their end and writes no more than 64 from
// `out`, what a window may hold.
template <class Kernels>
concept IndexesLines = requires(const char* p, std::uint64_t lf, std::uint64_t& crs,
                                std::uint16_t* out) {
  { Kernels::FlattenLineEnds(p, lf, crs, 0u, out) } -> std::same_as<std::uint16_t*>;
};

// Indexes up to `windows` windows from `text`, each with the byte after it
// readable, stopping before the first that holds an unusual byte; the
// stretch starts `lead` bytes before `text`, at most IndexLead. crBefore:
// the byte before `text` is a CR.
template <IndexesLines Kernels>
BINCONV_ALWAYS_INLINE inline void IndexLines(const char* text, std::size_t lead,
                                             std::size_t windows, bool crBefore, LineIndex& index) {
  index.entries[0] = IndexEntry(-1, false);
  std::uint16_t* out = index.At();
  std::size_t window = 0;
  std::uint64_t crs = crBefore;
  for (; window < windows; ++window) {
    const char* p = text + 64 * window;
    LineEnds ends = Kernels::FindLineEnds(p);
    if (ends.unusual != 0) break;
    out = Kernels::FlattenLineEnds(p, ends.lf, crs, static_cast<std::uint32_t>(lead + 64 * window),
                                   out);
  }
  index.count = static_cast<std::size_t>(out - index.At());
  index.windows = window;
}

}  // namespace binconv
