// The kernel forms this machine runs, for tests that hold each of them to
// the same cases through WithKernels (convert/kernels.h).
#pragma once

#include <string>
#include <vector>

#include "convert/kernels.h"
#include "convert/target.h"

namespace binconv {

inline std::vector<Form> RunnableForms() {
  std::vector<Form> forms;
  for (Form form : Forms)
    if (CanRun(form)) forms.push_back(form);
  return forms;
}

// The forms of `forms` whose kernel set `has` holds for: a lambda templated
// on the set, as WithKernels calls it.
template <class Has>
std::vector<Form> FormsWhere(std::vector<Form> forms, Has has) {
  std::erase_if(forms, [&](Form form) { return !WithKernels(form, has); });
  return forms;
}

// Names a test of each form after the form.
struct FormNamed {
  template <class ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return FormName(info.param);
  }
};

// Runs until destroyed with `form` as the form of runs.
struct UsingForm {
  explicit UsingForm(Form form) { UseForm(form); }
  ~UsingForm() { UseBestForm(); }
  UsingForm(const UsingForm&) = delete;
  UsingForm& operator=(const UsingForm&) = delete;
};

}  // namespace binconv
