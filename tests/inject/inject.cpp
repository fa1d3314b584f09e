// Preloaded into the program by the tests (LD_PRELOAD), this makes one call
// of read, pread, write (writev counts as one), close or open fail or come
// back short, makes one byte of every file unreadable, or changes the
// workers' schedule:
//
//   BINCONV_INJECT=KIND:N:EFFECT  the Nth call (from 1) of KIND (read, pread,
//                                 write, close or open) gets EFFECT: EIO,
//                                 ENOSPC, EINTR, EOVERFLOW or EFBIG, or short
//                                 (half the bytes asked)
//   BINCONV_INJECT_BAD=OFFSET     the byte at OFFSET (from 0) is a bad
//                                 sector: every read and pread whose range
//                                 covers it fails with EIO, however often
//                                 it is tried
//   BINCONV_INJECT_COUNTS=PATH    at exit, the calls made of each kind, and
//                                 the threads started ("threads N")
//   BINCONV_INJECT_WRITES=PATH    at exit, the bytes each write and writev
//                                 asked to write, in order, one call a line
//   BINCONV_INJECT_DELAY=SEED     before each read, pread and write, a pause
//                                 drawn from SEED: a yield, or a sleep from a
//                                 microsecond to two milliseconds
//   BINCONV_INJECT_PLACE=OFFSET   every new anonymous mapping of 2 MiB or
//                                 more starts OFFSET bytes (a multiple of the
//                                 page size, under 2 MiB) past a 2 MiB
//                                 boundary, between pages that may not be
//                                 touched, as where the system does not align
//                                 large mappings; an unmap that reaches from
//                                 inside such a mapping past it ends the
//                                 process with status 124
//   BINCONV_INJECT_STOP=KIND:N:SIGNAL  the Nth call of KIND sends SIGNAL
//                                 (SIGINT, SIGTERM or SIGHUP) to the thread
//                                 that makes it, and goes on: a write once
//                                 half its bytes are written, any other call
//                                 first
//
// Calls on descriptors 0 to 2 neither count nor fail, so that standard
// error's report is left alone; every open counts, and the counts end with
// the mappings placed ("placed N"). A setting it cannot read ends the
// process with status 125.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

enum Kind { Read, Pread, Write, Close, Open, Kinds };
constexpr const char* KindNames[Kinds] = {"read", "pread", "write", "close", "open"};

constexpr int Short = -1;  // the effect that halves the call instead of failing it

struct Injection {
  int kind = Kinds;  // none
  unsigned long call = 0;
  int effect = 0;  // an errno value, Short, or for a stop the signal
};

Injection chosen;
Injection stopAt;
std::atomic<unsigned long> calls[Kinds];  // workers read at the same time
std::atomic<unsigned long> threadsStarted{0};

bool badSector = false;
std::uint64_t badOffset = 0;

bool delaying = false;
std::uint64_t delaySeed = 0;
std::atomic<std::uint64_t> pauses{0};

// The sizes of the writes asked, in order, for BINCONV_INJECT_WRITES: where
// the output goes out. Calls past the first WritesKept are counted only.
constexpr std::size_t WritesKept = 4096;
std::size_t writeSizes[WritesKept];
std::atomic<std::size_t> writesMade{0};

void RecordWrite(int fd, std::size_t size) {
  if (fd < 3) return;
  std::size_t at = writesMade.fetch_add(1);
  if (at < WritesKept) writeSizes[at] = size;
}

// The function this library stands in front of; each is looked up at its
// first call, which may come before this library's constructor has run.
template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

[[noreturn]] void Unreadable(const char* setting, const char* name) {
  std::fprintf(stderr, "inject: cannot read %s=%s\n", name, setting);
  std::_Exit(125);
}

int EffectNamed(const char* name) {
  if (std::strcmp(name, "EIO") == 0) return EIO;
  if (std::strcmp(name, "ENOSPC") == 0) return ENOSPC;
  if (std::strcmp(name, "EINTR") == 0) return EINTR;
  if (std::strcmp(name, "EOVERFLOW") == 0) return EOVERFLOW;
  if (std::strcmp(name, "EFBIG") == 0) return EFBIG;
  if (std::strcmp(name, "short") == 0) return Short;
  return 0;
}

int SignalNamed(const char* name) {
  if (std::strcmp(name, "SIGINT") == 0) return SIGINT;
  if (std::strcmp(name, "SIGTERM") == 0) return SIGTERM;
  if (std::strcmp(name, "SIGHUP") == 0) return SIGHUP;
  return 0;
}

