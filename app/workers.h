// Conversion by several workers at once, for a regular input file, told as
// the walk of one claim:
//
//   1. Claimed. A worker claims a run of consecutive blocks (fixed spans of
//      the input, see SpanEnd) from the ordered commit
//      (app/ordered_commit.h), as many as its last claim's lines say will
//      fill half a batch, up to 16; and takes a free batch to convert into.
//   2. Read. It reads each block of the claim as the single loop reads it,
//      span by span, with the byte before it, so that a failed read stops
//      every run at the same line.
//   3. Split into a batch. The lines that start in the block go through the
//      line rules (app/lines.h) and a sink of the mode (app/line_sinks.h)
//      into the batch; the block's last line runs on past its end, into the
//      next block's head, which the worker keeps for its next block.
//   4. Queued. A full batch, or the batch of the claim's last block, goes to
//      the commit's queue, and the worker takes another free batch. Where
//      none may be taken (the last is kept for the turn's claim), it waits:
//      it sleeps on its own condition variable until a step that frees a
//      batch grants one to it, and no other step wakes it.
//   5. Written. The worker whose step finds the batch whose turn it is, and
//      no batch being written, writes it: any worker, with no lock held, so
//      that one batch at a time goes out, strictly in block order. Its lines
//      go out from the batch itself (AppendLines), in the very writes the
//      single loop makes; the whole lines past its last write point stay
//      pending, to go with the next batch's.
//   6. The tail kept. When the input ends, the pending lines go to the
//      output's own buffer (KeepPending), which the close writes.
//
// Who writes: the worker that finds the turn's batch. A writer thread that
// alone waits for the order measured slower on two cores, where it takes a
// core from the conversion; with the wake-ups granted one at a time, the
// workers that the output's write cannot keep busy sleep, so more workers
// than that cost no time. Memory is a few fixed buffers a worker, whatever
// the input.
#pragma once

#include <cstddef>

#include "app/files.h"
#include "convert/mode.h"

namespace binconv {

// More workers measured no faster on 15 processors, in either mode: eight
// already keep the output's writes busy, and each one more takes its
// buffers.
inline constexpr unsigned MaxWorkers = 8;

// The number of workers: `setting` (BINCONV_THREADS) when it is a whole number
// from 1 up, at most MaxWorkers; otherwise one for each of the processors the
// run may use, at most MaxWorkers.
unsigned WorkerCount(const char* setting, unsigned processors);

// Whether `input` goes to `workers` workers: more than one is asked for, and
// it is a regular file of two blocks or more. Pipes and small files take the
// single loop.
bool TakesWorkers(const InputFile& input, unsigned workers, std::size_t blockSize);

// Converts the whole input into the output with `workers` workers,
// or as many as memory and the system let start, in blocks of `blockSize`
// bytes; raises what the single loop raises. False, with nothing done, when
// not even two workers' buffers fit.
bool ConvertWithWorkers(ConversionMode mode, InputFile& input, OutputFile& output, unsigned workers,
                        std::size_t blockSize);

}  // namespace binconv
