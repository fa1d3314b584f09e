#include "app/workers.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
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

// The single loop writes its buffer out when a line is to go in and this much
// or more is gathered.
constexpr std::size_t SingleLoopFill = OutputBufferSize - LineRoom;

// What the workers share.
struct Order {
  Order(const InputFile& from, OutputFile& to)
      : input(from.handle), blockSize(from.blockSize), output(to) {}

  const platform::FileHandle input;
  const std::size_t blockSize;
  OutputFile& output;

  std::atomic<std::uint64_t> next{0};       // the next block to claim
  std::atomic<std::uint64_t> end{NoBlock};  // the first block known to end the run

  std::mutex mutex;
  std::condition_variable turned;
  std::uint64_t turn = 0;      // the block whose output goes next; NoBlock once the run is over
  std::exception_ptr failure;  // what ended the run

  // Only the head, the worker whose block is the turn, touches these.
  std::uint64_t produced = 0;  // output bytes so far, written or not
  std::uint64_t fill = 0;      // of those, how many the single loop would hold unwritten
  int writeError = 0;          // a failed write, not reported yet
  std::uint64_t failedAt = 0;  // how far into the output it got
};

}  // namespace

struct Worker {
  Order& order;
  std::unique_ptr<char[]> input;  // a block and the byte before it
  OutputFile output;
  std::uint64_t block = 0;
  bool head = false;  // this block's output is next
};

namespace {

// Output up to four times the block, so that a worker seldom waits for its
// turn before the end of its block; mode K lines mostly grow 2 to 3 times.
std::size_t OutputSizeFor(std::size_t blockSize) { return 4 * blockSize + LineRoom; }

// Waits until the worker's block is the turn. False when its output is not
// wanted: the run ended before the block, or an earlier block's last line
// covered all of it (the block then has no output).
bool AwaitTurn(Worker& worker) {
  if (!worker.head) {
    Order& order = worker.order;
    std::unique_lock lock(order.mutex);
    order.turned.wait(lock, [&] { return order.turn >= worker.block || order.end < worker.block; });
    worker.head = order.turn == worker.block;
  }
  return worker.head;
}

// Writes the head's buffered lines. A failed write is reported where the
// single loop would have met it: when a line is to go into its buffer with
// SingleLoopFill bytes or more gathered since the buffer last went out, past
// the point the write reached; or at the close; and not when a line fails to
// convert before. So the report is the single loop's whatever the blocks.
// Returns the error due now, or 0.
int Commit(Worker& worker) {
  Order& order = worker.order;
  const char* data = worker.output.buffer.get();
  auto size = static_cast<std::size_t>(worker.output.next - data);
  worker.output.next = worker.output.buffer.get();
  std::uint64_t at = order.produced;
  order.produced += size;
  if (order.writeError == 0) {
    std::size_t written = 0;
    order.writeError = WriteLines(order.output, data, size, written);
    order.failedAt = at + written;
  }
  // Each pass finds the next line start where the single loop would write.
  while (size > 0) {
    std::size_t point = 0;
    if (order.fill < SingleLoopFill) {
      std::size_t need = SingleLoopFill - order.fill;
      if (need >= size) break;
      // The data is whole lines: an LF ends it.
      point = static_cast<std::size_t>(
          static_cast<const char*>(std::memchr(data + need - 1, '\n', size - need + 1)) - data + 1);
      if (point == size) break;
    }
    if (order.writeError != 0 && at + point > order.failedAt) return order.writeError;
    order.fill = 0;
    data += point;
    size -= point;
    at += point;
  }
  order.fill += size;
  return 0;
}

// Notes that the input ends in `block`, or that the run failed there.
void EndAt(Order& order, std::uint64_t block) {
  std::lock_guard lock(order.mutex);
  if (block < order.end) order.end = block;
  order.turned.notify_all();
}

// The head is done: the turn goes to block `resume`, or the run is over.
void PassTurn(Worker& worker, bool last, std::uint64_t resume, std::exception_ptr failure) {
  Order& order = worker.order;
  std::lock_guard lock(order.mutex);
  if (last) {
    order.turn = NoBlock;
    if (worker.block < order.end) order.end = worker.block;
    order.failure = std::move(failure);
  } else {
    order.turn = resume;
  }
  order.turned.notify_all();
}

// Blocks before `block` lie inside a line an earlier block converts: no line
// starts in them, so nobody needs to claim them.
void SkipTo(Order& order, std::uint64_t block) {
  std::uint64_t next = order.next.load();
  while (next < block && !order.next.compare_exchange_weak(next, block)) {
  }
}

// The first LF or 0x1A in [from, to), or `to`.
const char* LineEnd(const char* from, const char* to) {
  if (auto lf =
          static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from))))
    to = lf;
  auto stop =
      static_cast<const char*>(std::memchr(from, 0x1A, static_cast<std::size_t>(to - from)));
  return stop ? stop : to;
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
    start = LineEnd(start, end);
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
    const char* stop = LineEnd(buffer, end);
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
    worker.head = false;
    std::uint64_t resume = worker.block + 1;
    bool last = true;
    std::exception_ptr failure;
    try {
      if constexpr (Mode == ConversionMode::DecimalToBinary) {
        ModeKSink sink{worker.output, {}};
        last = ConvertBlock(worker, sink, resume);
      } else {
        ModeDSink sink{worker.output};
        last = ConvertBlock(worker, sink, resume);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // Where the input ends is certain at once, and later blocks can stop. A
    // failure counts only at its turn: a block that an earlier block's line
    // covers has no output and no say.
    if (last && !failure) EndAt(order, worker.block);
    // The block's lines go out at its turn, those before a failing line too,
    // as the single loop's buffer does before its report.
    try {
      HandOver(worker);
    } catch (...) {
      failure = std::current_exception();
      last = true;
    }
    if (worker.head) PassTurn(worker, last, resume, std::move(failure));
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

bool TakesWorkers(const InputFile& input) {
  if (input.workers < 2) return false;
  std::optional<std::uint64_t> size = platform::RegularFileSize(input.handle);
  return size && *size / 2 >= input.blockSize;
}

void HandOver(Worker& worker) {
  if (!AwaitTurn(worker)) {
    worker.output.next = worker.output.buffer.get();
    return;
  }
  if (int error = Commit(worker)) WriteFailed(error);
}

void ConvertWithWorkers(ConversionMode mode, InputFile& input, OutputFile& output) {
  Order order(input, output);
  std::vector<std::unique_ptr<Worker>> workers;
  for (unsigned i = 0; i < std::max(input.workers, 1u); ++i) {
    auto& worker = workers.emplace_back(
        new Worker{order, std::make_unique_for_overwrite<char[]>(input.blockSize + 1), {}});
    AllocateOutput(worker->output, OutputSizeFor(input.blockSize));
    worker->output.worker = worker.get();
  }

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
  // The single loop's last write, at the close, is where a failed one is
  // reported that no later write point reported.
  if (order.writeError != 0) WriteFailed(order.writeError);
}

}  // namespace binconv
