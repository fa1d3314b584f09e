// The conversion run: every input line through one conversion to one output
// line, then both files closed.
#pragma once

#include "app/files.h"
#include "convert/convert.h"

namespace binconv {

// Raises the run's failures (EConvertError, EInOutError, std::bad_alloc).
void Run(ConversionMode mode, InputFile& input, OutputFile& output);

}  // namespace binconv
