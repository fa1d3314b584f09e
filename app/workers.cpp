#include "app/workers.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/line_sinks.h"
#include "app/lines.h"

namespace binconv {
namespace {

constexpr std::uint64_t NoBlock = std::numeric_limits<std::uint64_t>::max();

// Output buffers: one a worker, and a few more, so that a worker goes on
// converting while its lines wait for their turn.
constexpr std::size_t SpareBatches = 2;
constexpr std::size_t BatchSize = 512 * 1024;

// Bytes read past a block, where the line that runs on past it mostly ends.
constexpr std::size_t Overlap = 1024;

// Lines a worker converted, waiting for their turn. A block's lines may fill
// several batches; its last one says how the block ended.
struct Batch {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::uint64_t block = 0;
  bool last = false;           // the block's last batch
  bool ends = false;           // the input ends in the block, or the block failed
  std::uint64_t resume = 0;    // the block where the next line starts
  std::exception_ptr failure;  // what ended the block's lines
};

// What the workers share.
struct Order {
  Order(platform::FileHandle from, std::size_t size, LineBuffer& to, std::size_t workers)
      : input(from), blockSize(size), output(to), batches(workers + SpareBatches) {
    for (Batch& batch : batches) {
      batch.data = std::make_unique_for_overwrite<char[]>(BatchSize);
      free.push_back(&batch);
    }
  }

  const platform::FileHandle input;
  const std::size_t blockSize;
  LineBuffer& output;

  std::atomic<std::uint64_t> next{0};       // the next block to claim
  std::atomic<std::uint64_t> end{NoBlock};  // the first block known to end the run

  std::mutex mutex;
  std::condition_variable freed;  // a batch went back to `free`
  unsigned waiting = 0;           // workers waiting for it
  std::vector<Batch> batches;
  std::vector<Batch*> free;
  std::vector<Batch*> queued;  // in the order they came, so a block's in its order
  std::uint64_t turn = 0;      // the block whose lines go next; NoBlock once the run is over
  bool committing = false;     // a worker is taking a batch into the output
  std::exception_ptr failure;  // what ended the run
};

struct Worker final : LineDrain {
  explicit Worker(Order& shared)
      : order(shared),
        input(std::make_unique_for_overwrite<char[]>(1 + shared.blockSize + Overlap)) {}

  // The current batch is full in mid-block.
  void Take(const char* data, std::size_t size) override;

