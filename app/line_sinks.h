// What becomes of each line in each mode: the sinks that the line splitter
// feeds, writing converted lines into the output buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "app/failure.h"
#include "app/files.h"
#include "app/lines.h"
#include "convert/convert.h"

namespace binconv {

inline char* CrLf(char* out) {
  out[0] = '\r';
  out[1] = '\n';
  return out + 2;
}

// Mode K: each line parsed as an integer, written as binary digits.
struct EncodeLines {
  OutputFile& output;
  IntegerParse parse;

  void Line(const char* data, std::size_t size) {
    Write(ParseInteger({data, size}),
          [&] { return std::string(data, std::min(size, LineTextLimit)); });
  }

  void Piece(const char* data, std::size_t size) { ParseMore(parse, data, size); }

  template <class Text>
  void End(Text text) {
    std::optional<std::int32_t> value = ParseResult(parse);
    parse = {};
    Write(value, text);
  }

  template <class Text>
  void Write(std::optional<std::int32_t> value, Text text) {
    if (!value) ConvertFailed(text());
    output.next = CrLf(EncodeValue(*value, OutputRoom(output)));
  }
};

// Mode D: each line read as binary digits, written as an unsigned decimal.
struct DecodeLines {
  OutputFile& output;
  std::uint32_t value = 0;

  void Line(const char* data, std::size_t size) {
    output.next = CrLf(DecodeValue(BinToInt(0, data, size), OutputRoom(output)));
  }

  void Piece(const char* data, std::size_t size) { value = BinToInt(value, data, size); }

  template <class Text>
  void End(Text) {
    output.next = CrLf(DecodeValue(value, OutputRoom(output)));
    value = 0;
  }
};

}  // namespace binconv
