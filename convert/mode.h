// The two conversions a run may make, as the mode argument names them.
#pragma once

namespace binconv {

enum class ConversionMode { DecimalToBinary, BinaryToDecimal };

// Calls `f.template operator()<Mode>()` with `mode` as a constant: the one
// place a run's mode becomes a type's choice.
template <class F>
decltype(auto) WithMode(ConversionMode mode, F&& f) {
  if (mode == ConversionMode::DecimalToBinary)
    return f.template operator()<ConversionMode::DecimalToBinary>();
  return f.template operator()<ConversionMode::BinaryToDecimal>();
}

}  // namespace binconv
