// Kernel sets and the code over them written once: every form (portable.h,
// sse2.h, avx2.h, avx512.h, neon.h) is a type with the same members, the
// conversions below take a set as a template argument, and WithKernels is
// the one place a run's form becomes a set.
//
// A vector set's ParseLine and LineBinToInt load whole vectors that end at a
// line's end, so they may read up to `reach` bytes before the line; callers
// say how far back their bytes go, and a line nearer the start of them takes
// the forms that read the line alone (the plain ParseLine, BinToInt).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "convert/avx2.h"
#include "convert/avx512.h"
#include "convert/neon.h"
#include "convert/parse.h"
#include "convert/portable.h"
#include "convert/shared.h"
#include "convert/sse2.h"
#include "convert/target.h"

namespace binconv {

// What a kernel set provides.
template <class Kernels>
concept KernelSet = requires(const char* text, char* out, std::size_t size, std::uint32_t value,
                             std::int32_t& parsed) {
  { Kernels::form } -> std::convertible_to<Form>;
  { Kernels::reach } -> std::convertible_to<std::size_t>;
  // Line ends among the 64 bytes at `text` (and the byte after them).
  { Kernels::FindLineEnds(text) } -> std::same_as<LineEnds>;
  // Bit i: byte i of the 16 at `text` is LF, CR or 0x1A.
  { Kernels::SpecialBytes(text) } -> std::same_as<unsigned>;
  // Mode K: a usual line's value; false for any other text, valid or not.
  { Kernels::ParseLine(text, size, parsed) } -> std::same_as<bool>;
  // Mode K: all 32 digits of `value`, its top bit first.
  { Kernels::Digits32(value, out) } -> std::same_as<void>;
  // Mode D: bit 15 - i set when byte i of the 16 at `text` is '1'.
  { Kernels::OnesOf16(text) } -> std::same_as<std::uint32_t>;
  // Mode D: a whole line's value.
  { Kernels::LineBinToInt(text, size) } -> std::same_as<std::uint32_t>;
  // Mode D: `value` in decimal; 16 bytes at `out`, those past the end scratch.
  { Kernels::IntToDec(value, out) } -> std::same_as<char*>;
};

static_assert(KernelSet<portable::Kernels>);
#if BINCONV_HAS_SSE2
static_assert(KernelSet<sse2::Kernels>);
#endif
#if BINCONV_HAS_AVX2
static_assert(KernelSet<avx2::Kernels>);
#endif
#if BINCONV_HAS_AVX512
static_assert(KernelSet<avx512::Kernels>);
#endif
#if BINCONV_HAS_NEON
static_assert(KernelSet<neon::Kernels>);
#endif

// A kernel set that converts whole lines in groups, as the line index hands
// them over: the lines whose entries (line_index.h) from `base` are at[0],
// at[1] and so on, each starting past the line end before it, at[-1]'s for
// the first. The plain set's group kernels are the reference the vector
// ones are tested against.
//   ParseGroup(base, at, group)  mode K, BinaryGroupLines lines: bit i set
//     when line i is a usual decimal line (GroupLine in portable.h), and
//     then its output is ready in `group`; the 16 bytes before each line's
//     end must be readable;
//   PutBinary(group, i, out)  line i's output digits: 32 bytes at `out`,
//     returns their end;
//   DecimalGroup(base, at, out)  mode D, DecimalGroupLines lines: their
//     values in decimal, each with CR LF, from `out`; the 32 bytes before
//     each line's end must be readable, and it may write 64 bytes past its
//     output's end.
template <class Kernels>
concept ConvertsGroups = requires(const char* base, const std::uint16_t* at,
                                  typename Kernels::BinaryGroup& group, char* out) {
  { Kernels::ParseGroup(base, at, group) } -> std::same_as<unsigned>;
  { Kernels::PutBinary(group, std::size_t{0}, out) } -> std::same_as<char*>;
  { Kernels::DecimalGroup(base, at, out) } -> std::same_as<char*>;
};

static_assert(ConvertsGroups<portable::Kernels>);
#if BINCONV_HAS_AVX512
static_assert(ConvertsGroups<avx512::Kernels>);
#endif

// Whether a set may read `Kernels::reach` bytes back from the end of the
// line at `data`, given that the bytes from `readable` on may be read.
template <KernelSet Kernels>
BINCONV_ALWAYS_INLINE inline bool InReach(const char* data, std::size_t size,
                                          const char* readable) {
  return static_cast<std::size_t>(data + size - readable) >= Kernels::reach;
}

// Mode K, a whole line: its value, or nothing when it is not a valid integer.
template <KernelSet Kernels>
BINCONV_ALWAYS_INLINE inline std::optional<std::int32_t> ParseLine(const char* data,
                                                                   std::size_t size,
                                                                   const char* readable) {
  std::int32_t value;
  if (InReach<Kernels>(data, size, readable) ? Kernels::ParseLine(data, size, value)
                                             : portable::Kernels::ParseLine(data, size, value))
    return value;
  return ParseInteger({data, size});
}

// Mode D, a whole line's value.
template <KernelSet Kernels>
BINCONV_ALWAYS_INLINE inline std::uint32_t LineBinToInt(const char* data, std::size_t size,
                                                        const char* readable) {
  return InReach<Kernels>(data, size, readable) ? Kernels::LineBinToInt(data, size)
                                                : BinToInt<Kernels>(0, data, size);
}

#if BINCONV_HAS_AVX2
// The AVX2 set's way in: `f` with everything it calls compiled into one
// function for AVX2, so that the kernels are inlined, not called, and no
// code that other CPUs run is compiled for AVX2.
template <class F>
BINCONV_AVX2_TARGET __attribute__((flatten)) decltype(auto) WithAvx2Kernels(F& f) {
  return f.template operator()<avx2::Kernels>();
}
#endif

#if BINCONV_HAS_AVX512
// The same for the AVX-512 set.
template <class F>
BINCONV_AVX512_TARGET __attribute__((flatten)) decltype(auto) WithAvx512Kernels(F& f) {
  return f.template operator()<avx512::Kernels>();
}
#endif

// A rare path of a hot loop: f() called, not inlined, compiled for the set's
// CPU as the loop is. Every vector register is lost across a call, so the
// loop keeps its values in registers and saves them only where it calls;
// inlined, the path's own registers and size would spill them on every turn.
template <class F>
__attribute__((noinline, cold)) decltype(auto) PlainOutOfLine(F& f) {
  return f();
}

#if BINCONV_HAS_AVX512
template <class F>
BINCONV_AVX512_TARGET __attribute__((noinline, cold, flatten)) decltype(auto) Avx512OutOfLine(
    F& f) {
  return f();
}
#endif

template <class Kernels, class F>
BINCONV_ALWAYS_INLINE inline decltype(auto) OutOfLine(F f) {
#if BINCONV_HAS_AVX512
  if constexpr (Kernels::form == Form::Avx512)
    return Avx512OutOfLine(f);
  else
#endif
    return PlainOutOfLine(f);
}

// Calls `f.template operator()<Kernels>()` with the kernel set of `form`,
// which CanRun must allow.
template <class F>
decltype(auto) WithKernels(Form form, F&& f) {
  switch (form) {
#if BINCONV_HAS_AVX512
    case Form::Avx512:
      return WithAvx512Kernels(f);
#endif
#if BINCONV_HAS_AVX2
    case Form::Avx2:
      return WithAvx2Kernels(f);
#endif
#if BINCONV_HAS_SSE2
    case Form::Sse2:
      return f.template operator()<sse2::Kernels>();
#endif
#if BINCONV_HAS_NEON
    case Form::Neon:
      return f.template operator()<neon::Kernels>();
#endif
    default:
      return f.template operator()<portable::Kernels>();
  }
}

}  // namespace binconv
