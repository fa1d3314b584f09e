#include "app/workers.h"

#include <algorithm>
#include <array>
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

// A worker's output buffers: while some wait for their turn, it converts on
// into another.
constexpr std::size_t BatchesPerWorker = 2;
constexpr std::size_t BatchSize = 256 * 1024;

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

struct Worker;

// What the workers share.
struct Order {
  Order(platform::FileHandle from, std::size_t size, LineBuffer& to)
      : input(from), blockSize(size), output(to) {}

  const platform::FileHandle input;
  const std::size_t blockSize;
  LineBuffer& output;
  std::vector<std::unique_ptr<Worker>> workers;

  std::atomic<std::uint64_t> next{0};       // the next block to claim
  std::atomic<std::uint64_t> end{NoBlock};  // the first block known to end the run

  std::mutex mutex;
  std::condition_variable changed;  // a batch was queued or went out
  std::uint64_t turn = 0;           // the block whose lines go next; NoBlock once the run is over
  bool committing = false;          // a worker is taking a batch into the output
  std::exception_ptr failure;       // what ended the run
};

struct Worker final : LineDrain {
  Worker(Order& shared, std::size_t blockSize) : order(shared) {
    input = std::make_unique_for_overwrite<char[]>(blockSize + 1);  // a block and the byte before
    for (Batch& batch : batches) batch.data = std::make_unique_for_overwrite<char[]>(BatchSize);
    Reuse(0);
  }

  // The current batch is full in mid-block.
  void Take(const char* data, std::size_t size) override;

  Order& order;
  std::unique_ptr<char[]> input;
  LineBuffer lines;  // the current batch, lent out of `batches`
  std::array<Batch, BatchesPerWorker> batches;
  std::size_t first = 0;   // the oldest waiting batch
  std::size_t queued = 0;  // batches waiting from `first` on; the one after them is current
  std::uint64_t block = 0;

  Batch& Current() { return batches[(first + queued) % BatchesPerWorker]; }

  // Lends the buffer of batch `index` to `lines`.
  void Reuse(std::size_t index) {
    std::swap(lines.data, batches[index].data);
    lines.next = lines.data.get();
    lines.limit = lines.next + BatchSize - LineRoom;
    lines.drain = this;
  }
};

// The waiting batch whose turn it is, or none. Batches whose lines are not
// wanted (of a block that an earlier block's line covered, or after the end
// of the run) are let go on the way.
std::pair<Worker*, Batch*> TurnBatch(Order& order) {
  std::uint64_t end = order.end.load();
  for (auto& worker : order.workers) {
    while (worker->queued > 0) {
      Batch& batch = worker->batches[worker->first];
      if (batch.block == order.turn) return {worker.get(), &batch};
      if (batch.block > order.turn && batch.block <= end && order.turn != NoBlock) break;
      worker->first = (worker->first + 1) % BatchesPerWorker;
      --worker->queued;
    }
  }
  return {nullptr, nullptr};
}

// Takes every waiting batch whose turn has come into the output, in block
// order. Any worker may do it, one at a time; the lock is let go while the
// lines are copied and written.
void CommitReady(Order& order, std::unique_lock<std::mutex>& lock) {
  while (!order.committing) {
    auto [worker, batch] = TurnBatch(order);
    if (!batch) return;
    order.committing = true;
    lock.unlock();
    std::exception_ptr failure = batch->failure;
    try {
      AppendLines(order.output, batch->data.get(), batch->size);
    } catch (...) {
      failure = std::current_exception();  // a failed write: the lines after it never go
    }
    lock.lock();
    order.committing = false;
    if (failure || (batch->last && batch->ends)) {
      order.turn = NoBlock;
      order.failure = failure;
      if (batch->block < order.end.load()) order.end = batch->block;
    } else if (batch->last) {
      order.turn = batch->resume;
    }
    worker->first = (worker->first + 1) % BatchesPerWorker;
    --worker->queued;
    order.changed.notify_all();
  }
}

// Queues the current batch, and waits until a buffer is free for the next,
// committing whatever is due meanwhile.
void Queue(Worker& worker, std::size_t size, std::unique_lock<std::mutex>& lock) {
  Batch& batch = worker.Current();
  batch.size = size;
  batch.block = worker.block;
  std::swap(batch.data, worker.lines.data);
  ++worker.queued;
  for (;;) {
    CommitReady(worker.order, lock);
    if (worker.queued < BatchesPerWorker) break;
    worker.order.changed.wait(lock);
  }
  worker.Reuse((worker.first + worker.queued) % BatchesPerWorker);
}

