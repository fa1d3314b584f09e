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

// The longest claim, in blocks: enough input that a worker's steps are few
// where a block's lines are short.
constexpr std::uint64_t MaxClaim = 16;

// The lines a claim should come to: three quarters of a batch, so that most
// claims fill one batch and leave room for the lines of a longer block than
// the last. A worker ahead of the turn waits once for each batch it is
// granted, so fuller batches mean fewer waits: with half a batch, mode D with
// eight workers waited 1.14 times a write, with three quarters 0.74 times,
// and no slower on two cores or eight.
constexpr std::size_t TargetClaimBytes = BatchSize * 3 / 4;

// A batch's buffer, lent to the worker while it fills it, and the
// bytes of it that are lines.
struct BatchBuffer {
  Storage data;
  std::size_t size = 0;

  bool empty() const { return size == 0; }
  void clear() { size = 0; }
};

using Commit = OrderedCommit<BatchBuffer>;

std::vector<Batch<BatchBuffer>> MakeBatches(Pages& pages, std::size_t count) {
  std::vector<Batch<BatchBuffer>> batches(count);
  for (Batch<BatchBuffer>& batch : batches) batch.lines.data = pages.Cut(BatchSize);
  return batches;
}

// What the workers of one run share: the spare batches, to which each
// worker hired adds its own.
struct Shared {
  Shared(platform::FileHandle from, std::size_t size, OutputFile& to)
      : input(from),
        blockSize(size),
        output(to),
        pending{pages.Cut(BatchSize), BatchSize},
        commit(MakeBatches(pages, SpareBatches), MaxWorkers, MaxClaim) {
    wakes.reserve(MaxWorkers);
  }

  Pages pages;  // of the batches, the pending lines and the workers' input
  const platform::FileHandle input;
  const std::size_t blockSize;
  OutputFile& output;    // written by one worker at a time, as the commit grants
  PendingLines pending;  // the output's lines not written yet, in place of its buffer's

  std::mutex mutex;  // held for every step of the commit
  Commit commit;
  // A worker's, by its id: woken once a step granted it a batch.
  std::vector<std::unique_ptr<std::condition_variable>> wakes;
};

struct Worker final : LineDrain {
  explicit Worker(Shared& shared) : shared(shared), input(shared.pages.Cut(1 + shared.blockSize)) {}

  // The held batch is full in mid-block: it is queued, and the worker
  // takes another, writing what is due and waiting if it must.
  void Drain(LineBuffer& full) override;

  Shared& shared;
  Storage input;     // a block and the byte before it, or a span and the byte before
  LineBuffer lines;  // the held batch's buffer, lent out
  WorkerState state;
  std::size_t claimBytes = 0;      // of the lines of its claim so far
  std::vector<std::size_t> woken;  // the workers its steps granted a batch, to wake

  // The head span of a block that a line ran on into, as read then, in
  // `input` as ReadBlock would read it: the worker mostly goes straight on
  // in that block, and reads it once.
  std::optional<std::uint64_t> keptHead;  // its block
  std::size_t keptSize = 0;               // its bytes read
};

// Takes from the commit the workers that the worker's steps granted a
// batch.
void TakeWoken(Worker& worker) {
  worker.shared.commit.WakeGranted([&](std::size_t id) { worker.woken.push_back(id); });
}

// Wakes them, with the lock let go, so that none wakes to find it held.
void Wake(Worker& worker) {
  for (std::size_t id : worker.woken) worker.shared.wakes[id]->notify_one();
  worker.woken.clear();
}

