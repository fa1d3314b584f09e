// What the run needs from the operating system. One implementation per
// platform (platform_posix.cpp, platform_win32.cpp); nothing else in the
// program knows which one it is built with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace binconv::platform {

using FileHandle = std::intptr_t;

// Once at start: process settings the run relies on.
void PrepareProcess();

// The processors the process may run on, at least one: those its affinity
// mask allows, or fewer where a CPU quota of its control groups limits it
// (Linux), where a fraction of a processor counts as a whole one. The
// system's files are read under the folder `root`: "/" but in the tests.
unsigned UsableProcessors(const char* root);

// The command-line arguments after the program name, as given (empty ones
// included).
std::vector<std::string> Arguments(int argc, char** argv);

// Opening returns 0 or the system's error code; no failure is raised.
// The input is shared for reading only while open; the output is created or
// emptied, and others may only read it while it is open. Devices and pipes
// are neither locked nor emptied: runs share them freely.
int OpenInput(const char* path, FileHandle& handle);
int CreateOutput(const char* path, FileHandle& handle);

// Whether an opening failed with this code because the system could not
// handle the file's size: a failure to report, not a file that cannot be
// opened.
bool FileTooLarge(int code);

// Reads up to `size` bytes; 0 at the end of the input. Raises EInOutError.
std::size_t Read(FileHandle handle, char* buffer, std::size_t size);

// Reads `size` bytes at `offset` of a regular file, fewer only where the file
// ends; several threads may read the same file so at once. Raises
// EInOutError from the same place as Read.
std::size_t ReadAt(FileHandle handle, char* buffer, std::size_t size, std::uint64_t offset);

// The size of a regular file, which ReadAt can read anywhere; nothing for
// pipes, devices and other files read only in order.
std::optional<std::uint64_t> RegularFileSize(FileHandle handle);

// Writes all `size` bytes, or returns the system's error code with `written`
// telling how many went out before the failure.
int Write(FileHandle handle, const char* data, std::size_t size, std::size_t& written);

// Writes `first` and then `second` as Write writes their bytes in one place,
// straight from where they are, in one call where the system has one.
int WriteGathered(FileHandle handle, std::string_view first, std::string_view second,
                  std::size_t& written);

// Large pages, as the system backs memory: a size that MapPages maps takes
// whole ones.
inline constexpr std::size_t LargePage = std::size_t{2} << 20;

// `size` bytes of memory, a multiple of LargePage, on large pages where the
// system has them, small ones otherwise; null where it has no memory left.
char* MapPages(std::size_t size) noexcept;
void UnmapPages(char* pages, std::size_t size) noexcept;

// Cuts a regular file back to `size` bytes; does nothing to other files.
void Truncate(FileHandle handle, std::uint64_t size) noexcept;

// Raises EInOutError when the close fails.
void Close(FileHandle handle);

// Stops: what a user or the system sends to end the process early. SIGINT,
// SIGTERM and SIGHUP on POSIX; Ctrl-C and Ctrl-Break at a Windows console.
// From here on a stop calls `stop` with its number in place of ending the
// process, but for one that the process was started ignoring, which stays
// ignored. `stop` runs as a signal handler does, in any thread and between
// any two steps of the thread it interrupts: it may use lock-free atomics
// and EndByStop alone. Where the system refuses, a stop keeps its default.
void CatchStops(void (*stop)(int signal)) noexcept;

// Ends the process as the stop `signal` ends it by default, whether or not
// CatchStops took it.
[[noreturn]] void EndByStop(int signal) noexcept;

// The message of an EInOutError with this system error code.
std::string IoErrorMessage(int code);

// The executable's file name without its directory.
std::string ModuleName();

// The address at which the executable is loaded.
std::uintptr_t LoadAddress();

// Writes the failure report to standard error.
void WriteReport(std::string_view report) noexcept;

}  // namespace binconv::platform
