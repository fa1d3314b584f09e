// Mode D on one line: BinToInt's value, whole, cut anywhere in two and a byte
// at a time, and its decimal text.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "check.h"
#include "convert/convert.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that reading past the line is an ASan finding.
  auto copy = std::make_unique<char[]>(size);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const char* line = copy.get();
  std::uint32_t expected = model::BinToInt(fuzz::Bytes(data, size));

  fuzz::Check(binconv::BinToInt(0, line, size) == expected, "value of the whole line");
  // The run feeds the line in pieces, carrying the value across.
  for (std::size_t cut = 1; cut < size; ++cut) {
    std::uint32_t value = binconv::BinToInt(0, line, cut);
    fuzz::Check(binconv::BinToInt(value, line + cut, size - cut) == expected,
                "value of the line in two pieces");
  }
  std::uint32_t bytewise = 0;
  for (std::size_t i = 0; i < size; ++i) bytewise = binconv::BinToInt(bytewise, line + i, 1);
  fuzz::Check(bytewise == expected, "value of the line a byte at a time");

  char out[binconv::LineRoom];
  char* end = binconv::DecodeValue(expected, out);
  fuzz::Check(std::string(out, end) == model::Decode(fuzz::Bytes(data, size)), "decimal text");
  return 0;
}
