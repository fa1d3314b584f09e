#include "convert/target.h"

#include <atomic>

#include "convert/neon.h"
#include "convert/sse2.h"

#if BINCONV_HAS_AVX512
#include <cpuid.h>
#endif

namespace binconv {
namespace {

bool CpuHasAvx2() {
#if BINCONV_HAS_AVX2
  // libgcc's check also asks the system whether it saves the 256-bit
  // registers, not only whether the CPU has them.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
#else
  return false;
#endif
}

#if BINCONV_HAS_AVX512
// The register state the system saves on a switch (XCR0), read by XGETBV,
// which the CPU has where CPUID says OSXSAVE.
std::uint64_t SavedState() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE)) return 0;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return std::uint64_t{high} << 32 | low;
}
#endif

// Asked of the CPU and the system directly: a system that does not save the
// opmask and the upper halves and upper sixteen of the 512-bit registers
// would lose them on every switch of threads.
bool CpuHasAvx512() {
#if BINCONV_HAS_AVX512
  unsigned eax, ebx, ecx, edx;
  if (!CpuHasAvx2() || !__builtin_cpu_supports("popcnt") ||
      !__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
    return false;
  constexpr unsigned features =
      bit_AVX512F | bit_AVX512BW | bit_AVX512VL | bit_AVX512CD | bit_AVX512IFMA;
  constexpr unsigned moreFeatures = bit_AVX512VBMI | bit_AVX512VBMI2 | bit_AVX512BITALG;
  // SSE, AVX, opmask, ZMM_Hi256 and Hi16_ZMM state.
  constexpr std::uint64_t state = 0x2 | 0x4 | 0x20 | 0x40 | 0x80;
  return (ebx & features) == features && (ecx & moreFeatures) == moreFeatures &&
         (SavedState() & state) == state;
#else
  return false;
#endif
}

Form BestForm() {
  static const Form best = BINCONV_USE_AVX512 && CpuHasAvx512() ? Form::Avx512
                           : BINCONV_USE_AVX2 && CpuHasAvx2()   ? Form::Avx2
                           : BINCONV_USE_SSE2                   ? Form::Sse2
                           : BINCONV_USE_NEON                   ? Form::Neon
                                                                : Form::Portable;
  return best;
}

// Set before any worker starts; atomic all the same, so that a test that
// switches forms between runs never races with a reader.
std::atomic<Form> chosen{BestForm()};

}  // namespace

const char* FormName(Form form) {
  static constexpr const char* names[] = {"portable", "sse2", "avx2", "avx512", "neon"};
  return names[static_cast<int>(form)];
}

bool CanRun(Form form) {
  switch (form) {
    case Form::Portable:
      return true;
    case Form::Sse2:
      return BINCONV_HAS_SSE2;
    case Form::Avx2:
      return CpuHasAvx2();
    case Form::Avx512:
      return CpuHasAvx512();
    case Form::Neon:
      return BINCONV_HAS_NEON;
  }
  return false;
}

Form ActiveForm() { return chosen.load(std::memory_order_relaxed); }

void UseForm(Form form) {
  chosen.store(CanRun(form) ? form : Form::Portable, std::memory_order_relaxed);
}

void UseBestForm() { chosen.store(BestForm(), std::memory_order_relaxed); }

#if BINCONV_HAS_SSE2
constinit const sse2::ParseConstants sse2::Parse;
#endif
#if BINCONV_HAS_NEON
constinit const neon::Constants neon::Lanes;
#endif

}  // namespace binconv
