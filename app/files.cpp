#include "app/files.h"

#include <string_view>

#include "app/failure.h"

namespace binconv {
namespace {

// Kept out of line: the report address is that of the throw in here, however
// the run was converted.
[[noreturn, gnu::noinline]] void WriteFailed(int code) { throw EInOutError(code); }

}  // namespace

int OpenInputFile(const std::string& path, InputFile& file) {
  if (path.size() >= PathLimit) return -1;
  return platform::OpenInput(path.c_str(), file.handle);
}

int CreateOutputFile(const std::string& path, OutputFile& file) {
  if (path.size() >= PathLimit) return -1;
  return platform::CreateOutput(path.c_str(), file.handle);
}

void AllocateOutput(OutputFile& file, std::size_t size) { AllocateLines(file.lines, size, file); }

void OutputFile::Write(const char* data, std::size_t size) {
  std::size_t written = 0;
  if (int error = platform::Write(handle, data, size, written)) {
    // Keep only the complete lines of what reached the file.
    committed += std::string_view(data, written).rfind('\n') + 1;
    platform::Truncate(handle, committed);
    WriteFailed(error);
  }
  committed += size;
}

void SaveCompleteLines(OutputFile& file) noexcept {
  try {
    DrainLines(file.lines);
  } catch (const Exception&) {
  }
}

void CloseOutput(OutputFile& file) {
  DrainLines(file.lines);
  platform::Close(file.handle);
}

}  // namespace binconv
