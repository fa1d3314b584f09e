// Mode K on one line: the parse's value or rejection, whole and fed in
// pieces, and the encoded text of every value it accepts.
#include <cstdint>
#include <string>

#include "check.h"
#include "convert/convert.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line = fuzz::Bytes(data, size);
  std::optional<std::int32_t> expected = model::ParseInteger(line);
  fuzz::Check(binconv::ParseInteger(line) == expected, "value of the whole line");

  // The run feeds long lines piece by piece; any cut must give the same.
  // Cutting everywhere costs the square of the length, so only short lines.
  if (size <= 128) {
    for (std::size_t cut = 1; cut < size; ++cut) {
      binconv::IntegerParse parse;
      binconv::ParseMore(parse, line.data(), cut);
      binconv::ParseMore(parse, line.data() + cut, size - cut);
      fuzz::Check(binconv::ParseResult(parse) == expected, "value of the line in two pieces");
    }
  }
  binconv::IntegerParse bytewise;
  for (char byte : line) binconv::ParseMore(bytewise, &byte, 1);
  fuzz::Check(binconv::ParseResult(bytewise) == expected, "value of the line a byte at a time");

  if (expected) {
    char out[binconv::LineRoom];
    char* end = binconv::EncodeValue(*expected, out);
    fuzz::Check(std::string(out, end) == model::Encode(*expected), "encoded text");
  }
  return 0;
}
