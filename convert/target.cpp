#include "convert/target.h"

#include <algorithm>
#include <atomic>
#include <string_view>

#if BINCONV_HAS_AVX512
#include <cpuid.h>
#endif

namespace binconv {
namespace {

bool CpuHasAvx2() {
#if BINCONV_HAS_AVX2
  // libgcc's check also asks the system whether it saves the 256-bit
  // registers, not only whether the CPU has them.
  static_assert(std::string_view(BINCONV_AVX2_FEATURES) == "avx2,bmi,bmi2",
                "the AVX2 check asks for what the set is compiled for");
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

#if BINCONV_HAS_AVX512
// A feature of BINCONV_AVX512_FEATURES as CPUID shows it: a bit of EBX or
// ECX of leaf 7, or of ECX of leaf 1.
struct CpuidBit {
  const char* name;
  unsigned leaf;
  bool ecx;
  unsigned bit;
};

constexpr CpuidBit Avx512Bits[] = {{"avx2", 7, false, bit_AVX2},
                                   {"bmi", 7, false, bit_BMI},
                                   {"bmi2", 7, false, bit_BMI2},
                                   {"popcnt", 1, true, bit_POPCNT},
                                   {"avx512f", 7, false, bit_AVX512F},
                                   {"avx512bw", 7, false, bit_AVX512BW},
                                   {"avx512vl", 7, false, bit_AVX512VL},
                                   {"avx512cd", 7, false, bit_AVX512CD},
                                   {"avx512ifma", 7, false, bit_AVX512IFMA},
                                   {"avx512vbmi", 7, true, bit_AVX512VBMI},
                                   {"avx512vbmi2", 7, true, bit_AVX512VBMI2},
                                   {"avx512bitalg", 7, true, bit_AVX512BITALG}};

// Whether the comma-separated `list` names exactly the features of `bits`,
// in their order.
consteval bool SameFeatures(std::string_view list, const CpuidBit (&bits)[std::size(Avx512Bits)]) {
  for (const CpuidBit& feature : bits) {
    std::string_view name = list.substr(0, list.find(','));
    if (name != feature.name) return false;
    list.remove_prefix(std::min(list.size(), name.size() + 1));
  }
  return list.empty();
}
static_assert(SameFeatures(BINCONV_AVX512_FEATURES, Avx512Bits),
              "the AVX-512 check asks for what the set is compiled for");
#endif

// Asked of the CPU and the system directly: a system that does not save the
// opmask and the upper halves and upper sixteen of the 512-bit registers
// would lose them on every switch of threads.
bool CpuHasAvx512() {
#if BINCONV_HAS_AVX512
  if (!CpuHasAvx2()) return false;
  // Each leaf asked once: in a virtual machine every CPUID traps to the host.
  unsigned eax, edx, leaf1Ebx, leaf1Ecx, leaf7Ebx, leaf7Ecx;
  if (!__get_cpuid_count(1, 0, &eax, &leaf1Ebx, &leaf1Ecx, &edx) ||
      !__get_cpuid_count(7, 0, &eax, &leaf7Ebx, &leaf7Ecx, &edx))
    return false;
  for (const CpuidBit& feature : Avx512Bits) {
    unsigned ebx = feature.leaf == 1 ? leaf1Ebx : leaf7Ebx;
    unsigned ecx = feature.leaf == 1 ? leaf1Ecx : leaf7Ecx;
    if (!((feature.ecx ? ecx : ebx) & feature.bit)) return false;
  }
  // SSE, AVX, opmask, ZMM_Hi256 and Hi16_ZMM state.
  constexpr std::uint64_t state = 0x2 | 0x4 | 0x20 | 0x40 | 0x80;
  return (SavedState() & state) == state;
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

const char* FormName(Form form) { return FormNames[static_cast<std::size_t>(form)]; }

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

}  // namespace binconv
