// Kernel sets and the code over them written once: every form (portable.h,
// sse2.h, avx2.h, avx512.h, neon.h) is a type with the same members, the
// conversions below take a set as a template argument, and WithKernels is
// the one place a run's form becomes a set.
//
// A set's quick members, QuickParse and QuickBinToInt, load whole vectors
// that end at a line's end, so they may read up to `reach` bytes before the
// line; callers say how far back their bytes go, and a line nearer the start
// of them takes the plain set's members, which read the line alone. The
// whole-line ParseLine and LineBinToInt below make that choice.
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
  // How many bytes before a line's end QuickParse and QuickBinToInt read.
  { Kernels::reach } -> std::convertible_to<std::size_t>;
  // Line ends among the 64 bytes at `text` (and the byte after them).
  { Kernels::FindLineEnds(text) } -> std::same_as<LineEnds>;
  // Bit i: byte i of the 16 at `text` is LF, CR or 0x1A.
  { Kernels::SpecialBytes(text) } -> std::same_as<unsigned>;
  // Mode K: the value of a line of the set's quick shape (at least an
  // optional '-' and 1 to 10 decimal digits); false for any other text,
  // valid or not, so that the caller parses that fully.
  { Kernels::QuickParse(text, size, parsed) } -> std::same_as<bool>;
  // Mode K: all 32 digits of `value`, its top bit first (DigitsBytes bytes).
  { Kernels::Digits32(value, out) } -> std::same_as<void>;
  // Mode D: bit 15 - i set when byte i of the 16 at `text` is '1'.
  { Kernels::OnesOf16(text) } -> std::same_as<std::uint32_t>;
  // Mode D: a whole line's value.
  { Kernels::QuickBinToInt(text, size) } -> std::same_as<std::uint32_t>;
  // Mode D: `value` in decimal; DecimalBytes bytes at `out`, those past the
  // returned end scratch.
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
//     when line i is a group line (GroupLine in portable.h), and then its
//     output is ready in `group`; the 16 bytes before each line's end must
//     be readable;
//   PutBinary(group, i, out)  line i's output digits: DigitsBytes bytes at
//     `out`, returns their end;
//   DecimalGroup(base, at, out)  mode D, DecimalGroupLines lines: their
//     values in decimal, each with CR LF, from `out`; the 32 bytes before
//     each line's end must be readable, and it may write GroupSpill bytes
//     past its output's end.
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
// The sinks test a group's reach as a quick member's (InReach), which must
// then cover the 32 bytes DecimalGroup reads before a line's end.
static_assert(avx512::Kernels::reach >= 32);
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
  bool quick;
  // A line nearer its chunk's start than the set's reach is rare: marked so,
  // the compiler keeps the plain set's parse for it out of the loop's way.
  if (InReach<Kernels>(data, size, readable)) [[likely]]
    quick = Kernels::QuickParse(data, size, value);
  else
    quick = portable::Kernels::QuickParse(data, size, value);
  if (quick) return value;
  return ParseInteger({data, size});
}

// Mode D: continues `value` with the bytes at `text`, each read as one binary
// digit, 16 at a time by the OnesOf16 of `Kernels`: '1' is a one, every
// other byte a zero. Arithmetic is modulo 2^32, so only the last 32 bytes
// decide the result. Reads the line alone.
template <class Kernels>
BINCONV_ALWAYS_INLINE inline std::uint32_t BinToInt(std::uint32_t value, const char* text,
                                                    std::size_t size) {
  if (size >= 32) {
    const char* last = text + size - 32;
    return Kernels::OnesOf16(last) << 16 | Kernels::OnesOf16(last + 16);
  }
  if (size >= 16) {
    // Two overlapping loads cover the line; shared bytes give the same bits.
    auto shift = static_cast<unsigned>(size);
    return value << shift | Kernels::OnesOf16(text) << (shift - 16) |
           Kernels::OnesOf16(text + size - 16);
  }
  for (; size >= 8; text += 8, size -= 8) value = (value << 8) | portable::OnesOf8(text);
  for (; size > 0; ++text, --size) value = (value << 1) | (*text == '1');
  return value;
}

// Mode D, a whole line's value.
template <KernelSet Kernels>
BINCONV_ALWAYS_INLINE inline std::uint32_t LineBinToInt(const char* data, std::size_t size,
                                                        const char* readable) {
  return InReach<Kernels>(data, size, readable) ? Kernels::QuickBinToInt(data, size)
                                                : BinToInt<Kernels>(0, data, size);
}

// Mode K, the output for a value: IntToBin and ZeroPad to BinaryWidth at
// once, with the 32 digits of a kernel set's Digits32. Writes DigitsBytes
// bytes at `out`, returns the end of the padded digits.
template <class Kernels>
BINCONV_ALWAYS_INLINE inline char* PaddedIntToBin(std::int32_t value, char* out) {
  auto pattern = static_cast<std::uint32_t>(value);
  int width = PaddedWidth(pattern);
  Kernels::Digits32(pattern << (32 - width), out);  // first digit on the top bit
  return out + width;
}

// A rare path of a hot loop: f() called, not inlined, compiled for the set's
// CPU as the loop is. Every vector register is lost across a call, so the
// loop keeps its values in registers and saves them only where it calls;
// inlined, the path's own registers and size would spill them on every turn.
// Only the AVX-512 set's loops have such paths, and its own CallOutOfLine;
// the others' are compiled for any CPU.
template <class F>
__attribute__((noinline, cold)) decltype(auto) PlainOutOfLine(F& f) {
  return f();
}

template <class Kernels, class F>
BINCONV_ALWAYS_INLINE inline decltype(auto) OutOfLine(F f) {
#if BINCONV_HAS_AVX512
  if constexpr (Kernels::form == Form::Avx512)
    return avx512::CallOutOfLine(f);
  else
#endif
    return PlainOutOfLine(f);
}

// Calls `f.template operator()<Kernels>()` with the kernel set of `form`.
// A form this build lacks, which CanRun refuses, gets the plain set, as
// UseForm gives it.
template <class F>
decltype(auto) WithKernels(Form form, F&& f) {
  switch (form) {
#if BINCONV_HAS_AVX512
    case Form::Avx512:
      return avx512::Enter(f);
#endif
#if BINCONV_HAS_AVX2
    case Form::Avx2:
      return avx2::Enter(f);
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
