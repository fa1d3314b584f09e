// The whole run in-process: input bytes to output bytes and failure report,
// against the model, with every form of the kernels this machine runs. The
// input and output are memory files; the read buffer is mostly 1 to 8
// bytes, so that every line longer than a block, every CR LF and 0x1A at a
// block end, and every message text built across blocks is met, and
// otherwise large enough for the vector kernels' loads.
//
// With more than one worker, the workers' blocks are as small, and their
// output buffers hold a few lines, so that they hand over mid-block.
//
// The data: one byte (bit 0 the mode, K when set; bits 1-3 the read buffer
// and block size less one, or with bit 4 set, in units of 64 bytes; bits 5-6
// the number of workers less one), then the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <string>

#include "../forms.h"
#include "app/failure.h"
#include "app/files.h"
#include "app/report.h"
#include "app/run.h"
#include "check.h"
#include "model.h"

namespace {

int MemoryFile(std::string_view bytes) {
  int fd = ::memfd_create("binconv-fuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string Contents(int fd) {
  std::string bytes;
  char block[4096];
  ssize_t got;
  ::lseek(fd, 0, SEEK_SET);
  while ((got = ::read(fd, block, sizeof block)) > 0)
    bytes.append(block, static_cast<std::size_t>(got));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bool modeK = data[0] & 1;
  std::string_view bytes = fuzz::Bytes(data + 1, size - 1);

  std::size_t bufferSize = std::size_t{(data[0] >> 1) & 7u} + 1;
  if (data[0] & 0x10) bufferSize *= 64;
  model::RunResult expected = model::Run(modeK, bytes, "binconv", 0);
  for (binconv::Form form : binconv::RunnableForms()) {
    binconv::UsingForm using_(form);
    // Run closes the files it was given at the end of a finished run, so it
    // gets duplicates; ours stay open to read the output back.
    int in = MemoryFile(bytes);
    int out = MemoryFile("");
    binconv::InputFile input{.handle = ::dup(in)};
    binconv::RunOptions options{.workers = ((data[0] >> 5) & 3u) + 1, .blockSize = bufferSize};
    binconv::OutputFile output;
    output.handle = ::dup(out);

    std::optional<std::string> report;
    try {
      binconv::Run(modeK ? binconv::ConversionMode::DecimalToBinary
                         : binconv::ConversionMode::BinaryToDecimal,
                   input, output, options);
    } catch (const binconv::Exception& failure) {
      // As the entry point does: the complete lines still buffered go out.
      binconv::SaveCompleteLines(output);
      report = binconv::FormatReport(failure.ClassName(), "binconv", 0, failure.Message());
      ::close(static_cast<int>(input.handle));
      ::close(static_cast<int>(output.handle));
    }

    fuzz::Check(report == expected.report, "failure report");
    fuzz::Check(Contents(out) == expected.output, "output bytes");
    fuzz::Check(Contents(in) == bytes, "input left unchanged");
    ::close(in);
    ::close(out);
  }
  return 0;
}
