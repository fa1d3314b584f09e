#include "app/files.h"

#include <string_view>

#include "app/failure.h"

namespace binconv {
namespace {

// Kept out of line: the report address is that of the throw in here, however
// the run was converted.
[[noreturn, gnu::noinline]] void WriteFailed(int code) { throw EInOutError(code); }

// Where a write of `first` and then `second` failed after `written` bytes:
// the file is cut back to the complete lines of what reached it. `first`
// is whole lines.
[[noreturn]] void CutBack(OutputFile& file, int error, std::string_view first,
                          std::string_view second, std::size_t written) {
  if (written > first.size())
    file.committed += first.size() + (second.substr(0, written - first.size()).rfind('\n') + 1);
  else
    file.committed += first.substr(0, written).rfind('\n') + 1;
  platform::Truncate(file.handle, file.committed);
  WriteFailed(error);
}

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
  if (int error = platform::Write(handle, data, size, written))
    CutBack(*this, error, {}, {data, size}, written);
  committed += size;
}

void OutputFile::WriteGathered(std::string_view first, std::string_view second) {
  std::size_t written = 0;
  if (int error = platform::WriteGathered(handle, first, second, written))
    CutBack(*this, error, first, second, written);
  committed += first.size() + second.size();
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