// KIND:N:EFFECT, the effect named as `named` names it (0 for none), from the
// setting `name`.
Injection Parse(const char* setting, const char* name, int (*named)(const char*)) {
  char kind[16], effect[16];
  Injection injection;
  if (std::sscanf(setting, "%15[a-z]:%lu:%15s", kind, &injection.call, effect) != 3)
    Unreadable(setting, name);
  injection.kind = 0;
  while (injection.kind < Kinds && std::strcmp(KindNames[injection.kind], kind) != 0)
    ++injection.kind;
  injection.effect = named(effect);
  bool halvesNoBytes =
      (injection.kind == Close || injection.kind == Open) && injection.effect == Short;
  if (injection.kind == Kinds || injection.effect == 0 || injection.call == 0 || halvesNoBytes)
    Unreadable(setting, name);
  return injection;
}

// The whole number that `name` is set to; false when it is not set.
bool NumberSetting(const char* name, std::uint64_t& number) {
  const char* setting = std::getenv(name);
  if (!setting) return false;
  char* stop = nullptr;
  errno = 0;
  number = std::strtoull(setting, &stop, 10);
  if (*setting < '0' || *setting > '9' || *stop != '\0' || errno != 0) Unreadable(setting, name);
  return true;
}

constexpr std::uintptr_t LargePage = std::uintptr_t{2} << 20;

bool placing = false;
std::uint64_t placeOffset = 0;

[[gnu::constructor]] void Choose() {
  if (const char* setting = std::getenv("BINCONV_INJECT"))
    chosen = Parse(setting, "BINCONV_INJECT", EffectNamed);
  if (const char* setting = std::getenv("BINCONV_INJECT_STOP"))
    stopAt = Parse(setting, "BINCONV_INJECT_STOP", SignalNamed);
  delaying = NumberSetting("BINCONV_INJECT_DELAY", delaySeed);
  badSector = NumberSetting("BINCONV_INJECT_BAD", badOffset);
  placing = NumberSetting("BINCONV_INJECT_PLACE", placeOffset);
  if (placing && (placeOffset >= LargePage || placeOffset % ::sysconf(_SC_PAGESIZE) != 0))
    Unreadable(std::getenv("BINCONV_INJECT_PLACE"), "BINCONV_INJECT_PLACE");
}

// The mappings placed, [start, end) each; a slot whose mapping is wholly
// unmapped is free again.
struct Placed {
  std::uintptr_t start = 0, end = 0;
};
constexpr int PlacedKept = 64;
Placed placed[PlacedKept];
std::atomic<unsigned long> placedCount{0};
pthread_mutex_t placedMutex = PTHREAD_MUTEX_INITIALIZER;

// Maps `size` bytes at placeOffset past a large page's boundary, and leaves
// the pages of the larger mapping around them inaccessible.
void* Place(void* (*realMmap)(void*, size_t, int, int, int, off_t), size_t size, int protection,
            int flags) {
  void* mapped = realMmap(nullptr, size + LargePage, protection, flags, -1, 0);
  if (mapped == MAP_FAILED) return mapped;
  const auto from = reinterpret_cast<std::uintptr_t>(mapped);
  std::uintptr_t start = ((from + LargePage - 1) & ~(LargePage - 1)) + placeOffset;
  if (start + size > from + size + LargePage) start -= LargePage;
  ::mprotect(mapped, start - from, PROT_NONE);
  ::mprotect(reinterpret_cast<void*>(start + size), from + LargePage - start, PROT_NONE);
  pthread_mutex_lock(&placedMutex);
  Placed* slot =
      std::find_if(placed, placed + PlacedKept, [](const Placed& p) { return p.end == 0; });
  if (slot != placed + PlacedKept) *slot = {start, start + size};
  pthread_mutex_unlock(&placedMutex);
  ++placedCount;
  return reinterpret_cast<void*>(start);
}

// Ends the process when [start, end) reaches from inside a placed mapping
// past it; frees the slot of a mapping unmapped whole.
void CheckUnmap(std::uintptr_t start, std::uintptr_t end) {
  pthread_mutex_lock(&placedMutex);
  for (Placed& p : placed) {
    if (p.end == 0 || end <= p.start || start >= p.end) continue;
    if (start < p.start || end > p.end) {
      std::fprintf(stderr,
                   "inject: an unmap of [%#zx, %#zx) reaches past the mapping [%#zx, %#zx)\n",
                   static_cast<size_t>(start), static_cast<size_t>(end),
                   static_cast<size_t>(p.start), static_cast<size_t>(p.end));
      std::_Exit(124);
    }
    if (start == p.start && end == p.end) p = {};
  }
  pthread_mutex_unlock(&placedMutex);
}

