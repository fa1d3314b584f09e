// Mode D on one line with every form of the kernels this machine runs:
// BinToInt's value, whole, cut anywhere in two and a byte at a time, whole
// lines behind ones that must not count, and the decimal text, alone and
// in a group of lines.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "../forms.h"
#include "check.h"
#include "convert/convert.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that reading past the line is an ASan finding.
  auto copy = std::make_unique<char[]>(size);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const char* line = copy.get();
  std::uint32_t expected = model::BinToInt(fuzz::Bytes(data, size));

  auto placed = std::make_unique<char[]>(32 + size);
  std::memset(placed.get(), '1', 32);
  if (size > 0) std::memcpy(placed.get() + 32, line, size);
  for (binconv::Form form : binconv::RunnableForms()) {
    binconv::WithKernels(form, [&]<class Kernels>() {
      fuzz::Check(binconv::BinToInt<Kernels>(0, line, size) == expected, "value of the whole line");
      // The run feeds the line in pieces, carrying the value across.
      for (std::size_t cut = 1; cut < size; ++cut) {
        std::uint32_t value = binconv::BinToInt<Kernels>(0, line, cut);
        fuzz::Check(binconv::BinToInt<Kernels>(value, line + cut, size - cut) == expected,
                    "value of the line in two pieces");
      }
      std::uint32_t bytewise = 0;
      for (std::size_t i = 0; i < size; ++i)
        bytewise = binconv::BinToInt<Kernels>(bytewise, line + i, 1);
      fuzz::Check(bytewise == expected, "value of the line a byte at a time");

      fuzz::Check(binconv::LineBinToInt<Kernels>(placed.get() + 32, size, placed.get()) == expected,
                  "value of the whole line behind ones");
      char out[binconv::LineRoom];
      char* end = Kernels::IntToDec(expected, out);
      fuzz::Check(std::string(out, end) == model::IntToDec(expected), "decimal text");

      // The line in each place of a group of eight behind it and after it,
      // all behind 32 ones, laid out one after the other with LF or CR LF
      // ends and given by their line index entries, as the index hands
      // groups to the sinks; while the entries' offsets reach.
      if constexpr (binconv::ConvertsGroups<Kernels>) {
        constexpr std::size_t lines = binconv::DecimalGroupLines;
        if (32 + lines * (size + 2) < 32767) {
          for (std::size_t at = 0; at < lines; ++at) {
            std::string text(32, '1'), expectedText;
            std::uint16_t entries[1 + lines] = {binconv::IndexEntry(31, false)};
            for (std::size_t i = 0; i < lines; ++i) {
              // Line `at` is the whole line, the others its last i bytes.
              std::size_t length = i == at ? size : std::min(size, i);
              text.append(line + size - length, length);
              bool crLf = (at + i) % 2;
              entries[1 + i] = binconv::IndexEntry(static_cast<std::ptrdiff_t>(text.size()), crLf);
              text += crLf ? "\r\n" : "\n";
              expectedText +=
                  model::IntToDec(model::BinToInt(fuzz::Bytes(data + size - length, length))) +
                  "\r\n";
            }
            char texts[lines * 12 + 64];
            char* textsEnd = Kernels::DecimalGroup(text.data(), entries + 1, texts);
            fuzz::Check(std::string(texts, textsEnd) == expectedText, "decimal texts of a group");
          }
        }
      }
    });
  }
  return 0;
}
