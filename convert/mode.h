// The two conversions a run may make, as the mode argument names them.
#pragma once

namespace binconv {

enum class ConversionMode { DecimalToBinary, BinaryToDecimal };

}  // namespace binconv
