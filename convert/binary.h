// Binary digit strings: writing a 32-bit pattern (IntToBin, ZeroPad) and
// reading one back (BinToInt).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace binconv {

// The least number of digits in a mode K output line.
inline constexpr int BinaryWidth = 24;

namespace detail {

// Byte value -> its 8 binary digits, most significant first in memory.
struct BinaryDigitTable {
  std::uint64_t digits[256];
  constexpr BinaryDigitTable() : digits{} {
    for (unsigned byte = 0; byte < 256; ++byte) {
      std::uint64_t chars = 0;
      for (unsigned bit = 0; bit < 8; ++bit)
        chars |= std::uint64_t{'0' + ((byte >> (7 - bit)) & 1u)} << (8 * bit);
      digits[byte] = chars;
    }
  }
};
inline constexpr BinaryDigitTable BinaryDigits;

// Bit i of the result (counting from the top of 8) is set when byte i of the
// 8 bytes at `text` is '1'.
inline std::uint32_t OnesOf8(const char* text) {
  std::uint64_t word;
  std::memcpy(&word, text, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  std::uint64_t diff = word ^ 0x3131313131313131ull;  // zero bytes are '1'
  std::uint64_t ones = ~(((diff & low7) + low7) | diff | low7);  // 0x80 where zero
  // Gathers the eight flags so that the first byte lands on the top bit.
  return static_cast<std::uint32_t>(((ones >> 7) * 0x8040201008040201ull) >> 56);
}

}  // namespace detail

// Number of binary digits of `value` without leading zeros (0 has one).
inline int BinaryLength(std::uint32_t value) {
  return value == 0 ? 1 : 32 - std::countl_zero(value);
}

// Writes the binary digits of `value` without leading zeros at `out` and
// returns their end. `out` must have room for 32 bytes: all 32 are written,
// those past the returned end are scratch.
inline char* IntToBin(std::uint32_t value, char* out) {
  int length = BinaryLength(value);
  std::uint32_t aligned = value << (32 - length);
  for (int i = 0; i < 4; ++i) {
    std::uint64_t chars = detail::BinaryDigits.digits[(aligned >> (24 - 8 * i)) & 0xFF];
    std::memcpy(out + 8 * i, &chars, 8);
  }
  return out + length;
}

// Writes the '0' bytes that put a string of `length` digits to `width` and
// returns where the digits go; a string as long as the width or longer gets
// none. `out` must have room for `width` bytes (all are written as scratch).
inline char* ZeroPad(char* out, int length, int width) {
  std::memset(out, '0', static_cast<std::size_t>(width));
  return length < width ? out + (width - length) : out;
}

// Continues the value `value` with the bytes at `text`, each read as one
// binary digit: '1' is a one, every other byte a zero. Arithmetic is modulo
// 2^32, so only the last 32 bytes decide the result.
inline std::uint32_t BinToInt(std::uint32_t value, const char* text, std::size_t size) {
  if (size >= 32) {
    text += size - 32;
    size = 32;
    value = 0;
  }
  for (; size >= 8; text += 8, size -= 8)
    value = (value << 8) | detail::OnesOf8(text);
  for (; size > 0; ++text, --size)
    value = (value << 1) | (*text == '1');
  return value;
}

}  // namespace binconv