// Appends the batch that the worker writes to the output: the failure, if
// the output's writes fail.
std::exception_ptr WriteBatch(Shared& shared, BatchId id) {
  BatchBuffer& lines = shared.commit[id].lines;
  try {
    AppendLines(shared.output, shared.pending, lines.data, lines.size);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// One step of the worker, and the writes and waits it asks for, each
// followed by the step that comes after it: up to where the worker converts
// or stops. The lock is let go while it writes, wakes others or waits.
template <class Step>
Action StepOf(Worker& worker, Step step) {
  Shared& shared = worker.shared;
  WorkerState& state = worker.state;
  std::unique_lock lock(shared.mutex);
  Action action = step();
  for (;;) {
    TakeWoken(worker);
    if (action == Action::Write) {
      lock.unlock();
      Wake(worker);
      std::exception_ptr failure = WriteBatch(shared, *state.writing);
      lock.lock();
      action = shared.commit.Written(state, failure);
    } else if (action == Action::Wait) {
      if (!worker.woken.empty()) {
        lock.unlock();
        Wake(worker);
        lock.lock();
      }
      shared.wakes[state.id]->wait(lock, [&] { return !shared.commit.Waits(state); });
      action = shared.commit.Resume(state);
    } else {
      lock.unlock();
      Wake(worker);
      return action;
    }
  }
}

// Lends the buffer of the batch the worker holds to its lines.
void Lend(Worker& worker) {
  BatchBuffer& batch = worker.shared.commit[*worker.state.batch].lines;
  worker.lines.data = std::move(batch.data);
  worker.lines.next = worker.lines.data.get();
  worker.lines.limit = worker.lines.next + BatchSize - LineRoom;
  worker.lines.drain = &worker;
}

// The buffer back from the worker's lines into its batch, with the lines
// converted into it.
void GiveBack(Worker& worker) {
  BatchBuffer& batch = worker.shared.commit[*worker.state.batch].lines;
  batch.size = RemoveLines(worker.lines).size();
  batch.data = std::move(worker.lines.data);
  worker.claimBytes += batch.size;
}

// Once its block is done: the claim the worker asks for next, as long as its
// claim's lines so far say would come to TargetClaimBytes.
void AskForClaim(Worker& worker) {
  WorkerState& state = worker.state;
  const std::uint64_t blocks = state.block - state.claim + 1;
  state.claimBlocks = TargetClaimBytes * blocks / std::max<std::size_t>(worker.claimBytes, 1);
  worker.claimBytes = 0;
}

void Worker::Drain(LineBuffer&) {
  Action action = StepOf(*this, [&] {
    GiveBack(*this);
    return shared.commit.BatchFull(state);
  });
  // A full batch never stops the worker, which is in mid-claim: it always
  // holds a batch to go on in after this step.
  Expect(action == Action::Convert, "a full batch leaves the worker converting");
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

// The bytes of the block's head span and the byte before it in text.buffer:
// those kept, where they are of this block, else read. A kept head is used
// once: the reset only marks it so, as a worker's blocks only grow and a
// used one could never match again.
std::size_t ReadHead(Worker& worker, const BlockText& text, std::size_t size) {
  if (std::exchange(worker.keptHead, std::nullopt) == worker.state.block)
    return static_cast<std::size_t>(text.start - text.buffer) + worker.keptSize;
  return platform::ReadAt(worker.shared.input, text.buffer, size, text.offset);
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
  std::size_t got = ReadHead(worker, text, before + head);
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

// A step under the lock: whether the worker's lines still count, now that
// the line it converts has run on to block `reached`.
bool LineRunsOn(Worker& worker, std::uint64_t reached) {
  std::lock_guard lock(worker.shared.mutex);
  return worker.shared.commit.LineRunsOn(worker.state, reached);
}

// The block's last line runs on past it, a span at a time, up to its line
// end alone: mostly into the next block's head, which is kept. Each span is
// read after the byte before it, as ReadBlock reads a block.
template <class Sink>
BlockOutcome RunOnLine(Worker& worker, LineSplit& split, const BlockText& text, Sink& sink) {
  const std::size_t blockSize = worker.shared.blockSize;
  std::uint64_t at = text.offset + static_cast<std::uint64_t>(text.limit - text.buffer);
  char last = text.limit > text.buffer ? text.limit[-1] : '\n';  // none before the file
  char* into = worker.input.get() + 1;
  for (;;) {
    std::size_t wanted = SpanEnd(at, blockSize) - at;
    Expect(wanted > 0, "every span reaches past where it is read from");
    into[-1] = last;
    std::size_t got = ReadSpan(worker, into, at);
    const char* limit = into + got;
    const char* stop = FirstLineEnd(into, limit);
    if (stop < limit) {
      if (at % blockSize == 0) {
        worker.keptHead = at / blockSize;
        worker.keptSize = got;
      }
      if (!SplitLines(split, into, stop + 1, sink)) return InputEnds{};
      return NextLineIn{(at + static_cast<std::uint64_t>(stop + 1 - into)) / blockSize};
    }
    SplitLines(split, into, limit, sink);
    if (got < wanted) {
      EndLines(split, sink);
      return InputEnds{};
    }
    at += got;
    // A run-on line's spans hold no LF, so this byte is never the LF that
    // FindFirstLine asks about; it is kept so that a kept head has the very
    // byte before it that ReadBlock would read.
    last = limit[-1];
    if (!LineRunsOn(worker, at / blockSize)) return NotNeeded{};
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
  if (split.lineOpen) return RunOnLine(worker, split, *text, sink);
  if (text->fileEnds) return InputEnds{};
  return NextLineIn{worker.state.block + 1};
}

template <ConversionMode Mode>
BlockOutcome ConvertBlock(Worker& worker) {
  try {
    SinkOf<Mode> sink{worker.lines};
    return ConvertBlock(worker, sink);
  } catch (...) {
    if (!worker.state.batch) throw;  // not the block's lines that failed: see Work
    return std::current_exception();
  }
}

// Claims runs of blocks in order and converts them until none is needed. A
// failure outside a block's lines ends the run like any other.
template <ConversionMode Mode>
void Work(Worker& worker) {
  Shared& shared = worker.shared;
  Commit& commit = shared.commit;
  try {
    Action action = StepOf(worker, [&] { return commit.Start(worker.state); });
    while (action == Action::Convert) {
      Lend(worker);
      BlockOutcome outcome = ConvertBlock<Mode>(worker);
      while (Commit::GoesOnInClaim(worker.state, outcome)) outcome = ConvertBlock<Mode>(worker);
      action = StepOf(worker, [&] {
        GiveBack(worker);
        AskForClaim(worker);
        return commit.BlockDone(worker.state, std::move(outcome));
      });
    }
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    StepOf(worker, [&] {
      if (worker.lines.data) GiveBack(worker);
      return commit.Abandon(worker.state, failure);
    });
  }
}

using WorkFunction = void (*)(Worker&);

// The shared state, the workers, and the threads of workers 1 on: worker 0
// is the run's own thread.
struct Crew {
  Crew(platform::FileHandle input, std::size_t blockSize, OutputFile& output)
      : shared(input, blockSize, output) {}

  ~Crew() {
    for (std::thread& thread : threads) thread.join();
  }

  Shared shared;
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::thread> threads;
};

// Hires up to `count` workers one at a time, each with its batch, its
// buffers and, but for the first, which is this thread, its thread, until
// one of them does not fit: so that more memory never hires fewer. Each
// thread goes to work at once; this one once the hiring is over. The number
// hired.
std::size_t HireWorkers(Crew& crew, unsigned count, WorkFunction work) {
  Shared& shared = crew.shared;
  try {
    crew.workers.reserve(count);
    crew.threads.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
      auto worker = std::make_unique<Worker>(shared);
      worker->woken.reserve(MaxWorkers);
      auto batch = std::move(MakeBatches(shared.pages, 1).front());
      shared.wakes.push_back(std::make_unique<std::condition_variable>());
      Worker& hired = *crew.workers.emplace_back(std::move(worker));
      Worker& first = *crew.workers.front();
      {
        std::lock_guard lock(shared.mutex);
        hired.state = shared.commit.AddWorker(std::move(batch));
        TakeWoken(first);
      }
      Wake(first);
      if (index > 0) crew.threads.emplace_back([&hired, work] { work(hired); });
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {  // no thread started
  }
  return crew.threads.size() + 1;
}

}  // namespace

unsigned WorkerCount(const char* setting, unsigned processors) {
  std::string_view text = setting ? setting : "";
  unsigned value = 0;
  auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!text.empty() && stop == text.data() + text.size()) {
    if (error == std::errc::result_out_of_range) return MaxWorkers;
    if (error == std::errc{} && value >= 1) return std::min(value, MaxWorkers);
  }
  return std::clamp(processors, 1u, MaxWorkers);
}

bool TakesWorkers(const InputFile& input, unsigned workers, std::size_t blockSize) {
  if (workers < 2) return false;
  std::optional<std::uint64_t> size = platform::RegularFileSize(input.handle);
  return size && *size / 2 >= blockSize;
}

bool ConvertWithWorkers(ConversionMode mode, InputFile& input, OutputFile& output, unsigned count,
                        std::size_t blockSize) {
  WorkFunction work =
      WithMode(mode, []<ConversionMode Mode>() -> WorkFunction { return Work<Mode>; });
  std::unique_ptr<Crew> crew;
  try {
    crew = std::make_unique<Crew>(input.handle, blockSize, output);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (HireWorkers(*crew, count, work) < 2) return false;
  work(*crew->workers[0]);
  for (std::thread& thread : crew->threads) thread.join();
  crew->threads.clear();
  Expect(crew->shared.commit.AllFree(), "every batch came back");
  KeepPending(output, crew->shared.pending);
  if (std::exception_ptr failure = crew->shared.commit.Failure()) std::rethrow_exception(failure);
  return true;
}

}  // namespace binconv
