// The run's two files and their buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/platform.h"

namespace binconv {

// Paths this long or longer are refused like files that cannot be opened.
inline constexpr std::size_t PathLimit = 260;

inline constexpr std::size_t InputBufferSize = 256 * 1024;
inline constexpr std::size_t OutputBufferSize = 256 * 1024;

struct InputFile {
  platform::FileHandle handle = -1;
  std::size_t bufferSize = InputBufferSize;
};

// Output is gathered in a buffer that only ever holds complete lines, and the
// file only ever keeps complete lines: `committed` counts the bytes of
// complete lines known to be in the file.
struct OutputFile {
  platform::FileHandle handle = -1;
  std::unique_ptr<char[]> buffer;
  char* next = nullptr;   // where the next line goes
  char* limit = nullptr;  // past it a line may not fit: flush first
  std::uint64_t committed = 0;
};

// Start-up: 0 or the system's error code.
int OpenInputFile(const std::string& path, InputFile& file);
int CreateOutputFile(const std::string& path, OutputFile& file);

// Raises std::bad_alloc when memory is short.
void AllocateOutput(OutputFile& file);

// Writes the buffered lines. On a failed write the file is cut back to its
// complete lines and EInOutError is raised.
void Flush(OutputFile& file);

// Room for one more converted line (LineRoom bytes), flushing when needed.
inline char* OutputRoom(OutputFile& file) {
  if (file.next >= file.limit) Flush(file);
  return file.next;
}

// After a failure: writes what complete lines are still buffered, if the file
// takes them; never raises.
void SaveCompleteLines(OutputFile& file) noexcept;

void CloseOutput(OutputFile& file);

}  // namespace binconv
