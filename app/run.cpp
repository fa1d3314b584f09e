#include "app/run.h"

#include <memory>

#include "app/failure.h"
#include "app/lines.h"

namespace binconv {
namespace {

char* EndLine(char* out) {
  out[0] = '\r';
  out[1] = '\n';
  return out + 2;
}

// Mode K: each line parsed as an integer, written as binary digits.
struct EncodeLines {
  OutputFile& output;
  IntegerParse parse;

  void Piece(const char* data, std::size_t size) { ParseMore(parse, data, size); }

  template <class Text>
  void End(Text text) {
    std::optional<std::int32_t> value = ParseResult(parse);
    parse = {};
    if (!value) throw EConvertError(text());
    output.next = EndLine(EncodeValue(*value, OutputRoom(output)));
  }
};

// Mode D: each line read as binary digits, written as an unsigned decimal.
struct DecodeLines {
  OutputFile& output;
  std::uint32_t value = 0;

  void Piece(const char* data, std::size_t size) { value = BinToInt(value, data, size); }

  template <class Text>
  void End(Text) {
    output.next = EndLine(DecodeValue(value, OutputRoom(output)));
    value = 0;
  }
};

template <class Sink>
void ConvertLines(InputFile& input, Sink& sink) {
  auto buffer = std::make_unique_for_overwrite<char[]>(input.bufferSize);
  LineSplit split;
  for (;;) {
    std::size_t size = platform::Read(input.handle, buffer.get(), input.bufferSize);
    if (size == 0) break;
    if (!SplitLines(split, buffer.get(), buffer.get() + size, sink)) return;
  }
  EndLines(split, sink);
}

}  // namespace

void Run(ConversionMode mode, InputFile& input, OutputFile& output) {
  AllocateOutput(output);
  if (mode == ConversionMode::DecimalToBinary) {
    EncodeLines sink{output, {}};
    ConvertLines(input, sink);
  } else {
    DecodeLines sink{output};
    ConvertLines(input, sink);
  }
  CloseOutput(output);
  platform::Close(input.handle);
}

}  // namespace binconv
