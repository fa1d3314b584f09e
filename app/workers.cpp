#include "app/workers.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/line_sinks.h"
#include "app/lines.h"
#include "app/ordered_commit.h"

namespace binconv {
namespace {

constexpr std::size_t BatchSize = 512 * 1024;

// A batch's lines: its buffer, lent to the worker while it fills it, and the
// bytes of it that are lines.
struct BatchLines {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;

  bool empty() const { return size == 0; }
  void clear() { size = 0; }
};

using Commit = OrderedCommit<BatchLines>;

std::vector<Batch<BatchLines>> MakeBatches(std::size_t count) {
  std::vector<Batch<BatchLines>> batches(count);
  for (Batch<BatchLines>& batch : batches)
    batch.lines.data = std::make_unique_for_overwrite<char[]>(BatchSize);
  return batches;
}

// What the workers of one run share.
struct Shared {
  Shared(platform::FileHandle from, std::size_t size, OutputFile& to, std::size_t workers)
      : input(from), blockSize(size), output(to), commit(MakeBatches(Commit::PoolSize(workers))) {}

  const platform::FileHandle input;
  const std::size_t blockSize;
  OutputFile& output;  // written by one worker at a time, as the commit grants

  std::mutex mutex;              // held for every step of the commit
  std::condition_variable wake;  // a batch freed
  unsigned waiting = 0;          // workers waiting for that
  Commit commit;
};

// A step under the lock, and the waiting workers woken where it may let them
// go on.
template <class Step>
Action Stepped(Shared& shared, Step step) {
  std::uint64_t before = shared.commit.Wakes();
  Action action = step();
  if (shared.waiting > 0 && shared.commit.Wakes() != before) shared.wake.notify_all();
  return action;
}

// Appends the batch that the worker writes to the output: the failure, if
// the output's writes fail.
std::exception_ptr WriteBatch(Shared& shared, BatchId id) {
  const BatchLines& lines = shared.commit[id].lines;
  try {
    AppendLines(shared.output, lines.data.get(), lines.size);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// One step of `worker`, and the writes and waits it asks for, each followed
// by the step that comes after it: up to where the worker converts or
// stops. The lock is let go while it writes or waits.
template <class Step>
Action StepOf(Shared& shared, WorkerState& worker, Step step) {
  std::unique_lock lock(shared.mutex);
  Action action = Stepped(shared, step);
  for (;;) {
    if (action == Action::Write) {
      lock.unlock();
      std::exception_ptr failure = WriteBatch(shared, *worker.writing);
      lock.lock();
      action = Stepped(shared, [&] { return shared.commit.Written(worker, failure); });
    } else if (action == Action::Wait) {
      ++shared.waiting;
      shared.wake.wait(lock);
      --shared.waiting;
      action = Stepped(shared, [&] { return shared.commit.Resume(worker); });
    } else {
      return action;
    }
  }
}

struct Worker final : LineDrain {
  explicit Worker(Shared& shared)
      : shared(shared), input(std::make_unique_for_overwrite<char[]>(1 + shared.blockSize)) {}

  // The held batch is full in mid-block: it is queued, and the worker
  // takes another, writing what is due and waiting if it must.
  void Drain(LineBuffer& full) override;

  Shared& shared;
  std::unique_ptr<char[]> input;  // a block and the byte before it, or a span
  LineBuffer lines;               // the held batch's buffer, lent out
  WorkerState state;
};

// Lends the buffer of the batch the worker holds to its lines.
void Lend(Worker& worker) {
  BatchLines& batch = worker.shared.commit[*worker.state.batch].lines;
  worker.lines.data = std::move(batch.data);
  worker.lines.next = worker.lines.data.get();
  worker.lines.limit = worker.lines.next + BatchSize - LineRoom;
  worker.lines.drain = &worker;
}

// The buffer back from the worker's lines into its batch, with the lines
// converted into it.
void GiveBack(Worker& worker) {
  BatchLines& batch = worker.shared.commit[*worker.state.batch].lines;
  batch.size = RemoveLines(worker.lines).size();
  batch.data = std::move(worker.lines.data);
}

void Worker::Drain(LineBuffer&) {
  StepOf(shared, state, [&] {
    GiveBack(*this);
    return shared.commit.BatchFull(state);
  });
  Lend(*this);
}

// A block as read: the byte before it (unless it is the first), then its
// spans.
struct BlockText {
  std::uint64_t offset = 0;  // of buffer[0] in the file
  char* buffer = nullptr;
  const char* start = nullptr;           // where its first line starts
  const char* limit = nullptr;           // past the block's last byte read
  bool fileEnds = false;                 // the file ends in the block
  std::exception_ptr failure = nullptr;  // its rest could not be read: it stops at its head
};

// Reads the span that starts at `offset`.
std::size_t ReadSpan(Worker& worker, char* into, std::uint64_t offset) {
  return platform::ReadAt(worker.shared.input, into,
                          SpanEnd(offset, worker.shared.blockSize) - offset, offset);
}

// Nothing when the block starts past the end of the file. A failure to read
// its head is raised; its rest's failure comes after the lines of its head.
std::optional<BlockText> ReadBlock(Worker& worker) {
  const std::size_t blockSize = worker.shared.blockSize;
  const std::uint64_t begin = worker.state.block * blockSize;
  const std::size_t before = begin == 0 ? 0 : 1;
  BlockText text{.offset = begin - before, .buffer = worker.input.get()};
  text.start = text.buffer + before;
  const std::size_t head = SpanEnd(begin, blockSize) - begin;
  std::size_t got = platform::ReadAt(worker.shared.input, text.buffer, before + head, text.offset);
  if (got < before) return std::nullopt;
  got -= before;
  if (got == head && head < blockSize) {
    try {
      got += ReadSpan(worker, text.buffer + before + got, begin + got);
    } catch (...) {
      text.failure = std::current_exception();
    }
  }
  text.fileEnds = !text.failure && got < blockSize;
  text.limit = text.buffer + before + got;
  return text;
}

// Moves text.start to where the block's first line starts: its first byte
// when the byte before is LF (or it is the first block), else past the
// first line end in it. The outcome when no line starts in the block.
std::optional<BlockOutcome> FindFirstLine(Worker& worker, BlockText& text) {
  if (text.start == text.buffer || text.buffer[0] == '\n') return std::nullopt;
  text.start = FirstLineEnd(text.start, text.limit);
  if (text.start == text.limit) {
    if (text.failure) std::rethrow_exception(text.failure);
    if (text.fileEnds) return InputEnds{};
    return NextLineIn{worker.state.block + 1};
  }
  if (*text.start == 0x1A) return InputEnds{};
  ++text.start;
  return std::nullopt;
}

// Whether the worker's lines still count, now that the line it converts
// has run on to block `reached`.
bool ReadsOn(Worker& worker, std::uint64_t reached) {
  std::lock_guard lock(worker.shared.mutex);
  return worker.shared.commit.ReadsOn(worker.state, reached);
}

// The block's last line runs on past it from `at`, a span at a time, up to
// its line end alone: mostly into the next block's head.
template <class Sink>
BlockOutcome RunOnLine(Worker& worker, LineSplit& split, std::uint64_t at, Sink& sink) {
  const std::size_t blockSize = worker.shared.blockSize;
  char* into = worker.input.get();
  for (;;) {
    std::size_t wanted = SpanEnd(at, blockSize) - at;
    std::size_t got = ReadSpan(worker, into, at);
    const char* limit = into + got;
    const char* stop = FirstLineEnd(into, limit);
    if (stop < limit) {
      if (!SplitLines(split, into, stop + 1, sink)) return InputEnds{};
      return NextLineIn{(at + static_cast<std::uint64_t>(stop + 1 - into)) / blockSize};
    }
    SplitLines(split, into, limit, sink);
    if (got < wanted) {
      EndLines(split, sink);
      return InputEnds{};
    }
    at += got;
    if (!ReadsOn(worker, at / blockSize)) return NotNeeded{};
  }
}

// Converts the lines that start in the worker's block, the last of them on
// to its line end, past the block.
template <class Sink>
BlockOutcome ConvertBlock(Worker& worker, Sink& sink) {
  std::optional<BlockText> text = ReadBlock(worker);
  if (!text) return InputEnds{};
  if (std::optional<BlockOutcome> noLine = FindFirstLine(worker, *text)) return *noLine;
  LineSplit split;
  split.lineOpen = worker.state.block == 0;
  if (!SplitLines(split, text->start, text->limit, sink)) return InputEnds{};
  if (text->failure) std::rethrow_exception(text->failure);
  if (split.lineOpen)
    return RunOnLine(worker, split,
                     text->offset + static_cast<std::uint64_t>(text->limit - text->buffer), sink);
  if (text->fileEnds) return InputEnds{};
  return NextLineIn{worker.state.block + 1};
}

template <ConversionMode Mode>
BlockOutcome ConvertBlock(Worker& worker) {
  try {
    if constexpr (Mode == ConversionMode::DecimalToBinary) {
      ModeKSink sink{worker.lines, {}};
      return ConvertBlock(worker, sink);
    } else {
      ModeDSink sink{worker.lines};
      return ConvertBlock(worker, sink);
    }
  } catch (...) {
    if (!worker.state.batch) throw;  // not the block's lines that failed: see Work
    return std::current_exception();
  }
}

// Claims blocks in order and converts them until none is needed. A failure
// outside a block's lines ends the run like any other.
template <ConversionMode Mode>
void Work(Worker& worker) {
  Shared& shared = worker.shared;
  Commit& commit = shared.commit;
  try {
    Action action = StepOf(shared, worker.state, [&] { return commit.Start(worker.state); });
    while (action == Action::Convert) {
      Lend(worker);
      BlockOutcome outcome = ConvertBlock<Mode>(worker);
      action = StepOf(shared, worker.state, [&] {
        GiveBack(worker);
        return commit.BlockDone(worker.state, std::move(outcome));
      });
    }
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    StepOf(shared, worker.state, [&] {
      if (worker.lines.data) GiveBack(worker);
      return commit.Abandon(worker.state, failure);
    });
  }
}

// The shared state and the workers' buffers.
struct Crew {
  Crew(platform::FileHandle input, std::size_t blockSize, OutputFile& output, unsigned count)
      : shared(input, blockSize, output, count) {
    for (unsigned i = 0; i < count; ++i) workers.push_back(std::make_unique<Worker>(shared));
  }

  Shared shared;
  std::vector<std::unique_ptr<Worker>> workers;
};

// A crew of `count` workers, or of fewer where memory is short; nothing when
// not even two fit.
std::unique_ptr<Crew> Hire(platform::FileHandle input, std::size_t blockSize, OutputFile& output,
                           unsigned count) {
  for (; count >= 2; --count) {
    try {
      return std::make_unique<Crew>(input, blockSize, output, count);
    } catch (const std::bad_alloc&) {
    }
  }
  return nullptr;
}

}  // namespace

unsigned WorkerCount(const char* setting, unsigned cores) {
  std::string_view text = setting ? setting : "";
  unsigned value = 0;
  auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!text.empty() && stop == text.data() + text.size()) {
    if (error == std::errc::result_out_of_range) return MaxWorkers;
    if (error == std::errc{} && value >= 1) return std::min(value, MaxWorkers);
  }
  return std::clamp(cores, 1u, MaxWorkers);
}

bool TakesWorkers(const InputFile& input, unsigned workers, std::size_t blockSize) {
  if (workers < 2) return false;
  std::optional<std::uint64_t> size = platform::RegularFileSize(input.handle);
  return size && *size / 2 >= blockSize;
}

bool ConvertWithWorkers(ConversionMode mode, InputFile& input, OutputFile& output, unsigned count,
                        std::size_t blockSize) {
  std::unique_ptr<Crew> crew = Hire(input.handle, blockSize, output, count);
  if (!crew) return false;
  auto work = mode == ConversionMode::DecimalToBinary ? Work<ConversionMode::DecimalToBinary>
                                                      : Work<ConversionMode::BinaryToDecimal>;
  std::vector<std::thread> threads;
  try {
    threads.reserve(crew->workers.size() - 1);
    for (std::size_t i = 1; i < crew->workers.size(); ++i)
      threads.emplace_back(work, std::ref(*crew->workers[i]));
  } catch (const std::system_error&) {
    // The workers that started, this thread among them, do it all.
  } catch (const std::bad_alloc&) {
  }
  work(*crew->workers[0]);
  for (std::thread& thread : threads) thread.join();
  if (std::exception_ptr failure = crew->shared.commit.Failure()) std::rethrow_exception(failure);
  return true;
}

}  // namespace binconv
