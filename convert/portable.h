// The plain C++ kernel set: words of 8 bytes where the other forms take
// vectors. It runs on any machine, whatever its byte order, and is the
// reference the vector sets are tested against. Its constants are the
// immediates of its instructions, where the vector sets load a Lanes table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/bytes.h"
#include "convert/line_index.h"
#include "convert/parse.h"
#include "convert/shared.h"
#include "convert/target.h"

namespace binconv {

namespace portable {

inline constexpr std::uint64_t EveryByte = 0x0101010101010101ull;

// The top bit of each byte gathered into eight bits, the first byte on bit 0.
inline unsigned GatherTopBits(std::uint64_t flags) {
  return static_cast<unsigned>(((flags >> 7) * 0x0102040810204080ull) >> 56);
}

// Bit i is set when byte i of the 8 at `p` is LF, CR or 0x1A.
inline unsigned SpecialBytesOf8(const char* p) {
  std::uint64_t word = LoadLittle64(p);
  return GatherTopBits(ZeroBytes(word ^ ('\n' * EveryByte)) | ZeroBytes(word ^ ('\r' * EveryByte)) |
                       ZeroBytes(word ^ (0x1A * EveryByte)));
}

// Bit 7 - i of the result is set when byte i of the 8 at `text` is '1'.
inline std::uint32_t OnesOf8(const char* text) {
  std::uint64_t ones = ZeroBytes(LoadLittle64(text) ^ 0x3131313131313131ull);
  // Gathers the eight flags so that the first byte lands on the top bit.
  return static_cast<std::uint32_t>(((ones >> 7) * 0x8040201008040201ull) >> 56);
}

}  // namespace portable

// Defined in kernels.h with the rest of the code written once over a set,
// which the plain set's own members use too: a file that includes this
// header includes kernels.h.
template <class Kernels>
BINCONV_ALWAYS_INLINE inline std::uint32_t BinToInt(std::uint32_t value, const char* text,
                                                    std::size_t size);
template <class Kernels>
BINCONV_ALWAYS_INLINE inline char* PaddedIntToBin(std::int32_t value, char* out);

namespace portable {

// The eight digits of one byte, most significant first, as a word whose
// lowest byte is the first digit: each bit picked into its own byte, then
// every nonzero byte made 1 and offset to '0' or '1'.
inline std::uint64_t DigitsOfByte(std::uint32_t byte) {
  std::uint64_t picked = (byte * EveryByte) & 0x0102040810204080ull;  // first byte: bit 7
  return 0x3030303030303030ull + (((picked + 0x7F7F7F7F7F7F7F7Full) >> 7) & EveryByte);
}

inline void PutPair(char* out, std::uint32_t pair) {
  std::memcpy(out, DigitPairs.pairs + 2 * pair, 2);
}

// Whether all 8 bytes of a word from LoadLittle64 are '0'-'9': each byte's high
// nibble must be 3, and stay 3 when 6 is added (so the low one is 0-9).
inline bool EightDigits(std::uint64_t chunk) {
  constexpr std::uint64_t highNibbles = 0xF0F0F0F0F0F0F0F0ull;
  return ((chunk & highNibbles) | (((chunk + 0x0606060606060606ull) & highNibbles) >> 4)) ==
         0x3333333333333333ull;
}

// The value of 8 decimal digits, first digit in the lowest byte: adjacent
// digits are merged into pairs, then pairs into fours, then fours: a variant
// of the eight-digit SWAR parse of simdjson (Langdale and Lemire, "Parsing
// Gigabytes of JSON per Second", 2019), whose test of eight digits
// EightDigits is.
inline std::uint32_t EightDigitValue(std::uint64_t chunk) {
  chunk -= 0x3030303030303030ull;
  chunk = chunk * 10 + (chunk >> 8);  // even bytes: 2-digit values
  chunk = (chunk & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
          ((chunk >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32));
  return static_cast<std::uint32_t>(chunk >> 32);
}

// A group's line in the shape the vector sets parse together: up to 16
// bytes of blanks, at most one sign, then 1 to 10 decimal digits that end
// the line, in range. False for any other text, valid or not.
inline bool GroupLine(const char* p, std::size_t size, std::int32_t& result) {
  if (size > 16) return false;
  const char* end = p + size;
  while (p < end && *p == ' ') ++p;
  bool negative = p < end && *p == '-';
  p += p < end && (*p == '-' || *p == '+');
  if (end - p < 1 || end - p > 10) return false;
  std::uint64_t magnitude = 0;
  for (; p < end; ++p) {
    unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit > 9) return false;
    magnitude = magnitude * 10 + digit;
  }
  return SignedValue(magnitude, negative, true, result);
}

struct Kernels {
  static constexpr Form form = Form::Portable;
  // How many bytes before a line's end ParseLine and LineBinToInt read.
  static constexpr std::size_t reach = 0;

