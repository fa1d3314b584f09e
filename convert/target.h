// What the compiler and the target machine offer beyond standard C++, and
// which form of the kernels a run uses.
//
// Every kernel has a plain C++ form, the reference its vector forms are
// tested against and the one used where none applies. The SSE2 forms are
// compiled wherever the target has SSE2 (BINCONV_HAS_SSE2); the AVX2 forms
// on x86-64 (BINCONV_HAS_AVX2), as functions compiled for AVX2 by target
// attributes alone, so that the program still runs on any x86-64 and takes
// them only where a CPU check at start finds AVX2 and BMI2.
//
// The forms of one kind are gathered in a kernel set (convert/kernels.h);
// the line splitter and the sinks are templates over it, and a run picks one
// set for every block, so no line pays for a choice.
//
// Builds can force plainer forms, so that those are tested and timed on this
// machine too: BINCONV_PORTABLE (the plain forms) and BINCONV_SSE2_ONLY (the
// SSE2 forms even where the CPU has AVX2).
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

// What the AVX2 forms are compiled for, and what the CPU check asks for.
#define BINCONV_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2")))

// 32 bytes from anywhere. No function of ours takes or gives a 256-bit value:
// mingw-w64 does not align the stack for one.
#define BINCONV_LOAD256(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))

// For small helpers in the per-byte loops that the compiler would otherwise
// leave as calls.
#define BINCONV_ALWAYS_INLINE __attribute__((always_inline))

// The code address a function returns to: where its caller called it.
#define BINCONV_RETURN_ADDRESS() __builtin_return_address(0)

namespace binconv {

enum class Form : std::uint8_t { Portable, Sse2, Avx2 };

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
