// What becomes of each line in each mode: the sinks that the line splitter
// feeds (see LineSink), writing converted lines into the output buffer.
//
// Their Line is inlined into the splitter, as are the generic conversions
// over the set: in the AVX2 or AVX-512 splitter a function between it and
// the kernels would be compiled for any CPU, and could only call them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "app/failure.h"
#include "app/line_buffer.h"
#include "app/lines.h"
#include "convert/convert.h"
#include "convert/expect.h"

namespace binconv {

inline char* CrLf(char* out) {
  out[0] = '\r';
  out[1] = '\n';
  return out + 2;
}

// The N lines of `stretch` from line i on, one by one as the splitter would
// give them, called out of line: the rare way of a group that lacks the
// output's room or the set's reach.
template <class Kernels, std::size_t N, class Sink>
BINCONV_ALWAYS_INLINE inline void GroupOutOfLine(Sink& sink, const StretchLines& stretch,
                                                 std::size_t i) {
  LineGroup<N> lines = stretch.Group<N>(i);
  OutOfLine<Kernels>([&sink, lines, &stretch] {
    for (std::size_t j = 0; j < N; ++j)
      sink.template Line<Kernels>(lines.Data(j), lines.sizes[j], stretch.readable);
  });
}

// Mode K: each line parsed as an integer, written as binary digits.
struct DecimalToBinarySink {
  LineBuffer& output;
  IntegerParse parse = {};

  template <class Kernels>
  BINCONV_ALWAYS_INLINE void Line(const char* data, std::size_t size, const char* readable) {
    Write<Kernels>(ParseLine<Kernels>(data, size, readable),
                   [&] { return std::string(data, std::min(size, LineTextLimit)); });
  }

  // Lines in groups where the set converts them so: a group's group lines
  // from its vectors, any other in its place by the set's QuickParse (hex
  // above all), and what that refuses by Line, out of line, which
  // raises at the first invalid one as it would alone. A group that might
  // need a drain inside it, or nearer the chunk's start than the set's
  // loads reach, goes line by line, out of line too.
  template <class Kernels>
  BINCONV_ALWAYS_INLINE void Lines(const StretchLines& stretch) {
    std::size_t i = 0;
    if constexpr (ConvertsGroups<Kernels>) {
      // Two groups a step, which measured faster than one. Each line starts
      // short of the limit, after at most 34 bytes a line before it: so
      // none needs a drain.
      constexpr std::size_t stepLines = 2 * BinaryGroupLines;
      constexpr std::ptrdiff_t stepRoom = (stepLines - 1) * (DigitsBytes + 2) + 1;
      for (; i + stepLines <= stretch.count; i += stepLines) {
        if (output.limit - output.next < stepRoom ||
            !InReach<Kernels>(stretch.End(i), 0, stretch.readable)) {
          GroupOutOfLine<Kernels, stepLines>(*this, stretch, i);
          continue;
        }
        typename Kernels::BinaryGroup groups[2];
        unsigned grouped =
            Kernels::ParseGroup(stretch.base, stretch.at + i, groups[0]) |
            Kernels::ParseGroup(stretch.base, stretch.at + i + BinaryGroupLines, groups[1])
                << BinaryGroupLines;
        // In a local, as every byte stored might be output.next for all the
        // compiler knows. Unrolled, so that the groups' output stays in
        // registers.
        char* next = output.next;
#pragma GCC unroll 8
        for (std::size_t j = 0; j < stepLines; ++j) {
          if (grouped >> j & 1) {
            next =
                CrLf(Kernels::PutBinary(groups[j / BinaryGroupLines], j % BinaryGroupLines, next));
            continue;
          }
          const char *data = stretch.Start(i + j), *readable = stretch.readable;
          auto size = static_cast<std::size_t>(stretch.End(i + j) - data);
          if (std::int32_t value; Kernels::QuickParse(data, size, value)) {
            next = CrLf(PaddedIntToBin<Kernels>(value, next));
          } else {
            output.next = next;
            OutOfLine<Kernels>(
                [this, data, size, readable] { Line<Kernels>(data, size, readable); });
            next = output.next;
          }
        }
        output.next = next;
        Expect(next - output.limit < static_cast<std::ptrdiff_t>(DigitsBytes + 2),
               "a step's lines start short of the buffer's limit");
      }
    }
    GiveEachLine<Kernels>(*this, stretch, i);
  }

