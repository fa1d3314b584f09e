// The run's two files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/line_buffer.h"
#include "app/platform.h"

namespace binconv {

// Paths this long or longer are refused like files that cannot be opened.
inline constexpr std::size_t PathLimit = 260;

inline constexpr std::size_t OutputBufferSize = 256 * 1024;

// The input is read in the same spans however many workers convert it, so
// that a failing read stops every run at the same line: blocks of
// `blockSize` bytes from the start, each read as its head, its first 1/128
// (where the line that runs on from the block before mostly ends), and then
// the rest. Where the span that holds `offset` ends.
inline std::uint64_t SpanEnd(std::uint64_t offset, std::size_t blockSize) {
  std::uint64_t block = offset - offset % blockSize;
  std::uint64_t head = block + blockSize / 128;
  return offset < head ? head : block + blockSize;
}

struct InputFile {
  platform::FileHandle handle = -1;
};

// The output keeps only complete lines: its buffer holds whole lines, and a
// write that fails part-way is cut back to the last complete one.
// `committed` counts the bytes of complete lines known to be in the file;
// `phase`, which a stop's handler reads, tells whether a write is under way
// or a stop has come (see files.cpp).
struct OutputFile final : LineWriter {
  platform::FileHandle handle = -1;
  std::uint64_t committed = 0;
  std::atomic<unsigned> phase = 0;

  // Writes the lines; on a failure cuts the file back and raises EInOutError.
  void Write(const char* data, std::size_t size) override;
  void WriteGathered(std::string_view first, std::string_view second) override;
};

// Start-up: 0 or the system's error code.
int OpenInputFile(const std::string& path, InputFile& file);
int CreateOutputFile(const std::string& path, OutputFile& file);

// Makes a stop (see platform::CatchStops) leave the file as a failed run
// does, with complete lines alone: a write under way is done first, no
// other starts, and the process then ends by the stop as it would have
// ended. Only for a regular file: a pipe or a device is left to the stop's
// default, which does not wait for a write that a reader may hold up for
// ever. `file` must live until the process ends.
void CatchStops(OutputFile& file);

// Raises std::bad_alloc when memory is short.
void AllocateOutput(OutputFile& file, std::size_t size = OutputBufferSize);

// After a failure: writes what complete lines are still buffered, if the file
// takes them; never raises.
void SaveCompleteLines(OutputFile& file) noexcept;

// Writes what is buffered, then closes the file; raises EInOutError.
void CloseOutput(OutputFile& file);

}  // namespace binconv
