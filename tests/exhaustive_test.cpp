// The arithmetic of the AVX-512 set's decimal output, checked over its whole
// domain in plain C++ with the set's own tables, so that the claims of its
// comments hold on any x86-64 machine, whether or not it runs the set. Each
// test takes a few seconds in a release build; the README lists the times.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "convert/convert.h"

#if BINCONV_HAS_AVX512
namespace binconv {
namespace {

constexpr std::uint64_t Every32BitValue = std::uint64_t{1} << 32;

// IntToDec's lanes: lane i of the madd52 pair gives the digit of 10^(7 - i)
// of every x below 10^8.
TEST(Exhaustive, ReciprocalsGiveEachDigitBelow1e8) {
  constexpr std::uint64_t low52 = (std::uint64_t{1} << 52) - 1;
  std::uint64_t wrong = 0;
  for (int lane = 0; lane < 8; ++lane) {
    std::uint64_t m = avx512::Lanes.reciprocals[lane], power = 1;
    for (int k = lane; k < 7; ++k) power *= 10;
    for (std::uint64_t x = 0; x < 100000000; ++x) {
      // madd52lo: the addend plus the low 52 bits of the product; madd52hi
      // of the sum's low 52 bits and 10: the top of that product.
      std::uint64_t fraction =
          (std::uint64_t{1} << 25) + static_cast<std::uint64_t>((unsigned __int128){x} * m & low52);
      auto digit = static_cast<std::uint64_t>((unsigned __int128){fraction & low52} * 10 >> 52);
      wrong += digit != x / power % 10;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// DecimalGroup's divisions by multiplies of the lanes' low 32 bits.
TEST(Exhaustive, DivisionsByMultiplyAreExactForEvery32BitValue) {
  const std::uint64_t by1e8 = avx512::Lanes.divideBy1e8.lanes[0];
  const std::uint64_t by1e4 = avx512::Lanes.divideBy1e4.lanes[0];
  std::uint64_t wrong = 0;
  for (std::uint64_t x = 0; x < Every32BitValue; ++x)
    wrong += ((x * by1e8) >> 57 != x / 100000000) + ((x * by1e4) >> 45 != x / 10000);
  EXPECT_EQ(wrong, 0u);
}

// DecimalGroup's digit count: a guess from the leading zero bits, one more
// where the value reaches the next power of ten, and the bytes its lane
// keeps; and the shared DecimalLength, whose table the guess comes from.
TEST(Exhaustive, DigitCountsHoldForEvery32BitValue) {
  const avx512::Constants& lanes = avx512::Lanes;
  std::uint64_t wrong = 0;
  int digits = 1;
  std::uint64_t nextPower = 10;
  for (std::uint64_t x = 0; x < Every32BitValue; ++x) {
    if (x == nextPower) {
      ++digits;
      nextPower *= 10;
    }
    unsigned guess = lanes.digitsOfZeros[std::countl_zero(x | 1) & 63];
    unsigned length = guess + (x >= lanes.powersOfTen[guess / 8 % 2][guess % 8]);
    unsigned kept = lanes.keptOfLength[length & 31];
    // The value's digits at the end of the lane's ten, then CR LF.
    unsigned wanted = ((1u << (digits + 2)) - 1) << (10 - digits);
    wrong += (static_cast<int>(length) != digits) + (kept != wanted) +
             (DecimalLength(static_cast<std::uint32_t>(x)) != digits);
  }
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace binconv
#endif
