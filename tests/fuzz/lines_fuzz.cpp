// The line splitter fed the input in blocks of arbitrary sizes, so that block
// ends fall inside CR LF, inside long lines, on 0x1A and on NUL: the lines it
// gives, and the text kept for a failure message, against the model's lines,
// with every form of the line scan this machine runs.
//
// The data: one byte n, then n % 8 + 1 bytes giving the block sizes in turn
// (a byte b below 192 gives b % 64 + 1, one above gives (b - 191) * 64, so
// that blocks span several of the scan's 64-byte windows), then the input.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../forms.h"
#include "app/lines.h"
#include "check.h"
#include "model.h"

namespace {

struct Collect {
  std::vector<std::string> lines;
  std::string line;

  template <class>
  void Line(const char* data, std::size_t size, const char*) {
    fuzz::Check(line.empty(), "a whole line after pieces");
    lines.emplace_back(data, size);
  }

  template <class>
  void Piece(const char* data, std::size_t size) {
    fuzz::Check(size > 0, "an empty piece");
    line.append(data, size);
  }

  template <class, class Text>
  void End(Text text) {
    fuzz::Check(text() == line.substr(0, binconv::LineTextLimit), "line text for the message");
    lines.push_back(std::move(line));
    line.clear();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t sizeBytes = std::min<std::size_t>(data[0] % 8 + 1, size - 1);
  const std::uint8_t* sizes = data + 1;
  std::string_view input = fuzz::Bytes(data + 1 + sizeBytes, size - 1 - sizeBytes);

  for (binconv::Form form : binconv::RunnableForms()) {
    Collect sink;
    binconv::LineSplit split;
    std::size_t at = 0;
    for (std::size_t block = 0; at < input.size(); ++block) {
      std::size_t blockSize = input.size();
      if (sizeBytes) {
        unsigned byte = sizes[block % sizeBytes];
        blockSize = byte < 192 ? byte % 64 + 1 : (byte - 191) * 64;
      }
      blockSize = std::min(blockSize, input.size() - at);
      // Each block in its own exact-size allocation, freed before the next:
      // a read past a block or a pointer kept into an old one is an ASan
      // finding.
      auto copy = std::make_unique<char[]>(blockSize);
      std::memcpy(copy.get(), input.data() + at, blockSize);
      at += blockSize;
      if (!binconv::SplitLines(form, split, copy.get(), copy.get() + blockSize, sink)) break;
    }
    binconv::EndLines(form, split, sink);

    fuzz::Check(sink.line.empty(), "bytes left over after the last line");
    fuzz::Check(sink.lines == model::Lines(input), "lines");
  }
  return 0;
}