  Order& order;
  std::unique_ptr<char[]> input;  // a block, the byte before it and Overlap after
  LineBuffer lines;               // the buffer of `batch`, lent out
  Batch* batch = nullptr;
  std::uint64_t block = 0;
};

// Gives a queued batch's buffer back; returns the batch after it.
std::vector<Batch*>::iterator Release(Order& order, std::vector<Batch*>::iterator at) {
  order.free.push_back(*at);
  if (order.waiting > 0) order.freed.notify_all();
  return order.queued.erase(at);
}

// The queued batch whose turn it is, or none. Batches whose lines are not
// wanted (of a block that an earlier block's line covered, or after the end
// of the run) are let go on the way.
std::vector<Batch*>::iterator TurnBatch(Order& order) {
  std::uint64_t end = order.end.load();
  for (auto at = order.queued.begin(); at != order.queued.end();) {
    std::uint64_t block = (*at)->block;
    if (block == order.turn) return at;
    if (block < order.turn || block > end || order.turn == NoBlock)
      at = Release(order, at);
    else
      ++at;
  }
  return order.queued.end();
}

// Takes every queued batch whose turn has come into the output, in block
// order. Any worker may do it, one at a time; the lock is let go while the
// lines are copied and written.
void CommitReady(Order& order, std::unique_lock<std::mutex>& lock) {
  while (!order.committing) {
    auto at = TurnBatch(order);
    if (at == order.queued.end()) return;
    Batch& batch = **at;
    order.committing = true;
    lock.unlock();
    std::exception_ptr failure = batch.failure;
    try {
      AppendLines(order.output, batch.data.get(), batch.size);
    } catch (...) {
      failure = std::current_exception();  // a failed write: the lines after it never go
    }
    lock.lock();
    order.committing = false;
    if (failure || (batch.last && batch.ends)) {
      order.turn = NoBlock;
      order.failure = failure;
      if (batch.block < order.end.load()) order.end = batch.block;
    } else if (batch.last) {
      order.turn = batch.resume;
    }
    batch.failure = nullptr;
    Release(order, std::find(order.queued.begin(), order.queued.end(), &batch));
  }
}

// Takes a free batch as the worker's current one, committing whatever is due
// while it waits. The last free batch is kept for the worker whose block is
// the turn: a worker ahead of it waits rather than leave it none.
void TakeFreeBatch(Worker& worker, bool atTurn, std::unique_lock<std::mutex>& lock) {
  Order& order = worker.order;
  for (;;) {
    CommitReady(order, lock);
    if (order.free.size() > (atTurn && worker.block == order.turn ? 0u : 1u)) break;
    ++order.waiting;
    order.freed.wait(lock);
    --order.waiting;
  }
  worker.batch = order.free.back();
  order.free.pop_back();
  std::swap(worker.lines.data, worker.batch->data);
  worker.lines.next = worker.lines.data.get();
  worker.lines.limit = worker.lines.next + BatchSize - LineRoom;
  worker.lines.drain = &worker;
}

// Queues the worker's current batch, of `size` bytes, and takes another: in
// mid-block, or for the worker's next block.
void Queue(Worker& worker, std::size_t size, bool midBlock, std::unique_lock<std::mutex>& lock) {
  Batch& batch = *worker.batch;
  batch.size = size;
  batch.block = worker.block;
  std::swap(batch.data, worker.lines.data);
  worker.order.queued.push_back(&batch);
  TakeFreeBatch(worker, midBlock, lock);
}

void Worker::Take(const char*, std::size_t size) {
  std::unique_lock lock(order.mutex);
  batch->last = false;
  Queue(*this, size, true, lock);
}

// The block's last batch.
void Finish(Worker& worker, bool ends, std::uint64_t resume, std::exception_ptr failure) {
  Order& order = worker.order;
  std::unique_lock lock(order.mutex);
  Batch& batch = *worker.batch;
  batch.last = true;
  batch.ends = ends;
  batch.resume = resume;
  batch.failure = std::move(failure);
  // Where the input ends is certain at once, and later blocks can stop. A
  // failure counts only at its turn: a block that an earlier block's line
  // covers has no lines and no say.
  if (ends && !batch.failure && worker.block < order.end.load()) order.end = worker.block;
  Queue(worker, static_cast<std::size_t>(worker.lines.next - worker.lines.data.get()), false, lock);
}

// Blocks before `block` lie inside a line an earlier block converts: no line
// starts in them, so nobody needs to claim them.
void SkipTo(Order& order, std::uint64_t block) {
  std::uint64_t next = order.next.load();
  while (next < block && !order.next.compare_exchange_weak(next, block)) {
  }
}

// Converts the lines that start in the worker's block: those at its first
// byte when the byte before is LF (or the block is the first), and those
// after each LF in it; the last of them on to its end, past the block. True
// when the input ends here (0x1A or the end of the file); otherwise `resume`
// is the block where the next line starts.
template <class Sink>
bool ConvertBlock(Worker& worker, Sink& sink, std::uint64_t& resume) {
  Order& order = worker.order;
  const std::size_t blockSize = order.blockSize;
  const std::uint64_t begin = worker.block * blockSize;
  const std::size_t before = begin == 0 ? 0 : 1;
  char* buffer = worker.input.get();
  std::size_t got =
      platform::ReadAt(order.input, buffer, before + blockSize + Overlap, begin - before);
  if (got < before) return true;
  const char* start = buffer + before;
  const bool lastBlock = got < before + blockSize;  // the file ends in it
  const char* blockEnd = buffer + std::min(got, before + blockSize);
  const char* end = buffer + got;

  LineSplit split;
  split.lineOpen = begin == 0;
  if (before == 1 && buffer[0] != '\n') {
    // The block begins inside an earlier block's line.
    start = FirstLineEnd(start, blockEnd);
    if (start == blockEnd) return lastBlock;
    if (*start == 0x1A) return true;
    ++start;
  }
  if (!SplitLines(split, start, blockEnd, sink)) return true;
  if (!split.lineOpen) return lastBlock;

  // The last line runs on past the block: into the bytes read after it, and
  // on from there a block at a time, up to its end alone.
  std::uint64_t at = begin - before + static_cast<std::uint64_t>(blockEnd - buffer);
  std::size_t wanted = Overlap;
  for (const char* from = blockEnd;;) {
    const char* stop = FirstLineEnd(from, end);
    if (stop < end) {
      if (!SplitLines(split, from, stop + 1, sink)) return true;
      resume = (at + static_cast<std::uint64_t>(stop + 1 - from)) / blockSize;
      return false;
    }
    SplitLines(split, from, end, sink);
    if (static_cast<std::size_t>(end - from) < wanted) {
      EndLines(split, sink);
      return true;
    }
    at += wanted;
    SkipTo(order, at / blockSize);
    if (order.end.load() < worker.block) return true;  // nobody needs it
    got = platform::ReadAt(order.input, buffer, blockSize, at);
    from = buffer;
    end = buffer + got;
    wanted = blockSize;
  }
}

template <ConversionMode Mode>
void Work(Worker& worker) {
  Order& order = worker.order;
  {
    std::unique_lock lock(order.mutex);
    TakeFreeBatch(worker, false, lock);
  }
  for (;;) {
    worker.block = order.next.fetch_add(1);
    if (worker.block > order.end.load()) break;
    std::uint64_t resume = worker.block + 1;
    bool ends = true;
    std::exception_ptr failure;
    try {
      if constexpr (Mode == ConversionMode::DecimalToBinary) {
        ModeKSink sink{worker.lines, {}};
        ends = ConvertBlock(worker, sink, resume);
      } else {
        ModeDSink sink{worker.lines};
        ends = ConvertBlock(worker, sink, resume);
      }
    } catch (...) {
      failure = std::current_exception();
      ends = true;
    }
    Finish(worker, ends, resume, std::move(failure));
  }
  // Its batch back, for the workers still converting.
  std::lock_guard lock(order.mutex);
  std::swap(worker.batch->data, worker.lines.data);
  order.free.push_back(worker.batch);
  order.freed.notify_all();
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

bool TakesWorkers(const InputFile& input, const RunOptions& options) {
  if (options.workers < 2) return false;
  std::optional<std::uint64_t> size = platform::RegularFileSize(input.handle);
  return size && *size / 2 >= options.blockSize;
}

void ConvertWithWorkers(ConversionMode mode, InputFile& input, OutputFile& output,
                        const RunOptions& options) {
  const unsigned count = std::max(options.workers, 1u);
  Order order(input.handle, options.blockSize, output.lines, count);
  std::vector<std::unique_ptr<Worker>> workers;
  for (unsigned i = 0; i < count; ++i) workers.push_back(std::make_unique<Worker>(order));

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
  if (order.failure) std::rethrow_exception(order.failure);
}

}  // namespace binconv
