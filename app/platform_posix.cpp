// POSIX side of the platform layer: file descriptors, advisory locks, errno.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "app/failure.h"
#include "app/platform.h"

extern "C" char __executable_start;  // provided by the linker

// Offsets and sizes of files past 2 GiB, on 32-bit systems too (the build
// defines _FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) == 8, "off_t must be 64 bits: build with _FILE_OFFSET_BITS=64");

namespace binconv::platform {
namespace {

int Fd(FileHandle handle) { return static_cast<int>(handle); }

// Opens `path`, checks the file type and, for a regular file, takes the
// advisory lock. A lock that another holder keeps us from having counts as a
// file that cannot be opened. Devices, pipes, sockets and terminals are not
// locked: there is no stored content to protect, and runs that share one,
// say /dev/null or a pipe, must not refuse each other.
int OpenLocked(const char* path, int flags, int lock, FileHandle& handle) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (S_ISDIR(st.st_mode))
    error = EISDIR;
  else if (S_ISREG(st.st_mode) && ::flock(fd, lock | LOCK_NB) != 0)
    error = errno;
  // Truncate only once the lock is ours, so that a file another run is still
  // reading (or our own input under another name) is never emptied.
  // A file already empty is left alone: on ext4 truncating it all the same
  // makes the close start writing the new output back to disk at once.
  else if ((flags & O_WRONLY) && S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0)
    error = errno;
  if (error != 0) {
    ::close(fd);
    return error;
  }
  handle = fd;
  return 0;
}

// The one place a failed read is raised, so that its report names the same
// address whichever way the input was read.
[[noreturn, gnu::noinline]] void ReadFailed(int code) { throw EInOutError(code); }

}  // namespace

void PrepareProcess() {
  // A closed pipe or a file-size limit must end the run with a report, not a
  // signal: the failed write then comes back as EPIPE or EFBIG.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

int OpenInput(const char* path, FileHandle& handle) {
  return OpenLocked(path, O_RDONLY, LOCK_SH, handle);
}

int CreateOutput(const char* path, FileHandle& handle) {
  return OpenLocked(path, O_WRONLY | O_CREAT, LOCK_EX, handle);
}

bool FileTooLarge(int code) { return code == EOVERFLOW || code == EFBIG; }

std::size_t Read(FileHandle handle, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(Fd(handle), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) ReadFailed(errno);
  }
}

std::size_t ReadAt(FileHandle handle, char* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got =
        ::pread(Fd(handle), buffer + done, size - done, static_cast<off_t>(offset + done));
    if (got == 0) break;
    if (got > 0)
      done += static_cast<std::size_t>(got);
    else if (errno != EINTR)
      ReadFailed(errno);
  }
  return done;
}

std::optional<std::uint64_t> RegularFileSize(FileHandle handle) {
  struct stat st;
  if (::fstat(Fd(handle), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

int Write(FileHandle handle, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  while (written < size) {
    ssize_t put = ::write(Fd(handle), data + written, size - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<std::size_t>(put);
  }
  return 0;
}

int WriteGathered(FileHandle handle, std::string_view first, std::string_view second,
                  std::size_t& written) {
  written = 0;
  const std::size_t size = first.size() + second.size();
  while (written < size) {
    iovec pieces[2];
    int count = 0;
    if (written < first.size())
      pieces[count++] = {const_cast<char*>(first.data()) + written, first.size() - written};
    std::size_t inSecond = written > first.size() ? written - first.size() : 0;
    pieces[count++] = {const_cast<char*>(second.data()) + inSecond, second.size() - inSecond};
    ssize_t put = ::writev(Fd(handle), pieces, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<std::size_t>(put);
  }
  return 0;
}

char* MapPages(std::size_t size) noexcept {
  // A large page more, to start on a large page's boundary: only whole
  // aligned ones are backed so.
  void* mapped =
      ::mmap(nullptr, size + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + LargePage - 1) & ~std::uintptr_t{LargePage - 1};
  if (aligned > start) ::munmap(mapped, aligned - start);
  ::munmap(reinterpret_cast<void*>(aligned + size), start + LargePage - aligned);
  auto* pages = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
  ::madvise(pages, size, MADV_HUGEPAGE);  // only advice: small pages hold the same
#endif
  return pages;
}

void UnmapPages(char* pages, std::size_t size) noexcept { ::munmap(pages, size); }

void Truncate(FileHandle handle, std::uint64_t size) noexcept {
  struct stat st;
  if (::fstat(Fd(handle), &st) == 0 && S_ISREG(st.st_mode))
    (void)!::ftruncate(Fd(handle), static_cast<off_t>(size));
}

void Close(FileHandle handle) {
  // Linux releases the descriptor even when close reports an error, so it is
  // never retried.
  if (::close(Fd(handle)) != 0 && errno != EINTR) throw EInOutError(errno);
}

namespace {

constexpr int Stops[] = {SIGINT, SIGTERM, SIGHUP};

void (*stopHandler)(int) = nullptr;  // set once, before any stop is caught

void OnStop(int signal) { stopHandler(signal); }

}  // namespace

void CatchStops(void (*stop)(int signal)) noexcept {
  stopHandler = stop;
  struct sigaction caught = {};
  caught.sa_handler = OnStop;
  // A call that the handler interrupts goes on once it returns; the other
  // stops wait while it runs in this thread.
  caught.sa_flags = SA_RESTART;
  sigemptyset(&caught.sa_mask);
  for (int signal : Stops) sigaddset(&caught.sa_mask, signal);
  for (int signal : Stops) {
    struct sigaction before;
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
      ::sigaction(signal, &caught, nullptr);
  }
}

void EndByStop(int signal) noexcept {
  ::signal(signal, SIG_DFL);
  // A handler runs with its signal blocked; raised so, it would stay pending.
  sigset_t raised;
  sigemptyset(&raised);
  sigaddset(&raised, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &raised, nullptr);
  ::raise(signal);
  // The default of every stop ends the process within raise; should it not,
  // the status is the one a shell shows for a process the signal ended.
  ::_exit(128 + signal);
}

std::string IoErrorMessage(int code) {
  switch (code) {
    case ENOENT:
      return "File not found";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
      return "File access denied";
    case ENOSPC:
    case EDQUOT:
      return "Disk full";
    default:
      return "I/O error " + std::to_string(code);
  }
}

std::string ModuleName() {
  char path[PATH_MAX];
  ssize_t size = ::readlink("/proc/self/exe", path, sizeof path);
  if (size <= 0) return "binconv";
  std::string_view full(path, static_cast<std::size_t>(size));
  return std::string(full.substr(full.rfind('/') + 1));
}

std::uintptr_t LoadAddress() { return reinterpret_cast<std::uintptr_t>(&__executable_start); }

void WriteReport(std::string_view report) noexcept {
  while (!report.empty()) {
    ssize_t put = ::write(STDERR_FILENO, report.data(), report.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    report.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace binconv::platform
