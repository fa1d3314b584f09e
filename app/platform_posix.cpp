// POSIX side of the platform layer: file descriptors, advisory locks, errno,
// and the processors of Linux's affinity mask and control groups.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>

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

// The processors of the calling thread's affinity mask, which at start is the
// process's; the processors online where the system keeps no mask.
std::uint64_t MaskProcessors() {
  // A set of glibc's default size is too small for a kernel built for more
  // processors, which refuses it with EINVAL: the set doubles until it fits.
  // Linux is built for at most 8192; the bound only ends the loop.
  for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    const int got = ::sched_getaffinity(0, bytes, set);
    const int error = errno;
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got == 0) return static_cast<std::uint64_t>(count);
    if (error != EINVAL) break;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::uint64_t>(online) : 1;
}

// The whole of a small file; nothing where it cannot be read. A C library
// stream reads it, through calls of the library's own: the tests that
// preload a library to count and fail read, open and close
// (tests/inject/inject.cpp) see the run's files alone.
std::optional<std::string> ReadText(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "re"), std::fclose);
  if (!file) return std::nullopt;
  std::string text;
  char chunk[4096];
  while (!std::feof(file.get())) {
    text.append(chunk, std::fread(chunk, 1, sizeof chunk, file.get()));
    if (std::ferror(file.get())) return std::nullopt;
  }
  return text;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t end; (end = text.find(separator)) != std::string_view::npos;) {
    pieces.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  pieces.push_back(text);
  return pieces;
}

bool ListHas(std::string_view list, std::string_view item) {
  std::vector<std::string_view> items = Split(list, ',');
  return std::find(items.begin(), items.end(), item) != items.end();
}

std::optional<std::uint64_t> Smaller(std::optional<std::uint64_t> a,
                                     std::optional<std::uint64_t> b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

// A positive whole number, the text's only content but for a line end.
std::optional<std::uint64_t> Positive(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

// A quota of `quota` microseconds of CPU time every `period`, in processors;
// nothing unless both are positive whole numbers, which leaves out the marks
// of no quota ("max" in cgroup v2, -1 in v1) and anything malformed. It is
// rounded up: a worker fewer would leave the fraction unused (one worker
// uses two thirds of 1.5 processors, two use all of it), where one more only
// spends the quota sooner in each period; 0.5 gives the one worker a run
// needs.
std::optional<std::uint64_t> QuotaProcessors(std::string_view quota, std::string_view period) {
  std::optional<std::uint64_t> time = Positive(quota), every = Positive(period);
  if (!time || !every) return std::nullopt;
  return *time / *every + (*time % *every != 0);
}

// The quota of a cgroup v2 folder: "QUOTA PERIOD" in cpu.max.
std::optional<std::uint64_t> UnifiedQuota(const std::string& folder) {
  std::optional<std::string> text = ReadText(folder + "/cpu.max");
  if (!text) return std::nullopt;
  std::string_view line = *text;
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return QuotaProcessors(line.substr(0, space), line.substr(space + 1));
}

// The quota of a folder of cgroup v1's cpu controller, in two files.
std::optional<std::uint64_t> CfsQuota(const std::string& folder) {
  std::optional<std::string> quota = ReadText(folder + "/cpu.cfs_quota_us");
  std::optional<std::string> period = ReadText(folder + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  return QuotaProcessors(*quota, *period);
}

// A hierarchy of control groups that can hold a CPU quota: the type of the
// file system it is mounted as, the controller that /proc/self/cgroup lists
// for it (none for cgroup v2's single hierarchy) and where a group keeps
// its quota.
struct Hierarchy {
  std::string_view type;
  std::string_view controller;
  std::optional<std::uint64_t> (*quota)(const std::string& folder);
};

constexpr Hierarchy Hierarchies[] = {{"cgroup2", "", UnifiedQuota}, {"cgroup", "cpu", CfsQuota}};

// The process's group in `hierarchy`, from the lines "ID:CONTROLLERS:PATH"
// of /proc/self/cgroup.
std::optional<std::string_view> GroupPath(std::string_view groups, const Hierarchy& hierarchy) {
  for (std::string_view line : Split(groups, '\n')) {
    std::size_t first = line.find(':');
    std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    if (ListHas(line.substr(first + 1, second - first - 1), hierarchy.controller))
      return line.substr(second + 1);
  }
  return std::nullopt;
}

// A path as /proc/self/mountinfo writes it, with octal escapes (\040 for a
// space).
std::string Unescaped(std::string_view field) {
  std::string path;
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] == '\\' && field.size() - at >= 4 && octal(field[at + 1]) &&
        octal(field[at + 2]) && octal(field[at + 3])) {
      path += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                                (field[at + 3] - '0'));
      at += 3;
    } else {
      path += field[at];
    }
  }
  return path;
}

// The smallest quota of the process's group in `hierarchy` and of the groups
// above it, through every mount of the hierarchy that shows the group: a
// group cannot spend more than any group above it may.
std::optional<std::uint64_t> HierarchyQuota(const Hierarchy& hierarchy, std::string_view root,
                                            std::string_view groups, std::string_view mounts) {
  std::optional<std::string_view> group = GroupPath(groups, hierarchy);
  if (!group) return std::nullopt;
  std::optional<std::uint64_t> smallest;
  // Each line: ID PARENT DEVICE ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE
  // SUPER-OPTIONS, where ROOT is the folder of the hierarchy mounted at POINT.
  for (std::string_view line : Split(mounts, '\n')) {
    std::vector<std::string_view> fields = Split(line, ' ');
    if (fields.size() < 10) continue;
    auto dash = std::find(fields.begin() + 6, fields.end(), "-");
    if (fields.end() - dash < 4 || dash[1] != hierarchy.type) continue;
    if (!hierarchy.controller.empty() && !ListHas(dash[3], hierarchy.controller)) continue;
    std::string mounted = Unescaped(fields[3]);
    if (mounted == "/") mounted.clear();
    if (!group->starts_with(mounted)) continue;
    std::string_view below = group->substr(mounted.size());
    if (!below.empty() && below.front() != '/') continue;
    while (below.ends_with('/')) below.remove_suffix(1);
    const std::string point = std::string(root) + Unescaped(fields[4]);
    for (;;) {
      smallest = Smaller(smallest, hierarchy.quota(point + std::string(below)));
      if (below.empty()) break;
      below = below.substr(0, below.rfind('/'));
    }
  }
  return smallest;
}

// The smallest CPU quota of the process's control groups, read under `root`.
std::optional<std::uint64_t> GroupQuota(std::string_view root) {
  while (root.ends_with('/')) root.remove_suffix(1);
  try {
    std::optional<std::string> groups = ReadText(std::string(root) + "/proc/self/cgroup");
    std::optional<std::string> mounts = ReadText(std::string(root) + "/proc/self/mountinfo");
    if (!groups || !mounts) return std::nullopt;
    std::optional<std::uint64_t> smallest;
    for (const Hierarchy& hierarchy : Hierarchies)
      smallest = Smaller(smallest, HierarchyQuota(hierarchy, root, *groups, *mounts));
    return smallest;
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // a quota that cannot be read limits nothing
  }
}

}  // namespace

void PrepareProcess() {
  // A closed pipe or a file-size limit must end the run with a report, not a
  // signal: the failed write then comes back as EPIPE or EFBIG.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

unsigned UsableProcessors(const char* root) {
  std::uint64_t processors = MaskProcessors();
  if (std::optional<std::uint64_t> quota = GroupQuota(root))
    processors = std::min(processors, *quota);
  return static_cast<unsigned>(processors);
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
