// Conversion by several workers at once, for a regular input file. The input
// is cut into fixed blocks that the workers claim in order. A worker converts
// the lines that start in its block, the last of them on to its end wherever
// that is, into batches, and goes on to its next block while they wait for
// their turn; an ordered commit (app/ordered_commit.h) has one worker at a
// time take the batches into the output's buffer strictly in block order.
// The workers read the single loop's spans (see SpanEnd), so the output, the
// writes and the failure are the single loop's in every case. Memory is a
// few fixed buffers a worker, whatever the input.
#pragma once

#include <cstddef>

#include "app/files.h"
#include "convert/mode.h"

namespace binconv {

inline constexpr unsigned MaxWorkers = 8;

// The number of workers: `setting` (BINCONV_THREADS) when it is a whole number
// from 1 up, at most MaxWorkers; otherwise one a core, at most MaxWorkers.
unsigned WorkerCount(const char* setting, unsigned cores);

// Whether `input` goes to `workers` workers: more than one is asked for, and
// it is a regular file of two blocks or more. Pipes and small files take the
// single loop.
bool TakesWorkers(const InputFile& input, unsigned workers, std::size_t blockSize);

// Converts the whole input into the output's buffer with `workers` workers,
// or as many as memory and the system let start, in blocks of `blockSize`
// bytes; raises what the single loop raises. False, with nothing done, when
// not even two workers' buffers fit.
bool ConvertWithWorkers(ConversionMode mode, InputFile& input, OutputFile& output, unsigned workers,
                        std::size_t blockSize);

}  // namespace binconv
