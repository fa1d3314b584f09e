// The input's line rules: a line ends at LF or CR LF, a CR not followed by LF
// is dropped, 0x1A ends the input, every other byte (NUL included) is content.
// The end-of-input test comes after each line, so an empty input is one
// empty line, and a last line needs no line end.
//
// The input arrives in blocks and a line may span any number of them. A line
// that lies whole in one block, with no lone CR, goes to the sink at once:
//   sink.Line(data, size)   the whole line, line end left out;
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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "convert/bytes.h"
#include "convert/target.h"

namespace binconv {

inline constexpr std::size_t LineTextLimit = 1023;

struct LineSplit {
  bool lineOpen = true;             // a line began before this block and has not ended
  bool pieced = false;              // the current line is going to the sink in pieces
  bool ended = false;               // 0x1A was met: nothing more is read
  const char* lineStart = nullptr;  // the current line's start in this block
  std::string spilled;              // its first bytes from earlier blocks, CRs left out
};

// The line scan: bit i is set when byte i of the 16 at `p` is LF, CR or
// 0x1A. A plain form and an SSE2 form side by side (see convert/target.h).
namespace portable {

inline unsigned SpecialBytesOf8(const char* p) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  std::uint64_t word = LoadLittle64(p);
  std::uint64_t hits = ZeroBytes(word ^ ('\n' * ones)) | ZeroBytes(word ^ ('\r' * ones)) |
                       ZeroBytes(word ^ (0x1A * ones));
  // Gathers the eight flags so that the first byte lands on bit 0.
  return static_cast<unsigned>(((hits >> 7) * 0x0102040810204080ull) >> 56);
}

inline unsigned SpecialBytes(const char* p) {
  return SpecialBytesOf8(p) | SpecialBytesOf8(p + 8) << 8;
}

}  // namespace portable

#if BINCONV_HAS_SSE2
namespace sse2 {

inline unsigned SpecialBytes(const char* p) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                           _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))),
                              _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x1A)));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

}  // namespace sse2
#endif

namespace detail {

inline unsigned SpecialBytes(const char* p) {
#if BINCONV_USE_SSE2
  return sse2::SpecialBytes(p);
#else
  return portable::SpecialBytes(p);
#endif
}

inline unsigned SpecialBytes(const char* p, std::size_t size) {
  if (size >= 16) return SpecialBytes(p);
  char padded[16] = {};  // NUL is not special
  std::memcpy(padded, p, size);
  return SpecialBytes(padded);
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

}  // namespace detail

// Splits one block of input. Returns false once 0x1A has ended the input.
template <class Sink>
bool SplitLines(LineSplit& split, const char* begin, const char* end, Sink& sink) {
  split.lineStart = begin;
  const char* piece = begin;  // start of the bytes not yet given to the sink
  // Ends the current line at `stop`: whole, or as its last piece.
  auto endLine = [&](const char* stop, const char* at) BINCONV_ALWAYS_INLINE {
    if (!split.pieced) {
      sink.Line(piece, static_cast<std::size_t>(stop - piece));
      return;
    }
    if (stop > piece) sink.Piece(piece, static_cast<std::size_t>(stop - piece));
    detail::EndLine(split, at, sink);
    split.pieced = false;
  };
  for (const char* block = begin; block < end; block += 16) {
    unsigned special = detail::SpecialBytes(block, static_cast<std::size_t>(end - block));
    for (; special != 0; special &= special - 1) {
      const char* at = block + std::countr_zero(special);
      if (*at == '\n') {
        // A CR directly before the LF is part of the line end.
        endLine(at > piece && at[-1] == '\r' ? at - 1 : at, at);
        piece = split.lineStart = at + 1;
        split.lineOpen = false;
        split.spilled.clear();
      } else if (*at == '\r') {
        if (at + 1 < end && at[1] == '\n') continue;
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
    }
  }
  split.lineOpen = split.lineOpen || end > split.lineStart;
  if (split.lineOpen) {
    if (end > piece) sink.Piece(piece, static_cast<std::size_t>(end - piece));
    split.pieced = true;
    detail::AppendLineText(split.spilled, split.lineStart, end);
  }
  return true;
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