  static LineEnds FindLineEnds(const char* p) {
    LineEnds ends{0, 0};
    for (int i = 0; i < 8; ++i) {
      std::uint64_t word = LoadLittle64(p + 8 * i);
      std::uint64_t next = LoadLittle64(p + 8 * i + 1);  // byte j: the one after byte j of `word`
      ends.lf |= std::uint64_t{GatherTopBits(ZeroBytes(word ^ ('\n' * EveryByte)))} << (8 * i);
      ends.unusual |=
          ZeroBytes(word ^ (0x1A * EveryByte)) |
          (ZeroBytes(word ^ ('\r' * EveryByte)) & ~ZeroBytes(next ^ ('\n' * EveryByte)));
    }
    return ends;
  }

  static unsigned SpecialBytes(const char* p) {
    return SpecialBytesOf8(p) | SpecialBytesOf8(p + 8) << 8;
  }

  // A quick line in one pass: an optional '-', then 1 to 10 decimal digits
  // or a prefix and 1 to 8 hex digits. So few digits cannot pass the
  // accumulation limits unless the final value is in range, so only that is
  // checked. Returns false for any other text, valid or not.
  static bool QuickParse(const char* p, std::size_t size, std::int32_t& result) {
    const char* end = p + size;
    bool negative = p < end && *p == '-';
    p += negative;
    std::uint64_t magnitude = 0;
    std::size_t prefix = HexPrefix(p, end);
    if (prefix > 0) {
      p += prefix;
      if (end - p < 1 || end - p > 8) return false;
      for (; p < end; ++p) {
        unsigned digit = HexValue(static_cast<unsigned char>(*p));
        if (digit > 15) return false;
        magnitude = magnitude * 16 + digit;
      }
    } else {
      if (end - p < 1 || end - p > 10) return false;
      // Digits before the last eight one at a time, the last eight at once.
      const char* eight = end - p >= 8 ? end - 8 : end;
      for (; p < eight; ++p) {
        unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (digit > 9) return false;
        magnitude = magnitude * 10 + digit;
      }
      if (p < end) {
        std::uint64_t chunk = LoadLittle64(p);
        if (!EightDigits(chunk)) return false;
        magnitude = magnitude * 100000000 + EightDigitValue(chunk);
      }
    }
    return SignedValue(magnitude, negative, prefix == 0, result);
  }

  // All 32 digits of `value`, the top bit first.
  static void Digits32(std::uint32_t value, char* out) {
    for (int i = 0; i < 4; ++i)
      StoreLittle64(out + 8 * i, DigitsOfByte((value >> (24 - 8 * i)) & 0xFF));
  }

  // Bit 15 - i of the result is set when byte i of the 16 at `text` is '1'.
  static std::uint32_t OnesOf16(const char* text) { return OnesOf8(text) << 8 | OnesOf8(text + 8); }

  static std::uint32_t QuickBinToInt(const char* data, std::size_t size) {
    return BinToInt<Kernels>(0, data, size);
  }

  // Mode K, a group's values: bit i of the result is set when line i has
  // the group shape (GroupLine), and then values[i] is its value.
  struct BinaryGroup {
    std::int32_t values[BinaryGroupLines];
  };

  static unsigned ParseGroup(const char* base, const std::uint16_t* at, BinaryGroup& group) {
    LineGroup<BinaryGroupLines> lines = IndexedLines<BinaryGroupLines>(base, at);
    unsigned grouped = 0;
    for (std::size_t i = 0; i < BinaryGroupLines; ++i)
      grouped |= unsigned{GroupLine(lines.Data(i), lines.sizes[i], group.values[i])} << i;
    return grouped;
  }

  // Line i's output digits: 32 bytes at `out`, returns their end.
  static char* PutBinary(const BinaryGroup& group, std::size_t i, char* out) {
    return PaddedIntToBin<Kernels>(group.values[i], out);
  }

  // Mode D, a group's output: each line's value in decimal and CR LF, one
  // after the other from `out`; writes up to 64 bytes past the end, scratch.
  static char* DecimalGroup(const char* base, const std::uint16_t* at, char* out) {
    LineGroup<DecimalGroupLines> lines = IndexedLines<DecimalGroupLines>(base, at);
    for (std::size_t i = 0; i < DecimalGroupLines; ++i) {
      out = IntToDec(QuickBinToInt(lines.Data(i), lines.sizes[i]), out);
      *out++ = '\r';
      *out++ = '\n';
    }
    return out;
  }

  // All ten digits, two at a time and without branches, then the leading
  // zeros skipped by copying from the first significant one.
  static char* IntToDec(std::uint32_t value, char* out) {
    char digits[20] = {};  // ten digits, then room for the fixed-size copy
    std::uint32_t high = value / 100000000, low = value % 100000000;
    std::uint32_t upper = low / 10000, lower = low % 10000;
    PutPair(digits, high);
    PutPair(digits + 2, upper / 100);
    PutPair(digits + 4, upper % 100);
    PutPair(digits + 6, lower / 100);
    PutPair(digits + 8, lower % 100);
    int length = DecimalLength(value);
    std::memcpy(out, digits + 10 - length, 10);
    return out + length;
  }
};

}  // namespace portable
}  // namespace binconv
