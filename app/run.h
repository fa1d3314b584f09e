// The conversion run: every input line through one conversion to one output
// line, then both files closed.
#pragma once

#include <cstddef>

#include "app/files.h"
#include "convert/mode.h"

namespace binconv {

struct RunOptions {
  unsigned workers = 1;                // more than one: see app/workers.h
  std::size_t blockSize = 128 * 1024;  // the workers' blocks, and what spans are cut from
};

// Raises the run's failures (EConvertError, EInOutError, std::bad_alloc).
void Run(ConversionMode mode, InputFile& input, OutputFile& output, const RunOptions& options);

}  // namespace binconv
