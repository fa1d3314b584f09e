// What the compiler and the target machine offer beyond standard C++.
//
// Every kernel has a plain C++ form, the reference its vector forms are
// tested against and the one used where none applies. A vector form is
// compiled wherever the target has its instructions (BINCONV_HAS_*), and
// used unless the build asks for the plain forms with BINCONV_PORTABLE, so
// that those can be tested and timed on this machine too (BINCONV_USE_*).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#define BINCONV_HAS_SSE2 1
#else
#define BINCONV_HAS_SSE2 0
#endif

#if BINCONV_HAS_SSE2 && !defined(BINCONV_PORTABLE)
#define BINCONV_USE_SSE2 1
#else
#define BINCONV_USE_SSE2 0
#endif

// For small helpers in the per-byte loops that the compiler would otherwise
// leave as calls.
#define BINCONV_ALWAYS_INLINE __attribute__((always_inline))

// The code address a function returns to: where its caller called it.
#define BINCONV_RETURN_ADDRESS() __builtin_return_address(0)
