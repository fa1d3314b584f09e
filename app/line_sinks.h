// What becomes of each line in each mode: the sinks that the line splitter
// feeds, writing converted lines into the output buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "app/failure.h"
#include "app/line_buffer.h"
#include "app/lines.h"
#include "convert/convert.h"
#include "convert/kernels.h"

namespace binconv {

inline char* CrLf(char* out) {
  out[0] = '\r';
  out[1] = '\n';
  return out + 2;
}

// Mode K: each line parsed as an integer, written as binary digits.
struct EncodeLines {
  LineBuffer& output;
  IntegerParse parse;

  // Inlined into the splitter, as are the kernel set's generic parts
  // (convert/kernels.h): in the AVX2 splitter a function between it and the
  // AVX2 kernels would be compiled for any CPU, and could only call them.
  template <class Kernels>
  BINCONV_ALWAYS_INLINE void LineWith(const char* data, std::size_t size, const char* readable) {
    Write<Kernels>(ParseLine<Kernels>(data, size, readable),
                   [&] { return std::string(data, std::min(size, LineTextLimit)); });
  }

  void Line(const char* data, std::size_t size) { LineWith<BuildKernels>(data, size, data); }

  void Piece(const char* data, std::size_t size) { ParseMore(parse, data, size); }

  template <class Text>
  void End(Text text) {
    std::optional<std::int32_t> value = ParseResult(parse);
    parse = {};
    Write<BuildKernels>(value, text);
  }

  template <class Kernels, class Text>
  BINCONV_ALWAYS_INLINE void Write(std::optional<std::int32_t> value, Text text) {
    if (!value) ConvertFailed(text());
    output.next = CrLf(Kernels::EncodeValue(*value, OutputRoom(output)));
  }
};

// Mode D: each line read as binary digits, written as an unsigned decimal.
struct DecodeLines {
  LineBuffer& output;
  std::uint32_t value = 0;

  template <class Kernels>
  BINCONV_ALWAYS_INLINE void LineWith(const char* data, std::size_t size, const char* readable) {
    output.next =
        CrLf(Kernels::DecodeValue(LineBinToInt<Kernels>(data, size, readable), OutputRoom(output)));
  }

  void Line(const char* data, std::size_t size) { LineWith<BuildKernels>(data, size, data); }

  void Piece(const char* data, std::size_t size) { value = BinToInt(value, data, size); }

  template <class Text>
  void End(Text) {
    output.next = CrLf(DecodeValue(value, OutputRoom(output)));
    value = 0;
  }
};

}  // namespace binconv