void Worker::Take(const char*, std::size_t size) {
  std::unique_lock lock(order.mutex);
  Current().last = false;
  Queue(*this, size, lock);
}

// The block's last batch.
void Finish(Worker& worker, bool ends, std::uint64_t resume, std::exception_ptr failure) {
  Order& order = worker.order;
  std::unique_lock lock(order.mutex);
  Batch& batch = worker.Current();
  batch.last = true;
  batch.ends = ends;
  batch.resume = resume;
  batch.failure = std::move(failure);
  // Where the input ends is certain at once, and later blocks can stop. A
  // failure counts only at its turn: a block that an earlier block's line
  // covers has no lines and no say.
  if (ends && !batch.failure && worker.block < order.end.load()) order.end = worker.block;
  Queue(worker, static_cast<std::size_t>(worker.lines.next - worker.lines.data.get()), lock);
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
  std::size_t got = platform::ReadAt(order.input, buffer, blockSize + before, begin - before);
  if (got < before) return true;
  const bool full = got == blockSize + before;
  const char* start = buffer + before;
  const char* end = buffer + got;

  LineSplit split;
  split.lineOpen = begin == 0;
  if (before == 1 && buffer[0] != '\n') {
    // The block begins inside an earlier block's line.
    start = FirstLineEnd(start, end);
    if (start == end) return !full;
    if (*start == 0x1A) return true;
    ++start;
  }
  if (!SplitLines(split, start, end, sink)) return true;
  if (!full) {
    EndLines(split, sink);
    return true;
  }
  if (!split.lineOpen) return false;

  // The last line runs on past the block: read on up to its end alone.
  for (std::uint64_t at = begin + blockSize;; at += blockSize) {
    if (order.end.load() < worker.block) return true;  // nobody needs it
    got = platform::ReadAt(order.input, buffer, blockSize, at);
    end = buffer + got;
    const char* stop = FirstLineEnd(buffer, end);
    if (stop < end) {
      if (!SplitLines(split, buffer, stop + 1, sink)) return true;
      resume = (at + static_cast<std::uint64_t>(stop + 1 - buffer)) / blockSize;
      return false;
    }
    SplitLines(split, buffer, end, sink);
    if (got < blockSize) {
      EndLines(split, sink);
      return true;
    }
    SkipTo(order, (at + blockSize) / blockSize);
  }
}

template <ConversionMode Mode>
void Work(Worker& worker) {
  Order& order = worker.order;
  for (;;) {
    worker.block = order.next.fetch_add(1);
    if (worker.block > order.end.load()) return;
    std::uint64_t resume = worker.block + 1;
    bool ends = true;
    std::exception_ptr failure;
    try {
      if constexpr (Mode == ConversionMode::DecimalToBinary) {
        EncodeLines sink{worker.lines, {}};
        ends = ConvertBlock(worker, sink, resume);
      } else {
        DecodeLines sink{worker.lines};
        ends = ConvertBlock(worker, sink, resume);
      }
    } catch (...) {
      failure = std::current_exception();
      ends = true;
    }
    Finish(worker, ends, resume, std::move(failure));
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

bool TakesWorkers(const InputFile& input, const RunOptions& options) {
  if (options.workers < 2) return false;
  std::optional<std::uint64_t> size = platform::RegularFileSize(input.handle);
  return size && *size / 2 >= options.blockSize;
}

void ConvertWithWorkers(ConversionMode mode, InputFile& input, OutputFile& output,
                        const RunOptions& options) {
  Order order(input.handle, options.blockSize, output.lines);
  for (unsigned i = 0; i < std::max(options.workers, 1u); ++i)
    order.workers.push_back(std::make_unique<Worker>(order, options.blockSize));

  auto work = mode == ConversionMode::DecimalToBinary ? Work<ConversionMode::DecimalToBinary>
                                                      : Work<ConversionMode::BinaryToDecimal>;
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < order.workers.size(); ++i) {
    try {
      threads.emplace_back(work, std::ref(*order.workers[i]));
    } catch (const std::system_error&) {
      break;  // the workers started, this thread among them, do it all
    }
  }
  work(*order.workers[0]);
  for (std::thread& thread : threads) thread.join();
  if (order.failure) std::rethrow_exception(order.failure);
}

}  // namespace binconv
