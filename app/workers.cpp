#include "app/workers.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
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

// Output buffers: one a worker, and a few more, so that a worker goes on
// converting while its lines wait for their turn.
constexpr std::size_t SpareBatches = 2;
constexpr std::size_t BatchSize = 512 * 1024;

// Bytes read past a block, where the line that runs on past it mostly ends.
constexpr std::size_t Overlap = 1024;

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
      : input(from), blockSize(size), output(to), commit(MakeBatches(workers + SpareBatches)) {}

  const platform::FileHandle input;
  const std::size_t blockSize;
  OutputFile& output;

  std::mutex mutex;               // held for every call of the commit
  std::condition_variable freed;  // a batch went back to the pool
  unsigned waiting = 0;           // workers waiting for one
  Commit commit;
};

struct Worker final : LineDrain {
  explicit Worker(Shared& shared)
      : shared(shared),
        input(std::make_unique_for_overwrite<char[]>(1 + shared.blockSize + Overlap)) {}

  // The held batch is full in mid-block: queued, and exchanged for another.
  void Drain(LineBuffer& full) override;

  Shared& shared;
  std::unique_ptr<char[]> input;  // a block, the byte before it and Overlap after
  LineBuffer lines;               // the held batch's buffer, lent out
  std::optional<Commit::BatchId> batch;
  std::uint64_t block = 0;
};

void WakeWaiting(Shared& shared) {
  if (shared.waiting > 0) shared.freed.notify_all();
}

// Takes every batch whose turn has come into the output, in block order. Any
// worker may do it, one at a time; the lock is let go while the lines are
// copied and written.
void CommitDue(Shared& shared, std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (shared.commit.FreeUnneeded()) WakeWaiting(shared);
    std::optional<Commit::BatchId> id = shared.commit.StartCommit();
    if (!id) return;
    const BatchLines& lines = shared.commit[*id].lines;
    lock.unlock();
    std::exception_ptr writeFailure;
    try {
      AppendLines(shared.output, lines.data.get(), lines.size);
    } catch (...) {
      writeFailure = std::current_exception();  // the lines after it never go
    }
    lock.lock();
    shared.commit.EndCommit(*id, std::move(writeFailure));
    WakeWaiting(shared);
  }
}

// Takes a free batch for the worker's block and lends its buffer to the
// worker's lines, committing whatever is due while it waits.
void TakeBatch(Worker& worker, std::unique_lock<std::mutex>& lock) {
  Shared& shared = worker.shared;
  for (;;) {
    CommitDue(shared, lock);
    if ((worker.batch = shared.commit.Take(worker.block))) break;
    ++shared.waiting;
    shared.freed.wait(lock);
    --shared.waiting;
  }
  worker.lines.data = std::move(shared.commit[*worker.batch].lines.data);
  worker.lines.next = worker.lines.data.get();
  worker.lines.limit = worker.lines.next + BatchSize - LineRoom;
  worker.lines.drain = &worker;
}

// The held batch with its buffer back from `lent`, holding the lines
// converted into it.
Commit::BatchId GiveBack(Worker& worker, LineBuffer& lent) {
  BatchLines& lines = worker.shared.commit[*worker.batch].lines;
  lines.size = TakeLines(lent).size();
  lines.data = std::move(lent.data);
  return *std::exchange(worker.batch, std::nullopt);
}

void Worker::Drain(LineBuffer& full) {
  std::unique_lock lock(shared.mutex);
  shared.commit.Queue(GiveBack(*this, full), block, std::nullopt);
  TakeBatch(*this, lock);
}

// A block as read: the byte before it (unless it is the first), the block,
// and Overlap bytes after it.
struct BlockText {
  std::uint64_t offset = 0;  // of buffer[0] in the file
  const char* buffer = nullptr;
  const char* start = nullptr;       // where its first line starts
  const char* blockLimit = nullptr;  // past the block's last byte
  const char* readLimit = nullptr;   // past the last byte read
  bool fileEnds = false;             // the file ends in the block
};

// Nothing when the block starts past the end of the file.
std::optional<BlockText> ReadBlock(Worker& worker) {
  const std::size_t blockSize = worker.shared.blockSize;
  const std::uint64_t begin = worker.block * blockSize;
  const std::size_t before = begin == 0 ? 0 : 1;
  BlockText text{.offset = begin - before, .buffer = worker.input.get()};
  std::size_t got = platform::ReadAt(worker.shared.input, worker.input.get(),
                                     before + blockSize + Overlap, text.offset);
  if (got < before) return std::nullopt;
  text.start = text.buffer + before;
  text.fileEnds = got < before + blockSize;
  text.blockLimit = text.buffer + std::min(got, before + blockSize);
  text.readLimit = text.buffer + got;
  return text;
}