// The pause's length comes from the seed and the pause's number (SplitMix64),
// so that a seed gives one sequence of pauses, whichever thread takes them.
void Pause(int fd) {
  if (!delaying || fd < 3) return;
  std::uint64_t x = delaySeed + 0x9E3779B97F4A7C15u * (pauses.fetch_add(1) + 1);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  if (x % 4 == 0) {
    ::sched_yield();
    return;
  }
  // From 1 to 2048 microseconds, as many of each power of two.
  timespec pause{0, 1000L << (x >> 2) % 12};
  ::nanosleep(&pause, nullptr);
}

// Writes the file that the setting `name` names, when it is set.
template <class Print>
void WriteFileNamed(const char* name, Print print) {
  const char* path = std::getenv(name);
  if (!path) return;
  if (std::FILE* file = std::fopen(path, "w")) {
    print(file);
    std::fclose(file);
  }
}

// The calls made are taken before either file is written, as its own writes
// would count too.
[[gnu::destructor]] void WriteCalls() {
  unsigned long made[Kinds];
  for (int kind = 0; kind < Kinds; ++kind) made[kind] = calls[kind].load();
  unsigned long threads = threadsStarted.load();
  std::size_t writes = writesMade.load();
  WriteFileNamed("BINCONV_INJECT_COUNTS", [&](std::FILE* file) {
    for (int kind = 0; kind < Kinds; ++kind)
      std::fprintf(file, "%s %lu\n", KindNames[kind], made[kind]);
    std::fprintf(file, "threads %lu\n", threads);
    std::fprintf(file, "placed %lu\n", placedCount.load());
  });
  WriteFileNamed("BINCONV_INJECT_WRITES", [&](std::FILE* file) {
    for (std::size_t i = 0; i < writes && i < WritesKept; ++i)
      std::fprintf(file, "%zu\n", writeSizes[i]);
    if (writes > WritesKept) std::fprintf(file, "and %zu more\n", writes - WritesKept);
  });
}

// The number of this call of `kind`, from 1.
unsigned long Counted(Kind kind) { return calls[kind].fetch_add(1) + 1; }

// 0 for a call on standard input, output or error, which neither counts nor
// fails.
unsigned long Counted(Kind kind, int fd) { return fd < 3 ? 0 : Counted(kind); }

bool Is(const Injection& injection, Kind kind, unsigned long call) {
  return call != 0 && call == injection.call && kind == injection.kind;
}

// The stop goes to the calling thread, which takes it at once. Sent to the
// process, it may reach any thread; ThreadSanitizer holds a signal back
// until its thread next calls into the sanitizer's runtime, and a thread
// that ends first can lose it (about one run in a hundred then ended as
// though no stop had come).
void Stop() { ::pthread_kill(::pthread_self(), stopAt.effect); }

// Sends the stop, where this call is the one chosen for it.
void StopIfChosen(Kind kind, unsigned long call) {
  if (Is(stopAt, kind, call)) Stop();
}

size_t Half(size_t size) { return size > 1 ? size / 2 : size; }

ssize_t Failed(int error = chosen.effect) {
  errno = error;
  return -1;
}

// The first `size` bytes of `pieces`, in `kept`: the pieces that fit in them,
// and the part of the next. Their count.
int Within(const iovec* pieces, int count, size_t size, iovec* kept) {
  int keptCount = 0;
  for (int i = 0; i < count && size > 0; ++i) {
    kept[keptCount] = pieces[i];
    kept[keptCount].iov_len = std::min(pieces[i].iov_len, size);
    size -= kept[keptCount++].iov_len;
  }
  return keptCount;
}

// A stop in the middle of a write: writes half the bytes, sends the stop,
// then writes the rest. The bytes written.
ssize_t StoppedHalfway(int fd, const iovec* pieces, int count, size_t size) {
  static const auto RealWritev = Next<decltype(&writev)>("writev");
  iovec part[IOV_MAX];
  ssize_t first = RealWritev(fd, part, Within(pieces, count, Half(size), part));
  Stop();
  if (first < 0) return first;
  int at = 0;
  auto skip = static_cast<size_t>(first);
  while (at < count && skip >= pieces[at].iov_len) skip -= pieces[at++].iov_len;
  int restCount = 0;
  for (; at < count; ++at, skip = 0)
    part[restCount++] = {static_cast<char*>(pieces[at].iov_base) + skip, pieces[at].iov_len - skip};
  ssize_t second = RealWritev(fd, part, restCount);
  return second < 0 ? first : first + second;
}

