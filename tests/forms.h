// The kernel forms this machine runs, for tests that hold each of them to
// the same cases (see convert/target.h).
#pragma once

#include <string>
#include <vector>

#include "convert/kernels.h"
#include "convert/target.h"

namespace binconv {

inline std::vector<Form> RunnableForms() {
  std::vector<Form> forms;
  for (Form form : {Form::Portable, Form::Sse2, Form::Avx2})
    if (CanRun(form)) forms.push_back(form);
  return forms;
}

// Calls `f.template operator()<Kernels>()` with the kernel set of `form`.
template <class F>
void WithKernels(Form form, F&& f) {
  switch (form) {
#if BINCONV_HAS_AVX2
    case Form::Avx2:
      f.template operator()<avx2::Kernels>();
      return;
#endif
#if BINCONV_HAS_SSE2
    case Form::Sse2:
      f.template operator()<sse2::Kernels>();
      return;
#endif
    default:
      f.template operator()<portable::Kernels>();
      return;
  }
}

// Runs until destroyed with `form` as the form of runs.
struct UsingForm {
  explicit UsingForm(Form form) { UseForm(form); }
  ~UsingForm() { UseBestForm(); }
  UsingForm(const UsingForm&) = delete;
  UsingForm& operator=(const UsingForm&) = delete;
};

}  // namespace binconv
