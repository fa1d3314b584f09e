// The integer syntax of mode K lines: blanks, one sign, a decimal or
// hexadecimal ($, x, 0x) magnitude, exact 32-bit limits.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "convert/bytes.h"
#include "convert/target.h"

namespace binconv {

// Parse state of one line. A line may arrive in pieces (it may be longer than
// any buffer), so the parse is a small state machine fed piece by piece; a
// whole line is just a single piece.
struct IntegerParse {
  enum class Step : std::uint8_t {
    Blanks,    // leading 0x20 bytes, a sign may come next
    Base,      // after the sign: a prefix or the first digit decides the base
    Zero,      // a lone '0' so far: "0x" prefix or a decimal number
    HexFirst,  // prefix taken, at least one hex digit must follow
    Hex,
    Decimal,
    Invalid,
  };
  std::uint32_t magnitude = 0;
  Step step = Step::Blanks;
  bool negative = false;
  bool stopped = false;  // a NUL ended the text; later bytes take no part
};

// Feeds the next piece of the line.
void ParseMore(IntegerParse& parse, const char* text, std::size_t size);

// The value of the text fed so far, or nothing when it is not a valid integer.
std::optional<std::int32_t> ParseResult(const IntegerParse& parse);

namespace detail {

inline unsigned HexValue(unsigned char byte) {
  if (byte - unsigned{'0'} < 10u) return byte - unsigned{'0'};
  unsigned lower = byte | 0x20u;
  if (lower - unsigned{'a'} < 6u) return lower - unsigned{'a'} + 10;
  return 16;
}

// Whether all 8 bytes of a word from LoadLittle64 are '0'-'9': each byte's high
// nibble must be 3, and stay 3 when 6 is added (so the low one is 0-9).
inline bool EightDigits(std::uint64_t chunk) {
  constexpr std::uint64_t highNibbles = 0xF0F0F0F0F0F0F0F0ull;
  return ((chunk & highNibbles) | (((chunk + 0x0606060606060606ull) & highNibbles) >> 4)) ==
         0x3333333333333333ull;
}

// The value of 8 decimal digits, first digit in the lowest byte: adjacent
// digits are merged into pairs, then pairs into fours, then fours.
inline std::uint32_t EightDigitValue(std::uint64_t chunk) {
  chunk -= 0x3030303030303030ull;
  chunk = chunk * 10 + (chunk >> 8);  // even bytes: 2-digit values
  chunk = (chunk & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
          ((chunk >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32));
  return static_cast<std::uint32_t>(chunk >> 32);
}

// The usual line in one pass: an optional '-', then 1 to 10 decimal digits
// or a prefix and 1 to 8 hex digits. So few digits cannot pass the
// accumulation limits unless the final value is in range, so only that is
// checked. Returns false for any other text, valid or not.
inline bool ParseUsual(const char* p, std::size_t size, std::int32_t& result) {
  const char* end = p + size;
  bool negative = p < end && *p == '-';
  p += negative;
  std::uint64_t magnitude = 0;
  if (p < end &&
      (*p == '$' || (*p | 0x20) == 'x' || (*p == '0' && end - p > 1 && (p[1] | 0x20) == 'x'))) {
    p += *p == '0' ? 2 : 1;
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
    if (magnitude > 2147483647u + negative) return false;
  }
  auto pattern = static_cast<std::uint32_t>(magnitude);
  result = static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
  return true;
}

}  // namespace detail

#if BINCONV_HAS_SSE2
namespace sse2 {

struct alignas(16) ParseConstants {
  unsigned char lastLanes[32];  // 16 zeros, 16 ones: from `lastLanes + n`, the last n lanes
  constexpr ParseConstants() : lastLanes{} {
    for (int i = 16; i < 32; ++i) lastLanes[i] = 0xFF;
  }
};
inline constexpr ParseConstants Parse;

// ParseUsual from one 16-byte load that ends at the line's end, so that the
// last digit always sits in the last lane: an optional sign, then 1 to 10
// decimal digits, or a prefix and 1 to 8 hex digits, and a check on the
// final range only (so few digits cannot pass the accumulation limits
// otherwise). The digits are combined pairwise by multiplies. Needs 1 to 16
// bytes, and the 16 bytes before their end readable; returns false for any
// other text, valid or not.
inline bool ParseLine(const char* data, std::size_t size, std::int32_t& result) {
  const char* end = data + size;
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
  __m128i inLine = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Parse.lastLanes + size));
  __m128i decimal = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  __m128i isDecimal = _mm_cmpeq_epi8(_mm_min_epu8(decimal, _mm_set1_epi8(9)), decimal);
  unsigned lineBits = (0xFFFFu << (16 - size)) & 0xFFFFu;
  unsigned decimalBits = static_cast<unsigned>(_mm_movemask_epi8(isDecimal)) & lineBits;
  unsigned sign = *data == '-' || *data == '+';
  bool negative = *data == '-';

  if ((decimalBits | sign << (16 - size)) == lineBits && size - sign - 1 < 10) {
    __m128i digits = _mm_and_si128(decimal, _mm_and_si128(isDecimal, inLine));
    // Byte pairs a, b of a 16-bit lane: (a + 256 b) * 0x0A01 has 10 a + b in its high byte.
    __m128i pairs = _mm_srli_epi16(_mm_mullo_epi16(digits, _mm_set1_epi16(0x0A01)), 8);
    __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100 a + b
    __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));  // 10000 a + b
    std::uint64_t magnitude =
        std::uint64_t{static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights))} * 100000000 +
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(eights, 1)));
    if (magnitude > 2147483647u + negative) return false;
    auto pattern = static_cast<std::uint32_t>(magnitude);
    result = static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    return true;
  }

  __m128i letter = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  unsigned hexBits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(isDecimal, isLetter))) & lineBits;
  int hexDigits = std::countl_one(static_cast<std::uint16_t>(hexBits));  // the line's last bytes
  const char* prefix = data + sign;
  const char* digitsAt = end - hexDigits;
  bool prefixed = (prefix + 1 == digitsAt && (*prefix == '$' || (*prefix | 0x20) == 'x')) ||
                  (prefix + 2 == digitsAt && *prefix == '0' && (prefix[1] | 0x20) == 'x');
  if (!prefixed || hexDigits < 1 || hexDigits > 8) return false;
  // Lanes outside the digits hold no hex digit but the prefix's '0', or lie
  // before the line.
  __m128i nibbles = _mm_or_si128(_mm_and_si128(isDecimal, decimal),
                                 _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
  nibbles = _mm_and_si128(nibbles, inLine);
  // (a + 256 b) * 0x1001 has 16 a + b in its high byte.
  __m128i bytePairs = _mm_srli_epi16(_mm_mullo_epi16(nibbles, _mm_set1_epi16(0x1001)), 8);
  __m128i packed = _mm_packus_epi16(bytePairs, bytePairs);
  // The last four bytes, the most significant first.
  auto pattern = __builtin_bswap32(
      static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(packed, 1))));
  result = static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
  return true;
}

}  // namespace sse2
#endif

// A whole line at once: the usual forms in one pass, anything else through
// the full parse.
inline std::optional<std::int32_t> ParseInteger(std::string_view line) {
  std::int32_t value;
  if (detail::ParseUsual(line.data(), line.size(), value)) return value;
  IntegerParse parse;
  ParseMore(parse, line.data(), line.size());
  return ParseResult(parse);
}

}  // namespace binconv
