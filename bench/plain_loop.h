// The plain loop a user would write for each line: the yardstick that the
// in-memory benchmarks and the whole-run peer (plain_loop.cpp) share. Mode K
// parses the line by strtol and writes its bits by a loop, padded to 24
// digits; mode D reads the digits by a loop and writes the value by
// std::to_chars. It knows nothing of hex prefixes, 0x1A or lone CRs, and
// checks nothing.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace plain {

// Room a converted line may take, its CR LF included.
inline constexpr std::size_t LineRoom = 64;

// Writes the line's conversion at `out` (at most 32 bytes); returns its end.
inline char* ModeK(const char* line, std::size_t size, char* out) {
  char text[LineRoom];
  size = size < LineRoom - 1 ? size : LineRoom - 1;
  std::memcpy(text, line, size);
  text[size] = '\0';
  auto bits = static_cast<std::uint32_t>(std::strtol(text, nullptr, 10));
  char digits[32];
  int first = 32;
  do {
    digits[--first] = static_cast<char>('0' + (bits & 1));
    bits >>= 1;
  } while (bits != 0);
  while (first > 32 - 24) digits[--first] = '0';
  std::memcpy(out, digits + first, static_cast<std::size_t>(32 - first));
  return out + 32 - first;
}

inline char* ModeD(const char* line, std::size_t size, char* out) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = value * 2 + (line[i] == '1');
  return std::to_chars(out, out + LineRoom, value).ptr;
}

}  // namespace plain
