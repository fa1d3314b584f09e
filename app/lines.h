// The input's line rules: a line ends at LF or CR LF, a CR not followed by LF
// is dropped, 0x1A ends the input, every other byte (NUL included) is content.
// The end-of-input test comes after each line, so an empty input is one
// empty line, and a last line needs no line end.
//
// The input arrives in chunks and a line may span any number of them. A line
// that lies whole in one chunk, with no lone CR, goes to the sink at once;
// any other goes in pieces (see LineSink). Both ways must give the same
// result; the tests feed the same input in every chunking to hold them to it.
//
// Every CR is left out of the line whichever way it goes: with LF after it
// it belongs to the line end, without it is dropped. Whether a further line
// follows an LF, though, depends on whether any byte other than 0x1A comes
// after it, a lone CR included.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/report.h"
#include "convert/kernels.h"
#include "convert/line_index.h"

namespace binconv {

// How much of a line a sink keeps for the message of a failure: no more
// than the failure report can show.
inline constexpr std::size_t LineTextLimit = ReportLimit;

// Where a line that starts at `from` ends, or the input does: the first LF or
// 0x1A in [from, to), or `to`.
inline const char* FirstLineEnd(const char* from, const char* to) {
  if (auto lf =
          static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from))))
    to = lf;
  auto stop =
      static_cast<const char*>(std::memchr(from, 0x1A, static_cast<std::size_t>(to - from)));
  return stop ? stop : to;
}

// Where the line that starts at `start` and ends at the LF at `lf` ends: a
// CR directly before the LF belongs to the line end.
BINCONV_ALWAYS_INLINE inline const char* LineEnd(const char* start, const char* lf) {
  return lf > start && lf[-1] == '\r' ? lf - 1 : lf;
}

// Whole lines that the line index found, for a sink to convert together: line
// i ends where entry at[i] says (line_index.h), from `base`, and starts past
// the line end of at[i - 1]; at[-1]'s is just before `base`. The bytes from
// `readable` on may be read.
struct StretchLines {
  const char* base;
  const std::uint16_t* at;
  std::size_t count;
  const char* readable;

  const char* Start(std::size_t i) const {
    return base + NextOffset(at[static_cast<std::ptrdiff_t>(i) - 1]);
  }
  const char* End(std::size_t i) const { return base + EndOffset(at[i]); }

  // Lines i to i + N - 1.
  template <std::size_t N>
  BINCONV_ALWAYS_INLINE LineGroup<N> Group(std::size_t i) const {
    return IndexedLines<N>(base, at + i);
  }
};

// Calls line(data, size) for each line of `stretch` from line `from` on.
template <class F>
BINCONV_ALWAYS_INLINE inline void EachLine(const StretchLines& stretch, std::size_t from, F line) {
  const char* start = stretch.Start(from);
  auto give = [&](std::size_t i) {
    const char* end = stretch.End(i);
    line(start, static_cast<std::size_t>(end - start));
    start = stretch.base + NextOffset(stretch.at[i]);
  };
  // Two lines an iteration: half the loop's own work, which measured a
  // little faster.
  std::size_t i = from;
  for (; i + 2 <= stretch.count; i += 2) {
    give(i);
    give(i + 1);
  }
  if (i < stretch.count) give(i);
}

// Gives `sink` each line of `stretch` from line `from` on, as Line.
template <class Kernels, class Sink>
BINCONV_ALWAYS_INLINE inline void GiveEachLine(Sink& sink, const StretchLines& stretch,
                                               std::size_t from) {
  EachLine(stretch, from, [&](const char* data, std::size_t size) {
    sink.template Line<Kernels>(data, size, stretch.readable);
  });
}

// What the splitter gives a sink, every call with the stretch's kernel set:
//   Line(data, size, readable)  a whole line, line end left out; the bytes
//                               from `readable` (the chunk's start) on may
//                               be read;
//   Piece(data, size)           more bytes of a line that goes in pieces;
//   End(text)                   that line is complete; text() gives its
//                               first LineTextLimit bytes, for a message.
template <class Sink, class Kernels>
concept LineSink = requires(Sink& sink, const char* data, std::size_t size, std::string (*text)()) {
  sink.template Line<Kernels>(data, size, data);
  sink.template Piece<Kernels>(data, size);
  sink.template End<Kernels>(text);
};

