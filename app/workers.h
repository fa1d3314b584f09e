// Conversion by several workers at once, for a regular input file. The input
// is cut into fixed blocks that the workers claim in order. A worker converts
// the lines that start in its block, the last of them on to its end wherever
// that is, into an output buffer of its own; the blocks' output reaches the
// file strictly in block order. Output, failure report and exit status are
// the single loop's in every case, and memory is a few fixed buffers a
// worker, whatever the input.
#pragma once

#include "app/files.h"
#include "convert/convert.h"

namespace binconv {

// Each worker holds about five blocks of memory.
inline constexpr unsigned MaxWorkers = 8;

// The number of workers: `setting` (BINCONV_THREADS) when it is a whole number
// from 1 up, at most MaxWorkers; otherwise one a core, at most MaxWorkers.
unsigned WorkerCount(const char* setting, unsigned cores);

// Whether `input` goes to workers: more than one is asked for, and it is a
// regular file of two blocks or more. Pipes and small files take the single
// loop.
bool TakesWorkers(const InputFile& input);

// Converts the whole input into `output` with input.workers workers, leaving
// output's own buffer empty. Raises what the single loop raises.
void ConvertWithWorkers(ConversionMode mode, InputFile& input, OutputFile& output);

// A worker's output buffer is full: waits until its block's output is next
// and writes it.
void HandOver(Worker& worker);

}  // namespace binconv
