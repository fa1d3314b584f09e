#include "convert/target.h"

#include <atomic>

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

Form BestForm() {
  static const Form best = BINCONV_USE_AVX2 && CpuHasAvx2() ? Form::Avx2
                           : BINCONV_USE_SSE2               ? Form::Sse2
                                                            : Form::Portable;
  return best;
}

// Set before any worker starts; atomic all the same, so that a test that
// switches forms between runs never races with a reader.
std::atomic<Form> chosen{BestForm()};

}  // namespace

const char* FormName(Form form) {
  static constexpr const char* names[] = {"portable", "sse2", "avx2"};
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
  }
  return false;
}

Form ActiveForm() { return chosen.load(std::memory_order_relaxed); }

void UseForm(Form form) {
  chosen.store(CanRun(form) ? form : Form::Portable, std::memory_order_relaxed);
}

void UseBestForm() { chosen.store(BestForm(), std::memory_order_relaxed); }

}  // namespace binconv