// A sink may also be given the lines of each stretch the line index covers, with
//   Lines(stretch)                  the lines of `stretch`, as Line would each.
template <class Sink, class Kernels>
concept StretchSink = requires(Sink& sink, const StretchLines& stretch) {
  sink.template Lines<Kernels>(stretch);
};

struct LineSplit {
  bool lineOpen = true;             // a line began before this chunk and has not ended
  bool pieced = false;              // the current line is going to the sink in pieces
  bool ended = false;               // 0x1A was met: nothing more is read
  const char* lineStart = nullptr;  // the current line's start in this chunk
  std::string spilled;              // its first bytes from earlier chunks, CRs left out
};

namespace detail {

template <class Kernels>
unsigned SpecialBytes(const char* p, std::size_t size) {
  if (size >= 16) return Kernels::SpecialBytes(p);
  char padded[16] = {};  // NUL is not special
  std::memcpy(padded, p, size);
  return Kernels::SpecialBytes(padded);
}

template <class Kernels>
BINCONV_ALWAYS_INLINE inline LineEnds FindLineEnds(const char* p, const char* end) {
  if (end - p > 64) return Kernels::FindLineEnds(p);
  // The last bytes of the chunk: what follows them is unknown, so a CR at
  // the very end is unusual.
  char padded[80] = {};
  std::memcpy(padded, p, static_cast<std::size_t>(end - p));
  return Kernels::FindLineEnds(padded);
}

// Appends the line bytes in [from, to) without CRs, up to LineTextLimit.
inline void AppendLineText(std::string& text, const char* from, const char* to) {
  for (; from < to && text.size() < LineTextLimit; ++from)
    if (*from != '\r') text.push_back(*from);
}

template <class Kernels, class Sink>
void EndPiecedLine(LineSplit& split, const char* at, Sink& sink) {
  sink.template End<Kernels>([&] {
    std::string text = split.spilled;
    AppendLineText(text, split.lineStart, at);
    return text;
  });
  split.pieced = false;
}

// One chunk split with one kernel set.
template <class Kernels, LineSink<Kernels> Sink>
struct Splitter {
  LineSplit& split;
  const char* begin;
  const char* end;
  Sink& sink;
  const char* piece = begin;  // start of the bytes not yet given to the sink

  BINCONV_ALWAYS_INLINE void GivePiece(const char* stop) {
    if (stop > piece) sink.template Piece<Kernels>(piece, static_cast<std::size_t>(stop - piece));
  }

  BINCONV_ALWAYS_INLINE void WholeLine(const char* stop) {
    sink.template Line<Kernels>(piece, static_cast<std::size_t>(stop - piece), begin);
  }

  // Ends the current line at `stop`: whole, or as its last piece.
  BINCONV_ALWAYS_INLINE void EndLine(const char* stop, const char* at) {
    if (!split.pieced) return WholeLine(stop);
    GivePiece(stop);
    EndPiecedLine<Kernels>(split, at, sink);
  }

  // The LF at `at` ends the current line, whole.
  BINCONV_ALWAYS_INLINE void WholeLineAt(const char* at) {
    WholeLine(LineEnd(piece, at));
    piece = at + 1;
  }

  // Splits at the LF, CR or 0x1A at `at`; false once 0x1A has ended the
  // input.
  BINCONV_ALWAYS_INLINE bool SplitAt(const char* at) {
    if (*at == '\n') {
      EndLine(LineEnd(piece, at), at);
      piece = split.lineStart = at + 1;
      split.lineOpen = false;
      split.spilled.clear();
    } else if (*at == '\r') {
      if (at + 1 < end && at[1] == '\n') return true;
      // A lone CR, or one whose next byte is in the next chunk: the bytes
      // before it go on as a piece and the CR itself is dropped.
      GivePiece(at);
      split.pieced = true;
      piece = at + 1;
    } else {  // 0x1A
      if (split.lineOpen || at > split.lineStart) EndLine(at, at);
      split.ended = true;
      return false;
    }
    return true;
  }