  template <class Kernels>
  void Piece(const char* data, std::size_t size) {
    ParseMore(parse, data, size);
  }

  template <class Kernels, class Text>
  void End(Text text) {
    std::optional<std::int32_t> value = ParseResult(parse);
    parse = {};
    Write<Kernels>(value, text);
  }

  template <class Kernels, class Text>
  BINCONV_ALWAYS_INLINE void Write(std::optional<std::int32_t> value, Text text) {
    if (!value) ConvertFailed(text());
    output.next = CrLf(PaddedIntToBin<Kernels>(*value, DrainIfFull(output)));
  }
};

// Mode D: each line read as binary digits, written as an unsigned decimal.
struct BinaryToDecimalSink {
  LineBuffer& output;
  std::uint32_t value = 0;

  template <class Kernels>
  BINCONV_ALWAYS_INLINE void Line(const char* data, std::size_t size, const char* readable) {
    Write<Kernels>(LineBinToInt<Kernels>(data, size, readable));
  }

  // Lines in groups where the set converts them so, while the buffer has
  // room for a whole group's output without draining: then no line's place
  // in the output depends on the group. A group without that room, or
  // nearer the chunk's start than the set's loads reach, goes line by line,
  // out of line. The tests of room and reach are made once for as many
  // groups as the room holds: line ends only grow along a stretch, so a group
  // in reach leaves every later one in reach.
  template <class Kernels>
  BINCONV_ALWAYS_INLINE void Lines(const StretchLines& stretch) {
    std::size_t i = 0;
    if constexpr (ConvertsGroups<Kernels>) {
      constexpr std::ptrdiff_t groupRoom = DecimalGroupLines * (10 + 2);
      while (i + DecimalGroupLines <= stretch.count) {
        std::ptrdiff_t room = output.limit - output.next;
        if (room < groupRoom || !InReach<Kernels>(stretch.End(i), 0, stretch.readable)) {
          GroupOutOfLine<Kernels, DecimalGroupLines>(*this, stretch, i);
          i += DecimalGroupLines;
          continue;
        }
        std::size_t groups = std::min(static_cast<std::size_t>(room / groupRoom),
                                      (stretch.count - i) / DecimalGroupLines);
        std::size_t stop = i + groups * DecimalGroupLines;
        char* next = output.next;  // in a register, not stored after each group
        for (; i < stop; i += DecimalGroupLines)
          next = Kernels::DecimalGroup(stretch.base, stretch.at + i, next);
        output.next = next;
        // So each group's spill, GroupSpill bytes at most, stays in LineRoom.
        Expect(next <= output.limit, "groups end within the buffer's limit");
      }
    }
    GiveEachLine<Kernels>(*this, stretch, i);
  }

  template <class Kernels>
  void Piece(const char* data, std::size_t size) {
    value = BinToInt<Kernels>(value, data, size);
  }

  template <class Kernels, class Text>
  void End(Text) {
    Write<Kernels>(value);
    value = 0;
  }

  template <class Kernels>
  BINCONV_ALWAYS_INLINE void Write(std::uint32_t line) {
    output.next = CrLf(Kernels::IntToDec(line, DrainIfFull(output)));
  }
};

// The sink of each mode.
template <ConversionMode Mode>
using SinkOf = std::conditional_t<Mode == ConversionMode::DecimalToBinary, DecimalToBinarySink,
                                  BinaryToDecimalSink>;

}  // namespace binconv
