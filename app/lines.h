// The input's line rules: a line ends at LF or CR LF, a CR not followed by LF
// is dropped, 0x1A ends the input, every other byte (NUL included) is content.
// The end-of-input test comes after each line, so an empty input is one
// empty line, and a last line needs no line end.
//
// The input arrives in blocks and a line may span any number of them. A line
// that lies whole in one block, with no lone CR, goes to the sink at once:
//   sink.Line(data, size)   the whole line, line end left out;
//   or, where the sink has it,
//   sink.LineWith<Kernels>(data, size, from)
//                           the same, to be converted with the kernel set the
//                           block is split with (convert/kernels.h), whose
//                           vector loads may read back to `from`, the
//                           block's start;
// any other line (one that spans blocks, holds a lone CR or ends at 0x1A
// after one) goes in pieces:
//   sink.Piece(data, size)  more bytes of the current line;
//   sink.End(text)          the line is complete; text() gives its first
//                           LineTextLimit bytes, for a failure message.
// Both ways must give the same result for the same line; the tests feed the
// same input in every chunking to hold them to it.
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

#include "convert/kernels.h"

namespace binconv {

inline constexpr std::size_t LineTextLimit = 1023;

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

struct LineSplit {
  bool lineOpen = true;             // a line began before this block and has not ended
  bool pieced = false;              // the current line is going to the sink in pieces
  bool ended = false;               // 0x1A was met: nothing more is read
  const char* lineStart = nullptr;  // the current line's start in this block
  std::string spilled;              // its first bytes from earlier blocks, CRs left out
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
  // The last bytes of the block: what follows them is unknown, so a CR at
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

template <class Sink>
void EndLine(LineSplit& split, const char* at, Sink& sink) {
  sink.End([&] {
    std::string text = split.spilled;
    AppendLineText(text, split.lineStart, at);
    return text;
  });
}

// A sink that takes whole lines with a kernel set's kernels, given the
// start of the block's bytes, which those may read.
template <class Kernels, class Sink>
concept KernelSink = requires(Sink& sink, const char* p) {
  sink.template LineWith<Kernels>(p, std::size_t{0}, p);
};

template <class Kernels, class Sink>
bool SplitLinesWith(LineSplit& split, const char* begin, const char* end, Sink& sink) {
  split.lineStart = begin;
  const char* piece = begin;  // start of the bytes not yet given to the sink
  auto wholeLine = [&](const char* stop) BINCONV_ALWAYS_INLINE {
    if constexpr (KernelSink<Kernels, Sink>)
      sink.template LineWith<Kernels>(piece, static_cast<std::size_t>(stop - piece), begin);
    else
      sink.Line(piece, static_cast<std::size_t>(stop - piece));
  };
  // Ends the current line at `stop`: whole, or as its last piece.
  auto endLine = [&](const char* stop, const char* at) BINCONV_ALWAYS_INLINE {
    if (!split.pieced) {
      wholeLine(stop);
      return;
    }
    if (stop > piece) sink.Piece(piece, static_cast<std::size_t>(stop - piece));
    EndLine(split, at, sink);
    split.pieced = false;
  };
  // Takes the LF, CR or 0x1A at `at`; false once 0x1A has ended the input.
  auto special = [&](const char* at) BINCONV_ALWAYS_INLINE {
    if (*at == '\n') {
      // A CR directly before the LF is part of the line end.
      endLine(at > piece && at[-1] == '\r' ? at - 1 : at, at);
      piece = split.lineStart = at + 1;
      split.lineOpen = false;
      split.spilled.clear();
    } else if (*at == '\r') {
      if (at + 1 < end && at[1] == '\n') return true;
      // A lone CR, or one whose next byte is in the next block: the bytes
      // before it go on as a piece and the CR itself is dropped.
      if (at > piece) sink.Piece(piece, static_cast<std::size_t>(at - piece));
      split.pieced = true;
      piece = at + 1;
    } else {  // 0x1A
      if (split.lineOpen || at > split.lineStart) endLine(at, at);
      split.ended = true;
      return false;
    }
    return true;
  };
  for (const char* window = begin; window < end; window += 64) {
    LineEnds ends = FindLineEnds<Kernels>(window, end);
    if (ends.unusual == 0 && (ends.lf == 0 || !split.pieced)) {
      // The usual case: every line that ends here ends at an LF, whole (or
      // none ends here, in a long line).
      if (ends.lf == 0) continue;
      for (std::uint64_t lf = ends.lf; lf != 0; lf &= lf - 1) {
        const char* at = window + std::countr_zero(lf);
        wholeLine(at > piece && at[-1] == '\r' ? at - 1 : at);
        piece = at + 1;
      }
      split.lineStart = piece;
      split.lineOpen = false;
      continue;
    }
    const char* stop = std::min(window + 64, end);
    for (const char* block = window; block < stop; block += 16) {
      unsigned bits = SpecialBytes<Kernels>(block, static_cast<std::size_t>(stop - block));
      for (; bits != 0; bits &= bits - 1)
        if (!special(block + std::countr_zero(bits))) return false;
    }
  }
  split.lineOpen = split.lineOpen || end > split.lineStart;
  if (split.lineOpen) {
    if (end > piece) sink.Piece(piece, static_cast<std::size_t>(end - piece));
    split.pieced = true;
    AppendLineText(split.spilled, split.lineStart, end);
  }
  return true;
}

#if BINCONV_HAS_AVX2
// The AVX2 set's splitter, with everything it calls (the sink and its
// kernels) compiled into it for AVX2: an instantiation of its own, so no
// code that other CPUs run is compiled for AVX2.
template <class Sink>
BINCONV_AVX2_TARGET __attribute__((flatten)) bool SplitLinesAvx2(LineSplit& split,
                                                                 const char* begin, const char* end,
                                                                 Sink& sink) {
  return SplitLinesWith<avx2::Kernels>(split, begin, end, sink);
}
#endif

}  // namespace detail

// Splits one block of input with the kernels of `form`. Returns false once
// 0x1A has ended the input.
template <class Sink>
bool SplitLines(Form form, LineSplit& split, const char* begin, const char* end, Sink& sink) {
  switch (form) {
#if BINCONV_HAS_AVX2
    case Form::Avx2:
      return detail::SplitLinesAvx2(split, begin, end, sink);
#endif
#if BINCONV_HAS_SSE2
    case Form::Sse2:
      return detail::SplitLinesWith<sse2::Kernels>(split, begin, end, sink);
#endif
    default:
      return detail::SplitLinesWith<portable::Kernels>(split, begin, end, sink);
  }
}

// The same with the form runs use.
template <class Sink>
bool SplitLines(LineSplit& split, const char* begin, const char* end, Sink& sink) {
  return SplitLines(ActiveForm(), split, begin, end, sink);
}

// At the end of the input: ends the last line when one is open.
template <class Sink>
void EndLines(LineSplit& split, Sink& sink) {
  if (split.ended || !split.lineOpen) return;
  split.lineStart = nullptr;
  detail::EndLine(split, nullptr, sink);
  split.pieced = false;
}

}  // namespace binconv