  // The window at `window` holds an unusual byte or ends a pieced line: its
  // LF, CR and 0x1A bytes taken one by one, 16 bytes at a time.
  BINCONV_ALWAYS_INLINE bool SplitUnusualWindow(const char* window) {
    const char* stop = std::min(window + 64, end);
    for (const char* sixteen = window; sixteen < stop; sixteen += 16) {
      unsigned bits = SpecialBytes<Kernels>(sixteen, static_cast<std::size_t>(stop - sixteen));
      for (; bits != 0; bits &= bits - 1)
        if (!SplitAt(sixteen + std::countr_zero(bits))) return false;
    }
    return true;
  }

  // The usual windows from `window` on, through the line index, while no
  // line goes in pieces: each of their lines ends at an LF, whole. Returns
  // the first window it leaves: an unusual one, or the chunk's last, as the
  // index reads the byte after each window.
  BINCONV_ALWAYS_INLINE const char* SplitIndexed(const char* window) {
    for (;;) {
      // A stretch starts where its first line does; one that started too far
      // back goes window by window until it ends.
      auto lead = static_cast<std::size_t>(window - piece);
      if (lead > IndexLead) return window;
      std::size_t windows = std::min(IndexWindows, static_cast<std::size_t>(end - window - 1) / 64);
      LineIndex index;
      // The byte before the window, when a CR, is the CR of a CR LF if the
      // window starts with LF. Before the chunk's start there is none: a CR
      // that ends a chunk leaves its line in pieces, which the index never
      // takes.
      IndexLines<Kernels>(window, lead, windows, window > begin && window[-1] == '\r', index);
      StretchLines stretch{piece, index.At(), index.count, begin};
      if constexpr (StretchSink<Sink, Kernels>)
        sink.template Lines<Kernels>(stretch);
      else
        GiveEachLine<Kernels>(sink, stretch, 0);
      if (index.count != 0) piece = stretch.Start(index.count);
      // Where no line ended, `piece` has not moved, and lineStart keeps its
      // place.
      split.lineStart = piece;
      split.lineOpen = split.lineOpen && index.count == 0;
      window += 64 * index.windows;
      if (index.windows < IndexWindows) return window;
    }
  }

  BINCONV_ALWAYS_INLINE bool Split() {
    split.lineStart = begin;
    for (const char* window = begin; window < end; window += 64) {
      if constexpr (IndexesLines<Kernels>)
        if (!split.pieced) window = SplitIndexed(window);
      LineEnds ends = FindLineEnds<Kernels>(window, end);
      if (ends.unusual == 0 && (ends.lf == 0 || !split.pieced)) {
        // The usual case: every line that ends here ends at an LF, whole (or
        // none ends here, in a long line).
        if (ends.lf == 0) continue;
        for (std::uint64_t lf = ends.lf; lf != 0; lf &= lf - 1)
          WholeLineAt(window + std::countr_zero(lf));
        split.lineStart = piece;
        split.lineOpen = false;
        continue;
      }
      if (!SplitUnusualWindow(window)) return false;
    }
    split.lineOpen = split.lineOpen || end > split.lineStart;
    if (split.lineOpen) {
      GivePiece(end);
      split.pieced = true;
      AppendLineText(split.spilled, split.lineStart, end);
    }
    return true;
  }
};

}  // namespace detail

// Splits one chunk of input with the kernels of `form`. Returns false once
// 0x1A has ended the input.
template <class Sink>
bool SplitLines(Form form, LineSplit& split, const char* begin, const char* end, Sink& sink) {
  return WithKernels(form, [&]<class Kernels>() {
    return detail::Splitter<Kernels, Sink>{split, begin, end, sink}.Split();
  });
}

// The same with the form runs use.
template <class Sink>
bool SplitLines(LineSplit& split, const char* begin, const char* end, Sink& sink) {
  return SplitLines(ActiveForm(), split, begin, end, sink);
}

// At the end of the input: ends the last line when one is open.
template <class Sink>
void EndLines(Form form, LineSplit& split, Sink& sink) {
  if (split.ended || !split.lineOpen) return;
  split.lineStart = nullptr;
  WithKernels(form, [&]<class Kernels>() { detail::EndPiecedLine<Kernels>(split, nullptr, sink); });
}

template <class Sink>
void EndLines(LineSplit& split, Sink& sink) {
  EndLines(ActiveForm(), split, sink);
}

}  // namespace binconv
