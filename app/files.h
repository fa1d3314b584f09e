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

// A run with workers reads its input in blocks of this size.
inline constexpr std::size_t BlockSize = 128 * 1024;

struct InputFile {
  platform::FileHandle handle = -1;
  std::size_t bufferSize = InputBufferSize;
  unsigned workers = 1;  // more than one: converted in blocks, see app/workers.h
  std::size_t blockSize = BlockSize;
};

struct Worker;

// Output is gathered in a buffer that only ever holds complete lines, and the
// file only ever keeps complete lines: `committed` counts the bytes of
// complete lines known to be in the file.
struct OutputFile {
  platform::FileHandle handle = -1;
  std::unique_ptr<char[]> buffer;
  char* next = nullptr;   // where the next line goes
  char* limit = nullptr;  // past it a line may not fit: flush first
  std::uint64_t committed = 0;
  Worker* worker = nullptr;  // a worker's buffer: full, it goes to HandOver
};

// Start-up: 0 or the system's error code.
int OpenInputFile(const std::string& path, InputFile& file);
int CreateOutputFile(const std::string& path, OutputFile& file);

// Raises std::bad_alloc when memory is short.
void AllocateOutput(OutputFile& file, std::size_t size = OutputBufferSize);

// Writes complete lines. On a failure the file is cut back to its complete
// lines: returns the system's error code, with `written` telling how many
// bytes went out before it; 0 when all did.
int WriteLines(OutputFile& file, const char* data, std::size_t size, std::size_t& written);

// Raises the EInOutError of a failed write: the one place it is raised, so
// that its report names the same address however the run was converted.
[[noreturn]] void WriteFailed(int code);

// Writes the buffered lines. On a failed write the file is cut back to its
// complete lines and EInOutError is raised. A worker's lines go to HandOver.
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
