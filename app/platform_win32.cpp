// Win32 side of the platform layer: file handles with share modes, system
// error numbers, the command line as Windows gives it, and an OEM report.
#include <windows.h>

#include <algorithm>
#include <bit>

#include "app/command_line.h"
#include "app/failure.h"
#include "app/platform.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // provided by the linker

namespace binconv::platform {
namespace {

HANDLE Handle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// Both files are opened sharing reading only: while one is open nobody else
// may write or delete it, so the same file as input and output, or a file
// another run holds, is refused when the second opening is tried.
int Open(const char* path, DWORD access, DWORD disposition, FileHandle& handle) {
  HANDLE opened = ::CreateFileA(path, access, FILE_SHARE_READ, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  handle = reinterpret_cast<FileHandle>(opened);
  return 0;
}

// The run's own code for a write that takes nothing without giving a reason,
// which would otherwise be retried for ever.
constexpr int DiskFull = 101;

// The one place a failed read is raised, so that its report names the same
// address whichever way the input was read.
[[noreturn, gnu::noinline]] void ReadFailed(DWORD code) {
  throw EInOutError(static_cast<int>(code));
}

}  // namespace

void PrepareProcess() {
  // A drive without a medium or a crash must not stop an unattended run on a
  // dialog box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

// Windows keeps no files of limits to read: `root` names nothing here. The
// mask covers the processor group the process runs in, at most 64 of the
// machine's processors; it is empty once the process has threads in several
// groups, and then every processor counts.
unsigned UsableProcessors(const char*) {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(process));
  return std::max<unsigned>(::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS), 1);
}

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> words = SplitCommandLine(::GetCommandLineA());
  if (!words.empty()) words.erase(words.begin());
  return words;
}

int OpenInput(const char* path, FileHandle& handle) {
  return Open(path, GENERIC_READ, OPEN_EXISTING, handle);
}

int CreateOutput(const char* path, FileHandle& handle) {
  return Open(path, GENERIC_WRITE, CREATE_ALWAYS, handle);
}

bool FileTooLarge(int code) { return code == ERROR_FILE_TOO_LARGE; }

std::size_t Read(FileHandle handle, char* buffer, std::size_t size) {
  DWORD got = 0;
  auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (::ReadFile(Handle(handle), buffer, wanted, &got, nullptr)) return got;
  DWORD error = ::GetLastError();
  // The writing end of a pipe was closed: that is where the input ends.
  if (error == ERROR_BROKEN_PIPE) return 0;
  ReadFailed(error);
}

std::size_t ReadAt(FileHandle handle, char* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD got = 0;
    auto wanted = static_cast<DWORD>(std::min<std::size_t>(size - done, MAXDWORD));
    if (!::ReadFile(Handle(handle), buffer + done, wanted, &got, &at)) {
      DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      ReadFailed(error);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::optional<std::uint64_t> RegularFileSize(FileHandle handle) {
  LARGE_INTEGER size;
  if (::GetFileType(Handle(handle)) != FILE_TYPE_DISK || !::GetFileSizeEx(Handle(handle), &size))
    return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

int Write(FileHandle handle, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  while (written < size) {
    DWORD put = 0;
    auto wanted = static_cast<DWORD>(std::min<std::size_t>(size - written, MAXDWORD));
    if (!::WriteFile(Handle(handle), data + written, wanted, &put, nullptr))
      return static_cast<int>(::GetLastError());
    if (put == 0) return DiskFull;
    written += put;
  }
  return 0;
}

// Windows gathers writes only for unbuffered, page-aligned ones: the two
// pieces go one after the other.
int WriteGathered(FileHandle handle, std::string_view first, std::string_view second,
                  std::size_t& written) {
  int error = Write(handle, first.data(), first.size(), written);
  if (error) return error;
  std::size_t more = 0;
  error = Write(handle, second.data(), second.size(), more);
  written += more;
  return error;
}

// Large pages need a privilege that a console's user seldom holds: small
// ones.
char* MapPages(std::size_t size) noexcept {
  return static_cast<char*>(
      ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void UnmapPages(char* pages, std::size_t) noexcept { ::VirtualFree(pages, 0, MEM_RELEASE); }

void Truncate(FileHandle handle, std::uint64_t size) noexcept {
  if (::GetFileType(Handle(handle)) != FILE_TYPE_DISK) return;
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(size);
  if (::SetFilePointerEx(Handle(handle), offset, nullptr, FILE_BEGIN))
    ::SetEndOfFile(Handle(handle));
}

void Close(FileHandle handle) {
  if (!::CloseHandle(Handle(handle))) throw EInOutError(static_cast<int>(::GetLastError()));
}

namespace {

void (*stopHandler)(int) = nullptr;  // set once, before any stop is caught

// The system calls this in a thread of its own. A console that was told to
// ignore Ctrl-C, as a process started in a new group of its own is, never
// passes it on: it stays ignored. True: the stop is ours, and the process
// goes on until a write under way is done.
BOOL WINAPI OnStop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  stopHandler(static_cast<int>(event));
  return TRUE;
}

}  // namespace

void CatchStops(void (*stop)(int signal)) noexcept {
  stopHandler = stop;
  ::SetConsoleCtrlHandler(OnStop, TRUE);
}

// The default handler of both ends the process with this status. Terminated,
// not exited: an exit would run the libraries' detach code while other
// threads, stopped wherever they were, may hold its locks. A process that
// terminates itself does not return from the call.
void EndByStop(int) noexcept {
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  __builtin_unreachable();
}

std::string IoErrorMessage(int code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return "File not found";
    case ERROR_PATH_NOT_FOUND:
      return "Invalid filename";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "Too many open files";
    case ERROR_ACCESS_DENIED:
      return "File access denied";
    case DiskFull:
      return "Disk full";
    default:
      return "I/O error " + std::to_string(code);
  }
}

std::string ModuleName() {
  std::string path(32768, '\0');
  DWORD size = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (size == 0) return "binconv.exe";
  path.resize(size);
  return path.substr(path.find_last_of("\\/") + 1);
}

std::uintptr_t LoadAddress() { return reinterpret_cast<std::uintptr_t>(&__ImageBase); }

void WriteReport(std::string_view report) noexcept {
  // The report goes out in the OEM code page whatever standard error is, a
  // console, a pipe or a file.
  HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  char oem[1024];
  while (!report.empty()) {
    auto size = static_cast<DWORD>(std::min(report.size(), sizeof oem));
    ::CharToOemBuffA(report.data(), oem, size);
    for (DWORD done = 0; done < size;) {
      DWORD put = 0;
      if (!::WriteFile(errors, oem + done, size - done, &put, nullptr) || put == 0) return;
      done += put;
    }
    report.remove_prefix(size);
  }
}

}  // namespace binconv::platform
