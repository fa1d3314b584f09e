// write_floor BYTES OUTPUT: writes BYTES bytes into a new file OUTPUT in 256 KiB write() calls
// from one buffer, the way a converter's batch goes out. The buffer is filled once and stays in
// the cache, so the time measured is the kernel's write alone: the floor of any program that
// writes one file with write(), which bench/measure.py times beside binconv.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t BlockBytes = 256 * 1024;

char block[BlockBytes];

int Fail(const char* what, const char* name) {
  std::fprintf(stderr, "write_floor: %s %s: %s\n", what, name, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_floor BYTES OUTPUT\n");
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  unsigned long long left = std::strtoull(argv[1], &end, 10);
  if (errno != 0 || end == argv[1] || *end != '\0') {
    std::fprintf(stderr, "write_floor: BYTES must be a whole number, not %s\n", argv[1]);
    return 2;
  }
  std::memset(block, '0', BlockBytes);
  int file = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (file < 0) return Fail("cannot create", argv[2]);
  while (left > 0) {
    std::size_t size = left < BlockBytes ? static_cast<std::size_t>(left) : BlockBytes;
    ssize_t wrote = write(file, block, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return Fail("cannot write", argv[2]);
    left -= static_cast<unsigned long long>(wrote);
  }
  if (close(file) != 0) return Fail("cannot close", argv[2]);
  return 0;
}
