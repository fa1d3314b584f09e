// What the compiler and the machine offer beyond standard C++, and which form
// of the kernels a run uses.
//
// The AVX2 and AVX-512 forms are compiled by target attributes alone, so
// that the program still runs on any x86-64 and takes them only where a
// check at start finds that the CPU has them and the system saves their
// registers. Builds can force plainer forms (BINCONV_PORTABLE,
// BINCONV_SSE2_ONLY, BINCONV_AVX2_ONLY) so that those are tested and timed
// on this machine too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#define BINCONV_HAS_SSE2 1
#else
#define BINCONV_HAS_SSE2 0
#endif

#if BINCONV_HAS_SSE2 && defined(__x86_64__)
#include <immintrin.h>
#define BINCONV_HAS_AVX2 1
#else
#define BINCONV_HAS_AVX2 0
#endif

// Every x86-64 compiler that builds the AVX2 forms builds the AVX-512 ones.
#define BINCONV_HAS_AVX512 BINCONV_HAS_AVX2

#if BINCONV_HAS_SSE2 && !defined(BINCONV_PORTABLE)
#define BINCONV_USE_SSE2 1
#else
#define BINCONV_USE_SSE2 0
#endif

#if BINCONV_HAS_AVX2 && BINCONV_USE_SSE2 && !defined(BINCONV_SSE2_ONLY)
#define BINCONV_USE_AVX2 1
#else
#define BINCONV_USE_AVX2 0
#endif

#if BINCONV_USE_AVX2 && !defined(BINCONV_AVX2_ONLY)
#define BINCONV_USE_AVX512 1
#else
#define BINCONV_USE_AVX512 0
#endif

// What the AVX2 set is compiled for, and what the CPU check asks for: the
// one list of its features, which target.cpp holds its check to.
#define BINCONV_AVX2_FEATURES "avx2,bmi,bmi2"
// The same for the AVX-512 set, which uses the AVX2 kernels where those are
// as good: byte lanes (BW), masks on 128- and 256-bit vectors (VL), 52-bit
// multiply-adds (IFMA) for IntToDec, the compress of 16-bit lanes (VBMI2)
// and POPCNT for the line index, and for the groups of lines: leading zero
// counts (CD), byte permutes of two tables (VBMI), byte compress (VBMI2)
// and the pick of bits into a mask (BITALG).
#define BINCONV_AVX512_FEATURES                            \
  BINCONV_AVX2_FEATURES                                    \
  ",popcnt,avx512f,avx512bw,avx512vl,avx512cd,avx512ifma," \
  "avx512vbmi,avx512vbmi2,avx512bitalg"

// A set's target region: every function defined between
// BINCONV_TARGET_BEGIN(features) and BINCONV_TARGET_END is compiled for
// those features, as though each had the target attribute, so that a set's
// file names its CPU once. A region includes no header.
#define BINCONV_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define BINCONV_TARGET_BEGIN(features) \
  BINCONV_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define BINCONV_TARGET_END _Pragma("clang attribute pop")
#else
#define BINCONV_TARGET_BEGIN(features) \
  _Pragma("GCC push_options") BINCONV_PRAGMA(GCC target(features))
#define BINCONV_TARGET_END _Pragma("GCC pop_options")
#endif

// Every AArch64 CPU has NEON; the set is written for its
// little-endian lane order. BINCONV_SIMDE_NEON, a test build's option,
// compiles the same set on x86-64 through SIMDe, which implements the NEON
// intrinsics in plain C++ and SSE, so that the tests and fuzz targets of
// this machine check it too; x86-64 runs never take it.
#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#define BINCONV_HAS_NEON 1
#elif defined(BINCONV_SIMDE_NEON)
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>
#define BINCONV_HAS_NEON 1
#else
#define BINCONV_HAS_NEON 0
#endif

#if BINCONV_HAS_NEON && defined(__aarch64__) && !defined(BINCONV_PORTABLE)
#define BINCONV_USE_NEON 1
#else
#define BINCONV_USE_NEON 0
#endif

// For small helpers in the per-byte loops that the compiler would otherwise
// leave as calls.
#define BINCONV_ALWAYS_INLINE __attribute__((always_inline))

// The code address a function returns to: where its caller called it.
#define BINCONV_RETURN_ADDRESS() __builtin_return_address(0)

namespace binconv {

// `value`, of which the compiler may assume nothing after: where it would
// otherwise narrow arithmetic to the width that the value came in, and
// widen the result again.
template <class T>
BINCONV_ALWAYS_INLINE inline T Opaque(T value) {
  asm("" : "+r"(value));
  return value;
}

enum class Form : std::uint8_t { Portable, Sse2, Avx2, Avx512, Neon };

// Every form, plainest first: what the tests and benchmarks go through, and
// its name in their reports. The one list of forms: each Form is its index
// here, which the assertion below holds the enum to.
inline constexpr Form Forms[] = {Form::Portable, Form::Sse2, Form::Avx2, Form::Avx512, Form::Neon};
inline constexpr const char* FormNames[] = {"portable", "sse2", "avx2", "avx512", "neon"};

consteval bool FormsInOrder() {
  for (std::size_t i = 0; i < std::size(Forms); ++i)
    if (static_cast<std::size_t>(Forms[i]) != i) return false;
  return std::size(Forms) == std::size(FormNames) &&
         static_cast<std::size_t>(Form::Neon) + 1 == std::size(Forms);
}
static_assert(FormsInOrder(), "Forms and FormNames list every Form once, in its order");

const char* FormName(Form form);

// Whether this build has `form` and this CPU can run it.
bool CanRun(Form form);

// The form runs use: the best this CPU runs, unless the build forces a
// plainer one or a test chose one with UseForm.
Form ActiveForm();

// For tests: makes ActiveForm return `form` until the next call, or the
// plain form where CanRun refuses `form`; UseBestForm returns to the best.
void UseForm(Form form);
void UseBestForm();

}  // namespace binconv
