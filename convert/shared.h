// What every form of the kernels shares: the line scan's result, the widths
// of the output digits and the digit-pair table.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "convert/target.h"

namespace binconv {

// Line ends among the 64 bytes at p; the 65th byte is read as well.
struct LineEnds {
  std::uint64_t lf;       // bit i: byte i is LF
  std::uint64_t unusual;  // nonzero when a byte is 0x1A, or a CR whose next byte is no LF
};

// What a set's kernels may write at their output: Digits32 and PutBinary
// DigitsBytes bytes, IntToDec DecimalBytes, and DecimalGroup up to
// GroupSpill bytes past its output's end (LineRoom in convert.h covers them).
inline constexpr std::size_t DigitsBytes = 32;
inline constexpr std::size_t DecimalBytes = 16;
inline constexpr std::size_t GroupSpill = 64;

// The least number of digits in a mode K output line.
inline constexpr int BinaryWidth = 24;

// Number of digits of `value` in a mode K line: BinaryWidth, or more. The
// bit below the width stands for the padding, and keeps 0 from needing a
// branch.
inline int PaddedWidth(std::uint32_t value) {
  return 32 - std::countl_zero(value | 1u << (BinaryWidth - 1));
}

// Whole lines converted together: line i is the sizes[i] bytes before
// ends[i].
template <std::size_t N>
struct LineGroup {
  const char* ends[N];
  std::size_t sizes[N];
  const char* Data(std::size_t i) const { return ends[i] - sizes[i]; }
};

// Lines a group holds: mode K parses four 16-byte lanes of a 512-bit vector,
// mode D prints eight values, four to a vector.
inline constexpr std::size_t BinaryGroupLines = 4;
inline constexpr std::size_t DecimalGroupLines = 8;

// The value of the last up to 32 ones among `ones`, where bit 31 - i of
// `ones` tells whether byte i of the 32 bytes ending a line of `size` bytes
// is '1'; bits of bytes before the line are dropped.
inline std::uint32_t OnesOfLine(std::uint32_t ones, std::size_t size) {
  return ones &
         static_cast<std::uint32_t>((std::uint64_t{1} << std::min<std::size_t>(size, 32)) - 1);
}

struct DigitPairTable {
  char pairs[200];
  constexpr DigitPairTable() : pairs{} {
    for (int i = 0; i < 100; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
// "00" to "99": the pair for n at pairs + 2 n.
inline constexpr DigitPairTable DigitPairs;

// For DecimalLength: for the values of k + 1 bits, the number of digits
// of the least of them in the high word, and where a power of ten lies
// among them, one more less that power, so that adding a value carries
// into the high word exactly when the value reaches the power.
// Kendall Willets' table, as Daniel Lemire describes it ("Counting the
// number of digits of an integer quickly", 2021).
struct DigitCountTable {
  std::uint64_t counts[32];
  constexpr DigitCountTable() : counts{} {
    for (int k = 0; k < 32; ++k) {
      std::uint64_t least = std::uint64_t{1} << k, power = 10, digits = 1;
      for (; power <= least; power *= 10) ++digits;
      counts[k] = power < least * 2 ? ((digits + 1) << 32) - power : digits << 32;
    }
  }
};
inline constexpr DigitCountTable DigitCounts;

// Number of decimal digits; 0 has one, as 1 has.
inline int DecimalLength(std::uint32_t value) {
  int bits = std::bit_width(value | 1) - 1;
  return static_cast<int>((value + DigitCounts.counts[bits]) >> 32);
}

}  // namespace binconv
