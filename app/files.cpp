#include "app/files.h"

#include <string_view>

#include "app/failure.h"
#include "app/workers.h"
#include "convert/convert.h"

namespace binconv {

int OpenInputFile(const std::string& path, InputFile& file) {
  if (path.size() >= PathLimit) return -1;
  return platform::OpenInput(path.c_str(), file.handle);
}

int CreateOutputFile(const std::string& path, OutputFile& file) {
  if (path.size() >= PathLimit) return -1;
  return platform::CreateOutput(path.c_str(), file.handle);
}

void AllocateOutput(OutputFile& file, std::size_t size) {
  file.buffer = std::make_unique_for_overwrite<char[]>(size);
  file.next = file.buffer.get();
  file.limit = file.next + size - LineRoom;
}

int WriteLines(OutputFile& file, const char* data, std::size_t size, std::size_t& written) {
  int error = platform::Write(file.handle, data, size, written);
  if (error == 0) {
    file.committed += size;
  } else {
    // Keep only the complete lines of what reached the file.
    file.committed += std::string_view(data, written).rfind('\n') + 1;
    platform::Truncate(file.handle, file.committed);
  }
  return error;
}

// Kept out of line: the report address is that of the throw in here.
[[gnu::noinline]] void WriteFailed(int code) { throw EInOutError(code); }

void Flush(OutputFile& file) {
  if (file.worker) {
    HandOver(*file.worker);
    return;
  }
  const char* data = file.buffer.get();
  auto size = static_cast<std::size_t>(file.next - data);
  file.next = file.buffer.get();
  std::size_t written = 0;
  if (int error = WriteLines(file, data, size, written)) WriteFailed(error);
}

void SaveCompleteLines(OutputFile& file) noexcept {
  try {
    Flush(file);
  } catch (const Exception&) {
  }
}

void CloseOutput(OutputFile& file) {
  Flush(file);
  platform::Close(file.handle);
}

}  // namespace binconv
