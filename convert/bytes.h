// Loads and stores of text. A word loaded from text holds its first byte in
// its lowest bits on every machine, so that the word tricks built on it give
// the same result whatever the host's byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/target.h"

namespace binconv {

inline constexpr std::uint64_t ByteSwap(std::uint64_t word) {
  word = (word & 0x00FF00FF00FF00FFull) << 8 | ((word >> 8) & 0x00FF00FF00FF00FFull);
  word = (word & 0x0000FFFF0000FFFFull) << 16 | ((word >> 16) & 0x0000FFFF0000FFFFull);
  return word << 32 | word >> 32;
}

// The 8 bytes at `text`, the first one lowest.
inline std::uint64_t LoadLittle64(const char* text) {
  std::uint64_t word;
  std::memcpy(&word, text, 8);
  if constexpr (std::endian::native == std::endian::big) word = ByteSwap(word);
  return word;
}

// Stores `word` as 8 bytes at `out`, its lowest byte first.
inline void StoreLittle64(char* out, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = ByteSwap(word);
  std::memcpy(out, &word, 8);
}

#if BINCONV_HAS_SSE2
// The 16 bytes at `p`, which need no alignment.
inline __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
#endif

// 0x80 in every byte of `word` that is zero, nothing elsewhere (no carry
// crosses a byte, so no false hits next to a zero byte): the exact test of
// Warren's Hacker's Delight, section 6-1.
inline constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((word & low7) + low7) | word | low7);
}

}  // namespace binconv
