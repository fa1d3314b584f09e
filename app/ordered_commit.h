// The ordered commit: how workers that convert blocks in any order hand their
// lines to one output strictly in block order, and learn where the run stops.
// The protocol alone, with no threads, locks or I/O: the workers call it
// under one lock, and a test drives it through every interleaving of small
// cases.
//
// Its invariant, checked after every step in test builds:
//   - every batch is in exactly one place: free, queued, or held (by the
//     worker filling it, or by the commit in progress);
//   - a free batch is empty: no lines, no block, no outcome;
//   - the turn only moves forward, and once the run is over it stays so.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace binconv {

// How the lines of a block ended: the input ends in it (0x1A or the end of
// the file), or the next line starts in another block, or a failure.
struct InputEnds {
  bool operator==(const InputEnds&) const = default;
};
struct NextLineIn {
  std::uint64_t block;
  bool operator==(const NextLineIn&) const = default;
};
using BlockOutcome = std::variant<InputEnds, NextLineIn, std::exception_ptr>;

// Lines of one block, waiting for their turn. A block's lines may fill
// several batches; its last one alone carries the outcome.
template <class Lines>
struct Batch {
  Lines lines;
  std::uint64_t block = 0;
  std::optional<BlockOutcome> outcome;

  bool operator==(const Batch&) const = default;
};

#if defined(BINCONV_CHECKS) || !defined(NDEBUG)
inline constexpr bool CheckedBuild = true;
#else
inline constexpr bool CheckedBuild = false;
#endif

// Lines: the batch's payload, with empty() and clear().
template <class Lines>
class OrderedCommit {
 public:
  using BatchId = std::size_t;

  // The batches start free, and empty.
  explicit OrderedCommit(std::vector<Batch<Lines>> pool)
      : batches_(std::move(pool)), places_(batches_.size(), Place::Free) {
    free_.reserve(batches_.size());
    queued_.reserve(batches_.size());
    for (BatchId id = 0; id < batches_.size(); ++id) free_.push_back(id);
    Check();
  }

  Batch<Lines>& operator[](BatchId id) { return batches_[id]; }

  // The next block to convert, in order; nothing once none is needed.
  std::optional<std::uint64_t> Claim() {
    if (turn_ == RunOver || next_ > finalBlock_) return std::nullopt;
    return next_++;
  }

  // Blocks before `block` lie inside a line that an earlier block converts:
  // no line starts in them, so nobody claims them.
  void SkipTo(std::uint64_t block) { next_ = std::max(next_, block); }

  // Whether the lines of `block` may still go to the output.
  bool Needs(std::uint64_t block) const {
    return turn_ != RunOver && turn_ <= block && block <= finalBlock_;
  }

  // A free batch for the worker converting `block`; nothing means wait. The
  // last free batch is kept for the block whose turn it is: the workers
  // ahead of it wait, so it never waits on them.
  std::optional<BatchId> Take(std::uint64_t block) {
    if (free_.size() <= (block == turn_ ? 0u : 1u)) return std::nullopt;
    BatchId id = free_.back();
    free_.pop_back();
    places_[id] = Place::Held;
    Check();
    return id;
  }

  // Queues a batch of `block` that a worker filled; `outcome` is given with
  // the block's last batch only. Where the input ends is certain at once, so
  // later blocks stop; a failure counts only at its turn.
  void Queue(BatchId id, std::uint64_t block, std::optional<BlockOutcome> outcome) {
    Batch<Lines>& batch = batches_[id];
    batch.block = block;
    batch.outcome = std::move(outcome);
    if (batch.outcome && std::holds_alternative<InputEnds>(*batch.outcome) && Needs(block))
      finalBlock_ = block;
    places_[id] = Place::Queued;
    queued_.push_back(id);
    Check();
  }

  // Frees the queued batches whose lines no longer count: of a block inside
  // an earlier block's line, or after where the run stops. True when it
  // freed any.
  bool FreeUnneeded() {
    std::size_t kept = 0;
    for (BatchId id : queued_) {
      if (Needs(batches_[id].block))
        queued_[kept++] = id;
      else
        Free(id);
    }
    const bool freed = kept < queued_.size();
    queued_.resize(kept);
    Check();
    return freed;
  }

