// The line scan: where among the input's bytes a line may end. The splitter
// (app/lines.h) reads the input 64 bytes at a time through FindLineEnds, and
// looks closer with SpecialBytes only where something unusual is among them.
//
// A plain form (namespace portable), an SSE2 form and an AVX2 form of each,
// side by side (see target.h).
#pragma once

#include <cstdint>

#include "convert/bytes.h"
#include "convert/target.h"

namespace binconv {

// Line ends among the 64 bytes at p; the 65th byte is read as well.
struct LineEnds {
  std::uint64_t lf;       // bit i: byte i is LF
  std::uint64_t unusual;  // nonzero when a byte is 0x1A, or a CR whose next byte is no LF
};

inline constexpr std::uint64_t EveryByte = 0x0101010101010101ull;

namespace portable {

// The top bit of each byte gathered into eight bits, the first byte on bit 0.
inline unsigned GatherTopBits(std::uint64_t flags) {
  return static_cast<unsigned>(((flags >> 7) * 0x0102040810204080ull) >> 56);
}

// Bit i is set when byte i of the 16 at `p` is LF, CR or 0x1A.
inline unsigned SpecialBytesOf8(const char* p) {
  std::uint64_t word = LoadLittle64(p);
  return GatherTopBits(ZeroBytes(word ^ ('\n' * EveryByte)) | ZeroBytes(word ^ ('\r' * EveryByte)) |
                       ZeroBytes(word ^ (0x1A * EveryByte)));
}

inline unsigned SpecialBytes(const char* p) {
  return SpecialBytesOf8(p) | SpecialBytesOf8(p + 8) << 8;
}

inline LineEnds FindLineEnds(const char* p) {
  LineEnds ends{0, 0};
  for (int i = 0; i < 8; ++i) {
    std::uint64_t word = LoadLittle64(p + 8 * i);
    std::uint64_t next = LoadLittle64(p + 8 * i + 1);  // byte j: the one after byte j of `word`
    ends.lf |= std::uint64_t{GatherTopBits(ZeroBytes(word ^ ('\n' * EveryByte)))} << (8 * i);
    ends.unusual |= ZeroBytes(word ^ (0x1A * EveryByte)) |
                    (ZeroBytes(word ^ ('\r' * EveryByte)) & ~ZeroBytes(next ^ ('\n' * EveryByte)));
  }
  return ends;
}

}  // namespace portable

#if BINCONV_HAS_SSE2
namespace sse2 {

inline unsigned SpecialBytes(const char* p) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                           _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))),
                              _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x1A)));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

inline LineEnds FindLineEnds(const char* p) {
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), sub = _mm_set1_epi8(0x1A);
  LineEnds ends{0, 0};
  __m128i unusual = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i + 1));
    ends.lf |=
        std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))}
        << (16 * i);
    __m128i loneCr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(bytes, cr));
    unusual = _mm_or_si128(unusual, _mm_or_si128(loneCr, _mm_cmpeq_epi8(bytes, sub)));
  }
  ends.unusual = static_cast<unsigned>(_mm_movemask_epi8(unusual));
  return ends;
}

}  // namespace sse2
#endif

#if BINCONV_HAS_AVX2
namespace avx2 {

BINCONV_AVX2_TARGET inline LineEnds FindLineEnds(const char* p) {
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r'),
                sub = _mm256_set1_epi8(0x1A);
  LineEnds ends{0, 0};
  __m256i unusual = _mm256_setzero_si256();
  for (int i = 0; i < 2; ++i) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i + 1));
    ends.lf |= std::uint64_t{static_cast<std::uint32_t>(
                   _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lf)))}
               << (32 * i);
    __m256i loneCr = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(bytes, cr));
    unusual = _mm256_or_si256(unusual, _mm256_or_si256(loneCr, _mm256_cmpeq_epi8(bytes, sub)));
  }
  ends.unusual = !_mm256_testz_si256(unusual, unusual);
  return ends;
}

}  // namespace avx2
#endif

}  // namespace binconv
