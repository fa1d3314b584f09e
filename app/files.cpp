#include "app/files.h"

#include <string_view>

#include "app/failure.h"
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

void AllocateOutput(OutputFile& file) {
  file.buffer = std::make_unique_for_overwrite<char[]>(OutputBufferSize);
  file.next = file.buffer.get();
  file.limit = file.next + OutputBufferSize - LineRoom;
}

void Flush(OutputFile& file) {
  const char* data = file.buffer.get();
  auto size = static_cast<std::size_t>(file.next - data);
  file.next = file.buffer.get();
  std::size_t written = 0;
  if (int error = platform::Write(file.handle, data, size, written)) {
    // Keep only the complete lines of what reached the file.
    file.committed += std::string_view(data, written).rfind('\n') + 1;
    platform::Truncate(file.handle, file.committed);
    throw EInOutError(error);
  }
  file.committed += size;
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
