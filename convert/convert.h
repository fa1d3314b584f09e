// The two line conversions over a kernel set (kernels.h): mode K parses a
// decimal or hex integer (ParseLine) and writes its 32-bit pattern in binary
// (PaddedIntToBin); mode D reads binary digits (LineBinToInt, BinToInt) and
// writes the value in decimal (the set's IntToDec). Pure functions over
// caller buffers; a line that arrives in pieces goes through IntegerParse
// or BinToInt piece by piece.
#pragma once

#include "convert/kernels.h"
#include "convert/mode.h"

namespace binconv {

// Room a converted line may need at `out`, scratch bytes included: the
// widest write of a kernel (shared.h), and a line's CR LF after its digits.
inline constexpr int LineRoom = 64;
static_assert(LineRoom >= DigitsBytes + 2 && LineRoom >= DecimalBytes && LineRoom >= GroupSpill);

}  // namespace binconv