// Moves text.start to where the block's first line starts: its first byte
// when the byte before is LF (or it is the first block), else past the
// first line end in it. The outcome when no line starts in the block.
std::optional<BlockOutcome> FindFirstLine(Worker& worker, BlockText& text) {
  if (text.start == text.buffer || text.buffer[0] == '\n') return std::nullopt;
  text.start = FirstLineEnd(text.start, text.blockLimit);
  if (text.start == text.blockLimit) {
    if (text.fileEnds) return InputEnds{};
    return NextLineIn{worker.block + 1};
  }
  if (*text.start == 0x1A) return InputEnds{};
  ++text.start;
  return std::nullopt;
}

// Whether the worker's lines still count, now that the line it converts
// has run on to block `reached`: no line starts in the blocks it covers.
bool StillNeeded(Worker& worker, std::uint64_t reached) {
  std::lock_guard lock(worker.shared.mutex);
  worker.shared.commit.SkipTo(reached);
  return worker.shared.commit.Needs(worker.block);
}

// The block's last line runs on past it: into the bytes read after it, and
// on from there a block at a time, up to its line end alone.
template <class Sink>
BlockOutcome RunOnLine(Worker& worker, LineSplit& split, const BlockText& text, Sink& sink) {
  const std::size_t blockSize = worker.shared.blockSize;
  std::uint64_t at = text.offset + static_cast<std::uint64_t>(text.blockLimit - text.buffer);
  std::size_t wanted = Overlap;
  const char* from = text.blockLimit;
  const char* limit = text.readLimit;
  for (;;) {
    const char* stop = FirstLineEnd(from, limit);
    if (stop < limit) {
      if (!SplitLines(split, from, stop + 1, sink)) return InputEnds{};
      return NextLineIn{(at + static_cast<std::uint64_t>(stop + 1 - from)) / blockSize};
    }
    SplitLines(split, from, limit, sink);
    if (static_cast<std::size_t>(limit - from) < wanted) {
      EndLines(split, sink);
      return InputEnds{};
    }
    at += wanted;
    // Its lines go nowhere: how it would end does not count.
    if (!StillNeeded(worker, at / blockSize)) return InputEnds{};
    from = worker.input.get();
    limit = from + platform::ReadAt(worker.shared.input, worker.input.get(), blockSize, at);
    wanted = blockSize;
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
  split.lineOpen = worker.block == 0;
  if (!SplitLines(split, text->start, text->blockLimit, sink)) return InputEnds{};
  if (split.lineOpen) return RunOnLine(worker, split, *text, sink);
  if (text->fileEnds) return InputEnds{};
  return NextLineIn{worker.block + 1};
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
    if (!worker.batch) throw;  // not the block's lines that failed: see Work
    return std::current_exception();
  }
}

// Claims blocks in order and converts them until none is needed. A failure
// outside a block's lines ends the run like any other.
template <ConversionMode Mode>
void Work(Worker& worker) {
  Shared& shared = worker.shared;
  try {
    std::unique_lock lock(shared.mutex);
    for (;;) {
      CommitDue(shared, lock);
      std::optional<std::uint64_t> block = shared.commit.Claim();
      if (!block) return;
      worker.block = *block;
      TakeBatch(worker, lock);
      lock.unlock();
      BlockOutcome outcome = ConvertBlock<Mode>(worker);
      lock.lock();
      shared.commit.Queue(GiveBack(worker, worker.lines), worker.block, std::move(outcome));
    }
  } catch (...) {
    std::lock_guard lock(shared.mutex);
    std::optional<Commit::BatchId> held;
    if (worker.batch) held = GiveBack(worker, worker.lines);
    shared.commit.Abandon(std::current_exception(), held);
    shared.freed.notify_all();
  }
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

void ConvertWithWorkers(ConversionMode mode, InputFile& input, OutputFile& output, unsigned count,
                        std::size_t blockSize) {
  count = std::max(count, 1u);
  Shared shared(input.handle, blockSize, output, count);
  std::vector<std::unique_ptr<Worker>> workers;
  for (unsigned i = 0; i < count; ++i) workers.push_back(std::make_unique<Worker>(shared));

  auto work = mode == ConversionMode::DecimalToBinary ? Work<ConversionMode::DecimalToBinary>
                                                      : Work<ConversionMode::BinaryToDecimal>;
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < workers.size(); ++i) {
    try {
      threads.emplace_back(work, std::ref(*workers[i]));
    } catch (const std::system_error&) {
      break;  // the workers started, this thread among them, do it all
    }
  }
  work(*workers[0]);
  for (std::thread& thread : threads) thread.join();
  if (std::exception_ptr failure = shared.commit.Failure()) std::rethrow_exception(failure);
}

}  // namespace binconv
