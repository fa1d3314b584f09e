// The kernels' forms held to each other: every vector form against the plain
// form beside it, on the bytes that sit next to the ones it looks for. The
// tables of the other tests hold whichever form the build uses to the rules;
// the plain forms' own results are checked natively in the build that forces
// them, and on the other architectures the test command cross-builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/lines.h"
#include "convert/convert.h"
#include "printable.h"

namespace binconv {
namespace {

TEST(LittleEndianWords, FirstByteIsTheLowest) {
  const char text[] = "\x01\x02\x03\x04\x05\x06\x07\x80";
  EXPECT_EQ(LoadLittle64(text), 0x8007060504030201ull);
  char stored[8];
  StoreLittle64(stored, 0x8007060504030201ull);
  EXPECT_EQ(std::string(stored, 8), std::string(text, 8));
  EXPECT_EQ(ByteSwap(0x0102030405060708ull), 0x0807060504030201ull);
}

#if BINCONV_HAS_SSE2

// Random bytes, most of them from `near`: the bytes a kernel looks for and
// those a bit away from them.
std::string RandomBytes(std::mt19937& random, std::size_t size, const std::string& near) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i)
    bytes.push_back(random() % 4 == 0 ? static_cast<char>(random() & 0xFF)
                                      : near[random() % near.size()]);
  return bytes;
}

const std::string NearLineEnds =
    "\n\r\x1A\x0B\x0C\x0E\x1B\x19\x8A\x8D\x9A\x2A\x3A"
    "a";
const std::string NearOnes = "1111100\xB1\x31\x71\x33\x30";

TEST(Sse2Forms, LineScanAgreesWithThePlainForm) {
  std::mt19937 random(1);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = RandomBytes(random, 16, NearLineEnds);
    ASSERT_EQ(sse2::SpecialBytes(bytes.data()), portable::SpecialBytes(bytes.data()))
        << Printable(bytes);
  }
}

TEST(Sse2Forms, OnesAgreeWithThePlainForm) {
  std::mt19937 random(2);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = RandomBytes(random, 16, NearOnes);
    ASSERT_EQ(sse2::OnesOf16(bytes.data()), portable::OnesOf16(bytes.data())) << Printable(bytes);
  }
}

TEST(Sse2Forms, BinaryDigitsAgreeWithThePlainForm) {
  std::vector<std::uint32_t> values = {0};
  for (int bits = 0; bits < 32; ++bits) {
    std::uint32_t power = std::uint32_t{1} << bits;
    values.insert(values.end(), {power, power - 1, power | 1, ~power});
  }
  std::mt19937 random(3);
  for (int i = 0; i < 20000; ++i)
    values.push_back(static_cast<std::uint32_t>(random()) >> (random() % 32));
  for (std::uint32_t value : values) {
    char fast[32], plain[32];
    char* fastEnd = sse2::IntToBin(value, fast);
    char* plainEnd = portable::IntToBin(value, plain);
    ASSERT_EQ(std::string(fast, fastEnd), std::string(plain, plainEnd)) << value;
  }
}

#endif

}  // namespace
}  // namespace binconv