// Whether the bytes [offset, offset + size) of a file hold the bad sector.
bool CoversBad(int fd, off64_t offset, size_t size) {
  if (!badSector || fd < 3 || offset < 0) return false;
  auto begin = static_cast<std::uint64_t>(offset);
  return begin <= badOffset && badOffset - begin < size;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t size) {
  static const auto RealRead = Next<decltype(&read)>("read");
  Pause(fd);
  // A pipe has no offset: lseek fails, and no read of it covers the sector.
  if (CoversBad(fd, ::lseek64(fd, 0, SEEK_CUR), size)) return Failed(EIO);
  unsigned long call = Counted(Read, fd);
  StopIfChosen(Read, call);
  if (!Is(chosen, Read, call)) return RealRead(fd, buffer, size);
  return chosen.effect == Short ? RealRead(fd, buffer, Half(size)) : Failed();
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  static const auto RealPread = Next<decltype(&pread)>("pread");
  Pause(fd);
  if (CoversBad(fd, offset, size)) return Failed(EIO);
  unsigned long call = Counted(Pread, fd);
  StopIfChosen(Pread, call);
  if (!Is(chosen, Pread, call)) return RealPread(fd, buffer, size, offset);
  return chosen.effect == Short ? RealPread(fd, buffer, Half(size), offset) : Failed();
}

ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
  static const auto RealPread64 = Next<decltype(&pread64)>("pread64");
  Pause(fd);
  if (CoversBad(fd, offset, size)) return Failed(EIO);
  unsigned long call = Counted(Pread, fd);
  StopIfChosen(Pread, call);
  if (!Is(chosen, Pread, call)) return RealPread64(fd, buffer, size, offset);
  return chosen.effect == Short ? RealPread64(fd, buffer, Half(size), offset) : Failed();
}

ssize_t write(int fd, const void* data, size_t size) {
  static const auto RealWrite = Next<decltype(&write)>("write");
  Pause(fd);
  RecordWrite(fd, size);
  unsigned long call = Counted(Write, fd);
  if (Is(stopAt, Write, call)) {
    iovec piece{const_cast<void*>(data), size};
    return StoppedHalfway(fd, &piece, 1, size);
  }
  if (!Is(chosen, Write, call)) return RealWrite(fd, data, size);
  return chosen.effect == Short ? RealWrite(fd, data, Half(size)) : Failed();
}

// A gathered write counts as a write: it is one call, where the program
// writes the bytes of one write from two places.
ssize_t writev(int fd, const iovec* pieces, int count) {
  static const auto RealWritev = Next<decltype(&writev)>("writev");
  Pause(fd);
  size_t size = 0;
  for (int i = 0; i < count; ++i) size += pieces[i].iov_len;
  RecordWrite(fd, size);
  unsigned long call = Counted(Write, fd);
  if (Is(stopAt, Write, call)) return StoppedHalfway(fd, pieces, count, size);
  if (!Is(chosen, Write, call)) return RealWritev(fd, pieces, count);
  if (chosen.effect != Short) return Failed();
  iovec kept[IOV_MAX];
  return RealWritev(fd, kept, Within(pieces, count, Half(size), kept));
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  static const auto RealCreate = Next<decltype(&pthread_create)>("pthread_create");
  int error = RealCreate(thread, attributes, start, argument);
  if (error == 0) ++threadsStarted;
  return error;
}

void* mmap(void* at, size_t size, int protection, int flags, int fd, off_t offset) {
  static const auto RealMmap = Next<decltype(&mmap)>("mmap");
  const int anonymous = MAP_PRIVATE | MAP_ANONYMOUS;
  if (placing && !at && size >= LargePage && (flags & (anonymous | MAP_FIXED)) == anonymous)
    return Place(RealMmap, size, protection, flags);
  return RealMmap(at, size, protection, flags, fd, offset);
}

void* mmap64(void* at, size_t size, int protection, int flags, int fd, off64_t offset)
    __attribute__((alias("mmap")));

int munmap(void* at, size_t size) {
  static const auto RealMunmap = Next<decltype(&munmap)>("munmap");
  const auto start = reinterpret_cast<std::uintptr_t>(at);
  if (placing) CheckUnmap(start, start + size);
  return RealMunmap(at, size);
}

// A mode comes only with flags that create a file.
int open(const char* path, int flags, ...) {
  static const auto RealOpen = Next<decltype(&open)>("open");
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = va_arg(rest, mode_t);
    va_end(rest);
  }
  unsigned long call = Counted(Open);
  StopIfChosen(Open, call);
  if (Is(chosen, Open, call)) return static_cast<int>(Failed());
  return RealOpen(path, flags, mode);
}

// The name the program calls where off_t is chosen to be 64 bits; on a 64-bit
// system the same function as open.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

// Linux releases the descriptor whatever close reports, so the failed close
// releases it too.
int close(int fd) {
  static const auto RealClose = Next<decltype(&close)>("close");
  unsigned long call = Counted(Close, fd);
  StopIfChosen(Close, call);
  if (!Is(chosen, Close, call)) return RealClose(fd);
  RealClose(fd);
  return static_cast<int>(Failed());
}
}
