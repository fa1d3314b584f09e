// Kernel sets: each form's kernels gathered in one type, so that the line
// splitter and the sinks (app/lines.h, app/line_sinks.h) are templates over
// the set, and a run picks one set for a whole block (see target.h).
//
// A vector set reads whole vectors that end at a line's end, so it may read
// bytes before the line; the sinks learn from the splitter how far back the
// block's bytes go, and take the plain kernels where that is not far enough
// (a block's first lines) or the line is unusual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "convert/convert.h"
#include "convert/scan.h"
#include "convert/target.h"

namespace binconv {

namespace portable {

struct Kernels {
  static constexpr Form form = Form::Portable;
  // How many bytes before a line's end the set's ParseLine and LineBinToInt
  // read (this set has neither).
  static constexpr std::size_t reach = 0;

  static LineEnds FindLineEnds(const char* p) { return portable::FindLineEnds(p); }
  static unsigned SpecialBytes(const char* p) { return portable::SpecialBytes(p); }
  static char* EncodeValue(std::int32_t value, char* out) {
    return portable::PaddedBinary(static_cast<std::uint32_t>(value), out);
  }
  static char* DecodeValue(std::uint32_t value, char* out) {
    return binconv::DecodeValue(value, out);
  }
};

}  // namespace portable

#if BINCONV_HAS_SSE2
namespace sse2 {

struct Kernels {
  static constexpr Form form = Form::Sse2;
  static constexpr std::size_t reach = 32;

  static LineEnds FindLineEnds(const char* p) { return sse2::FindLineEnds(p); }
  static unsigned SpecialBytes(const char* p) { return sse2::SpecialBytes(p); }
  static bool ParseLine(const char* data, std::size_t size, std::int32_t& value) {
    return sse2::ParseLine(data, size, value);
  }
  static char* EncodeValue(std::int32_t value, char* out) {
    return sse2::PaddedBinary(static_cast<std::uint32_t>(value), out);
  }
  static std::uint32_t LineBinToInt(const char* end, std::size_t size) {
    return sse2::LineBinToInt(end, size);
  }
  static char* DecodeValue(std::uint32_t value, char* out) {
    return binconv::DecodeValue(value, out);
  }
};

}  // namespace sse2
#endif

#if BINCONV_HAS_AVX2
namespace avx2 {

// The SSE2 parse gains nothing from wider vectors; compiled into AVX2 code
// it still uses its shorter encodings.
struct Kernels {
  static constexpr Form form = Form::Avx2;
  static constexpr std::size_t reach = 32;

  BINCONV_AVX2_TARGET static LineEnds FindLineEnds(const char* p) { return avx2::FindLineEnds(p); }
  BINCONV_AVX2_TARGET static unsigned SpecialBytes(const char* p) { return sse2::SpecialBytes(p); }
  BINCONV_AVX2_TARGET static bool ParseLine(const char* data, std::size_t size,
                                            std::int32_t& value) {
    return sse2::ParseLine(data, size, value);
  }
  BINCONV_AVX2_TARGET static char* EncodeValue(std::int32_t value, char* out) {
    return avx2::PaddedBinary(static_cast<std::uint32_t>(value), out);
  }
  BINCONV_AVX2_TARGET static std::uint32_t LineBinToInt(const char* end, std::size_t size) {
    return avx2::LineBinToInt(end, size);
  }
  BINCONV_AVX2_TARGET static char* DecodeValue(std::uint32_t value, char* out) {
    return avx2::DecodeValue(value, out);
  }
};

}  // namespace avx2
#endif

// The set the build uses where no set is chosen: for the parts of a line
// that arrive in pieces, and for callers that name none.
#if BINCONV_USE_SSE2
using BuildKernels = sse2::Kernels;
#else
using BuildKernels = portable::Kernels;
#endif

// A whole line's value in mode K, or nothing when it is not a valid integer.
// The bytes from `readable` to the line's end may be read.
template <class Kernels>
BINCONV_ALWAYS_INLINE inline std::optional<std::int32_t> ParseLine(const char* data,
                                                                   std::size_t size,
                                                                   const char* readable) {
  if constexpr (Kernels::reach >= 16) {
    std::int32_t value;
    if (size - 1 < 16 && static_cast<std::size_t>(data + size - readable) >= 16 &&
        Kernels::ParseLine(data, size, value))
      return value;
  }
  return ParseInteger({data, size});
}

// A whole line's value in mode D. The bytes from `readable` to the line's end
// may be read.
template <class Kernels>
BINCONV_ALWAYS_INLINE inline std::uint32_t LineBinToInt(const char* data, std::size_t size,
                                                        const char* readable) {
  if constexpr (Kernels::reach >= 32) {
    if (static_cast<std::size_t>(data + size - readable) >= 32)
      return Kernels::LineBinToInt(data + size, size);
  }
  return BinToInt(0, data, size);
}

}  // namespace binconv
