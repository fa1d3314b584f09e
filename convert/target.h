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

#include <cstdint>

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

// What the AVX2 forms are compiled for, and what the CPU check asks for.
#define BINCONV_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2")))
// The same for the AVX-512 forms, which use the AVX2 ones where those are as
// good: byte lanes (BW), masks on 128- and 256-bit vectors (VL), 52-bit
// multiply-adds (IFMA) for IntToDec, the compress of 16-bit lanes (VBMI2)
// and POPCNT for the line index, and for the groups of lines: leading zero
// counts (CD), byte permutes of two tables (VBMI), byte compress (VBMI2)
// and the pick of bits into a mask (BITALG).
#define BINCONV_AVX512_TARGET                                                      \
  __attribute__((                                                                  \
      target("avx2,bmi,bmi2,popcnt,avx512f,avx512bw,avx512vl,avx512cd,avx512ifma," \
             "avx512vbmi,avx512vbmi2,avx512bitalg")))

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

// Every form, plainest first: what the tests and benchmarks go through.
inline constexpr Form Forms[] = {Form::Portable, Form::Sse2, Form::Avx2, Form::Avx512, Form::Neon};

const char* FormName(Form form);

// Whether this build has `form` and this CPU can run it.
bool CanRun(Form form);

// The form runs use: the best this CPU runs, unless the build forces a
// plainer one or a test chose one with UseForm.
Form ActiveForm();

// For tests: makes ActiveForm return `form` (which CanRun must allow) until
// the next call; the default returns with the best form.
void UseForm(Form form);
void UseBestForm();

}  // namespace binconv