  // The batch whose turn it is, held for the commit; nothing while another
  // commit is in progress or while none is due.
  std::optional<BatchId> StartCommit() {
    if (committing_) return std::nullopt;
    auto at = std::find_if(queued_.begin(), queued_.end(),
                           [&](BatchId id) { return batches_[id].block == turn_; });
    if (at == queued_.end()) return std::nullopt;
    BatchId id = *at;
    queued_.erase(at);
    places_[id] = Place::Held;
    committing_ = true;
    Check();
    return id;
  }

  // The batch from StartCommit is in the output, or `writeFailure` stopped
  // it there. Its outcome, read here once, moves the turn or ends the run.
  void EndCommit(BatchId id, std::exception_ptr writeFailure) {
    std::optional<BlockOutcome> outcome = std::exchange(batches_[id].outcome, std::nullopt);
    committing_ = false;
    if (writeFailure) {
      StopRun(std::move(writeFailure));
    } else if (outcome) {
      if (auto* next = std::get_if<NextLineIn>(&*outcome))
        MoveTurn(next->block);
      else if (auto* failure = std::get_if<std::exception_ptr>(&*outcome))
        StopRun(*failure);
      else
        StopRun(nullptr);
    }
    Free(id);
    Check();
  }

  // A worker failed outside any block's lines: the run ends with `failure`
  // unless it is over already. `held`: the batch the worker held.
  void Abandon(std::exception_ptr failure, std::optional<BatchId> held) {
    StopRun(std::move(failure));
    if (held) Free(*held);
    Check();
  }

  // What ended the run; none when the input ended.
  std::exception_ptr Failure() const { return failure_; }

  bool operator==(const OrderedCommit&) const = default;

 private:
  enum class Place : unsigned char { Free, Queued, Held };
  static constexpr std::uint64_t RunOver = std::numeric_limits<std::uint64_t>::max();

  void MoveTurn(std::uint64_t block) {
    if (turn_ == RunOver) return;
    Expect(block > turn_, "the turn moves forward");
    turn_ = block;
  }

  void StopRun(std::exception_ptr failure) {
    if (turn_ == RunOver) return;
    turn_ = RunOver;
    failure_ = std::move(failure);
  }

  // Back to the pool, empty: nothing of this use reaches the next.
  void Free(BatchId id) {
    Batch<Lines>& batch = batches_[id];
    batch.lines.clear();
    batch.block = 0;
    batch.outcome.reset();
    places_[id] = Place::Free;
    free_.push_back(id);
  }

  static void Expect(bool holds, const char* what) {
    if constexpr (CheckedBuild) {
      if (!holds) {
        std::fprintf(stderr, "ordered commit: broken invariant: %s\n", what);
        std::abort();
      }
    }
  }

  void Check() const {
    if constexpr (CheckedBuild) {
      std::size_t freeCount = 0, queuedCount = 0;
      for (BatchId id = 0; id < batches_.size(); ++id) {
        const Batch<Lines>& batch = batches_[id];
        bool listedFree = std::count(free_.begin(), free_.end(), id) == 1;
        bool listedQueued = std::count(queued_.begin(), queued_.end(), id) == 1;
        Expect(listedFree == (places_[id] == Place::Free), "a free batch is in the pool alone");
        Expect(listedQueued == (places_[id] == Place::Queued), "a queued batch is queued once");
        Expect(!listedFree || (batch.lines.empty() && batch.block == 0 && !batch.outcome),
               "a free batch is empty");
        freeCount += listedFree;
        queuedCount += listedQueued;
      }
      Expect(freeCount == free_.size() && queuedCount == queued_.size(),
             "every batch is in one place");
    }
  }

  std::vector<Batch<Lines>> batches_;
  std::vector<Place> places_;
  std::vector<BatchId> free_;
  std::vector<BatchId> queued_;  // in the order they came: a block's in its order
  std::uint64_t next_ = 0;       // the next block to claim
  std::uint64_t turn_ = 0;       // the block whose lines go next, or RunOver
  std::uint64_t finalBlock_ = std::numeric_limits<std::uint64_t>::max();  // where the input ends
  bool committing_ = false;     // a batch is on its way to the output
  std::exception_ptr failure_;  // what ended the run
};

}  // namespace binconv
