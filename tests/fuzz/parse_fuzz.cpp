// Mode K on one line: the parse's value or rejection, whole and fed in
// pieces, and the binary text of every value it accepts; whole lines with
// every form of the kernels this machine runs, behind bytes that would
// change the value if they took part; and in each place of a group of
// lines.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "../forms.h"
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

  // An exact-size buffer: the line, after 32 bytes of the line's own bytes
  // or of nines, so that reading past the line is an ASan finding.
  auto placed = std::make_unique<char[]>(32 + size);
  for (const char* before : {"", "99999999999999999999999999999999"}) {
    for (std::size_t i = 0; i < 32; ++i)
      placed[i] = *before ? before[i] : size ? line[i % size] : '0';
    if (size > 0) std::memcpy(placed.get() + 32, line.data(), size);
    for (binconv::Form form : binconv::RunnableForms()) {
      binconv::WithKernels(form, [&]<class Kernels>() {
        fuzz::Check(binconv::ParseLine<Kernels>(placed.get() + 32, size, placed.get()) == expected,
                    "value of the whole line behind other bytes");
        if (expected) {
          char out[binconv::LineRoom];
          char* end = binconv::PaddedIntToBin<Kernels>(*expected, out);
          fuzz::Check(std::string(out, end) == model::PaddedIntToBin(*expected), "binary text");
        }
      });
    }
  }

  // The line in each place of a group of four beside group lines, as the
  // line index hands groups to the sinks, in an exact-size buffer behind 16
  // bytes of nines: a line the group kernels take has the model's value
  // and text, and every form takes the lines the plain form takes; while
  // the entries' offsets reach.
  const std::string others[] = {"-2147483648", " 12", "+7"};
  for (std::size_t at = 0; at < binconv::BinaryGroupLines && size < 30000; ++at) {
    std::string text(16, '9');
    std::uint16_t entries[1 + binconv::BinaryGroupLines] = {binconv::IndexEntry(15, false)};
    for (std::size_t i = 0, other = 0; i < binconv::BinaryGroupLines; ++i) {
      std::string_view piece = i == at ? line : others[other++];
      text += piece;
      entries[1 + i] = binconv::IndexEntry(static_cast<std::ptrdiff_t>(text.size()), true);
      text += "\r\n";
    }
    auto group = std::make_unique<char[]>(text.size());
    std::memcpy(group.get(), text.data(), text.size());
    binconv::portable::Kernels::BinaryGroup plain;
    unsigned plainGrouped = binconv::portable::Kernels::ParseGroup(group.get(), entries + 1, plain);
    for (binconv::Form form : binconv::RunnableForms()) {
      binconv::WithKernels(form, [&]<class Kernels>() {
        if constexpr (binconv::ConvertsGroups<Kernels>) {
          typename Kernels::BinaryGroup values;
          unsigned grouped = Kernels::ParseGroup(group.get(), entries + 1, values);
          fuzz::Check(grouped == plainGrouped, "lines a group takes");
          if (grouped >> at & 1) {
            fuzz::Check(expected.has_value(), "a group takes an invalid line");
            char out[binconv::LineRoom];
            char* end = Kernels::PutBinary(values, at, out);
            fuzz::Check(std::string(out, end) == model::PaddedIntToBin(*expected),
                        "binary text of a group's line");
          }
        }
      });
    }
  }
  return 0;
}
