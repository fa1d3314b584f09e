// plain_loop MODE INPUT OUTPUT: the whole run as a user would write it, with
// stdio's getline and buffered writes around the plain loop of each line
// (plain_loop.h): a peer that bench/run times beside binconv, not a second
// implementation of it.
#include <stdio.h>  // getline

#include <cstdio>
#include <cstdlib>

#include "plain_loop.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  FILE* in = std::fopen(argv[2], "rb");
  FILE* out = std::fopen(argv[3], "wb");
  if (in == nullptr || out == nullptr) return 2;
  auto convert = (argv[1][0] | 0x20) == 'k' ? plain::ModeK : plain::ModeD;
  char* line = nullptr;
  std::size_t capacity = 0;
  for (ssize_t got; (got = getline(&line, &capacity, in)) > 0;) {
    auto size = static_cast<std::size_t>(got);
    if (line[size - 1] == '\n') --size;
    if (size > 0 && line[size - 1] == '\r') --size;
    char text[plain::LineRoom];
    char* end = convert(line, size, text);
    end[0] = '\r';
    end[1] = '\n';
    std::fwrite(text, 1, static_cast<std::size_t>(end + 2 - text), out);
  }
  std::free(line);
  return std::ferror(in) || std::fclose(out) != 0 ? 1 : 0;
}
