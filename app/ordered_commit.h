// The ordered commit: how workers that convert blocks in any order take
// their lines into one output strictly in block order, and learn where the
// run stops. The protocol alone, with no threads, locks or I/O. Each worker
// has a state of its own here, and every step of it is one call under one
// lock whose answer says what the worker does next, outside the lock:
// convert, write the batch whose turn it is, wait, or stop. The threads
// (app/workers.cpp) and a test that runs every interleaving of small cases
// make the same calls; the test stands in only for the conversion, the
// writes and the waits.
//
// A worker waits only for a batch, and is woken only once it has one: the
// step that frees a batch grants it to the waiting worker that may take it,
// the one of the earliest claim first, and names that worker among the woken,
// whom the threads wake one by one. So a worker that cannot help sleeps
// until it can, and no step wakes a worker that would find nothing to do.
//
// A worker claims a run of consecutive blocks at once and converts them one
// after another into the same batches, with no step between them: a step
// costs a lock that the other workers may queue for, and a block of short
// output lines is converted in far less time than that queueing takes. A
// worker asks for the length of its next claim, up to a longest one.
//
// Its invariant, checked after every step in test builds:
//   - every batch is in exactly one place: free, queued, held by a worker,
//     or being written;
//   - a free batch is empty: no lines, no block, no outcome;
//   - a queued batch is needed: of a block whose lines may still go out;
//   - at most one batch is being written, so that the output's writes are
//     the single loop's;
//   - no queued batch is due while none is written: the worker whose step
//     made it due, or the writer of the batch before, writes it at once;
//   - a waiting worker has no batch it could take: every free batch that a
//     waiter may take is granted to one in the same step.
// That the turn only moves forward, and stays over once the run is, is
// checked where it moves.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "convert/expect.h"

namespace binconv {

// How the conversion of a block ended: the input ends in it (0x1A or the end
// of the file), the next line starts in another block, the worker stopped
// because the block's lines no longer count, or a failure.
struct InputEnds {
  bool operator==(const InputEnds&) const = default;
};
struct NextLineIn {
  std::uint64_t block;
  bool operator==(const NextLineIn&) const = default;
};
struct NotNeeded {
  bool operator==(const NotNeeded&) const = default;
};
using BlockOutcome = std::variant<InputEnds, NextLineIn, NotNeeded, std::exception_ptr>;

// Lines of a claim, waiting for their turn. A claim's lines may fill several
// batches; the last one of a block that ends the claim, or fails, carries
// the block's outcome.
template <class Lines>
struct Batch {
  Lines lines;
  std::uint64_t claim = 0;  // its claim's first block
  std::uint64_t last = 0;   // the block of its last lines
  std::optional<BlockOutcome> outcome;

  bool operator==(const Batch&) const = default;
};

using BatchId = std::size_t;

// What a worker does once its step is over, outside the lock.
enum class Action : unsigned char {
  Convert,  // on with its block, into the batch it holds
  Write,    // the batch whose turn it is, into the output; then Written
  Wait,     // until a step of another worker frees a batch; then Resume
  Stop,     // nothing more to do
};

struct WorkerState {
  // What it goes on with once it has written any batch whose turn it is.
  enum class At : unsigned char { Start, Claim, Take, Convert, Stopped };
  At at = At::Start;
  std::size_t id = 0;              // its place among the commit's workers
  std::uint64_t block = 0;         // the block it converts
  std::uint64_t claim = 0;         // the first block of its claim
  std::uint64_t claimEnd = 0;      // past the last one
  std::uint64_t claimBlocks = 1;   // the length of the next claim it asks for
  std::optional<BatchId> batch;    // the batch it fills
  std::optional<BatchId> writing;  // the batch it writes

  bool operator==(const WorkerState&) const = default;
};

// The threads' batches beyond one a worker, so that a worker goes on
// converting while its lines wait for their turn: enough for the lines of
// several short claims, which a worker ahead of the turn would otherwise
// wait to queue until the worker whose turn it is had finished a long one.
inline constexpr std::size_t SpareBatches = 4;

// Lines: the batch's payload, with empty() and clear().
template <class Lines>
class OrderedCommit {
 public:
  // The spare batches start free, and empty; each of up to `workers`
  // workers brings one more. A claim is `maxClaim` blocks at most. Each list
  // has room for every batch and worker, so that no step allocates, and no
  // batch moves while a worker fills or writes it outside the lock.
  OrderedCommit(std::vector<Batch<Lines>> spare, std::size_t workers, std::uint64_t maxClaim)
      : batches_(std::move(spare)),
        places_(batches_.size(), Place::Free),
        maxWorkers_(workers),
        maxClaim_(maxClaim) {
    const std::size_t count = batches_.size() + workers;
    batches_.reserve(count);
    places_.reserve(count);
    free_.reserve(count);
    queued_.reserve(count);
    waiters_.reserve(workers);
    woken_.reserve(workers);
    for (BatchId id = 0; id < batches_.size(); ++id) free_.push_back(id);
    Check();
  }

  // A step: one more worker, at any time of the run, with a batch of its
  // own, free and empty, which a waiting worker may be granted at once. Its
  // state, to step it with.
  WorkerState AddWorker(Batch<Lines> batch) {
    Begin();
    Expect(waiters_.size() < maxWorkers_, "no more workers than the commit has room for");
    free_.push_back(batches_.size());
    batches_.push_back(std::move(batch));
    places_.push_back(Place::Free);
    waiters_.emplace_back();
    WorkerState worker;
    worker.id = waiters_.size() - 1;
    Settle();
    return worker;
  }

  Batch<Lines>& operator[](BatchId id) { return batches_[id]; }
  const Batch<Lines>& operator[](BatchId id) const { return batches_[id]; }
  std::size_t size() const { return batches_.size(); }

  // A worker's first step: it claims a block and takes a batch for it.
  Action Start(WorkerState& worker) {
    Begin();
    Expect(worker.at == WorkerState::At::Start, "a worker starts once");
    worker.at = WorkerState::At::Claim;
    return Checked(Proceed(worker));
  }

  // The batch the worker holds is full in mid-claim: it is queued, and the
  // worker takes another. Lines that no longer count are dropped, and the
  // worker goes on in the same batch. Never Stop: the worker is still in
  // its claim.
  Action BatchFull(WorkerState& worker) {
    Begin();
    Expect(worker.at == WorkerState::At::Convert, "a full batch comes from a worker converting");
    if (!Needs(worker.claim, worker.block)) {
      batches_[*worker.batch].lines.clear();
      return Checked(Action::Convert);
    }
    Queue(*std::exchange(worker.batch, std::nullopt), worker, std::nullopt);
    worker.at = WorkerState::At::Take;
    return Checked(Proceed(worker));
  }

  // Not a step, and no lock: the worker's own state alone. After a block
  // of its claim with `outcome`, whether the worker goes on in its claim,
  // in the block where the next line starts, with no step.
  static bool GoesOnInClaim(WorkerState& worker, const BlockOutcome& outcome) {
    const NextLineIn* next = std::get_if<NextLineIn>(&outcome);
    if (!next || next->block >= worker.claimEnd) return false;
    worker.block = next->block;
    return true;
  }

  // A step: the worker's last line has run on to block `reached`, so no
  // line starts in the blocks before it, and nobody claims them. Whether
  // the worker's lines still count, and its reading on is worth it.
  bool LineRunsOn(WorkerState& worker, std::uint64_t reached) {
    Expect(worker.at == WorkerState::At::Convert, "a line runs on in a worker converting");
    next_ = std::max(next_, reached);
    return Needs(worker.claim, worker.block);
  }

  // The worker's block ended its claim, or failed: its batch is queued with
  // the block's outcome. A failure counts only if the turn comes to its
  // block, and a line before may cover it: the worker goes on in the next
  // block of its claim. Otherwise it claims again.
  Action BlockDone(WorkerState& worker, BlockOutcome outcome) {
    Begin();
    Expect(worker.at == WorkerState::At::Convert, "a block is done by a worker converting it");
    bool failed = std::holds_alternative<std::exception_ptr>(outcome);
    Queue(*std::exchange(worker.batch, std::nullopt), worker, std::move(outcome));
    if (failed && worker.block + 1 < worker.claimEnd) {
      ++worker.block;
      worker.at = WorkerState::At::Take;
    } else {
      worker.at = WorkerState::At::Claim;
    }
    return Checked(Proceed(worker));
  }

  // The batch the worker wrote is in the output, or `writeFailure` stopped
  // it there. Its outcome, read here once, moves the turn or ends the run; a
  // write failure ends it whatever the outcome, as the lines after it never
  // go.
  Action Written(WorkerState& worker, std::exception_ptr writeFailure) {
    Begin();
    Expect(worker.writing.has_value(), "a worker writes a batch it took for that");
    BatchId id = *std::exchange(worker.writing, std::nullopt);
    std::optional<BlockOutcome> outcome = std::exchange(batches_[id].outcome, std::nullopt);
    if (writeFailure)
      StopRun(std::move(writeFailure));
    else if (outcome && turn_ != NoTurn)  // not ended meanwhile by a worker's failure
      EndBlock(*outcome);
    Free(id);
    writing_ = false;
    return Checked(Proceed(worker));
  }

  // After a Wait, once the worker is among the woken: it converts into the
  // batch it was granted.
  Action Resume(WorkerState& worker) {
    Begin();
    Expect(worker.at == WorkerState::At::Take, "a worker waits only for a batch");
    Waiter& waiter = waiters_[worker.id];
    Expect(waiter.granted.has_value(), "a worker is woken only with a batch");
    Hold(worker, *std::exchange(waiter, Waiter{}).granted);
    return Checked(Action::Convert);
  }

  // Whether the worker waits for a batch, not granted one yet.
  bool Waits(const WorkerState& worker) const { return waiters_[worker.id].waits; }

  // Hands `wake` each worker granted a batch since the last call, once.
  template <class Wake>
  void WakeGranted(Wake wake) {
    for (std::size_t id : woken_) wake(id);
    woken_.clear();
  }

  // A worker failed outside any block's lines: the run ends with `failure`
  // unless it is over already, and the batches it held come back. A step
  // like any other, so that the workers waiting for those batches are woken
  // as after any other.
  Action Abandon(WorkerState& worker, std::exception_ptr failure) {
    Begin();
    StopRun(std::move(failure));
    if (worker.batch) Free(*std::exchange(worker.batch, std::nullopt));
    if (worker.writing) {
      Free(*std::exchange(worker.writing, std::nullopt));
      writing_ = false;
    }
    if (std::optional<BatchId> granted = std::exchange(waiters_[worker.id], Waiter{}).granted)
      Free(*granted);
    worker.at = WorkerState::At::Stopped;
    return Checked(Action::Stop);
  }

  // Whether every batch is back in the pool, as once every worker stopped.
  bool AllFree() const { return free_.size() == batches_.size(); }

  // What ended the run; none when the input ended.
  std::exception_ptr Failure() const { return failure_; }

  // The same state, however many steps led to it.
  bool operator==(const OrderedCommit& other) const {
    return batches_ == other.batches_ && places_ == other.places_ && free_ == other.free_ &&
           queued_ == other.queued_ && next_ == other.next_ && turn_ == other.turn_ &&
           finalClaim_ == other.finalClaim_ && writing_ == other.writing_ &&
           failure_ == other.failure_ && waiters_ == other.waiters_ && woken_ == other.woken_;
  }

 private:
  enum class Place : unsigned char { Free, Queued, Held, Writing };
  // The turn once no block's lines go out any more: the input ended, or a
  // failure stopped the output.
  static constexpr std::uint64_t NoTurn = std::numeric_limits<std::uint64_t>::max();

  // A worker's wait: for a batch of the claim it stepped in, until one is
  // granted to it.
  struct Waiter {
    bool waits = false;
    std::uint64_t claim = 0;
    std::uint64_t claimEnd = 0;
    std::optional<BatchId> granted;

    bool operator==(const Waiter&) const = default;
  };

  // Whether lines of the claim that starts at block `claim`, of blocks up to
  // `last`, may still go to the output. The turn may come to any block of
  // the claim, when a line before runs on into it: no line starts in the
  // claim's blocks before that one.
  bool Needs(std::uint64_t claim, std::uint64_t last) const {
    return turn_ != NoTurn && turn_ <= last && claim <= finalClaim_;
  }

  bool Needs(const Batch<Lines>& batch) const { return Needs(batch.claim, batch.last); }

  // Whether the batch's lines go next.
  bool Due(const Batch<Lines>& batch) const { return batch.claim <= turn_ && turn_ <= batch.last; }

  // Before anything else, the worker writes the batch whose turn it is,
  // unless another is writing: so no due batch waits for a worker to come.
  Action Proceed(WorkerState& worker) {
    if (!writing_) {
      auto due = std::find_if(queued_.begin(), queued_.end(),
                              [&](BatchId id) { return Due(batches_[id]); });
      if (due != queued_.end()) {
        worker.writing = *due;
        places_[*due] = Place::Writing;
        queued_.erase(due);
        writing_ = true;
        return Action::Write;
      }
    }
    // A step that leaves the worker converting returns before this: no
    // worker holds a batch here.
    switch (worker.at) {
      case WorkerState::At::Claim:
        return ClaimNext(worker);
      case WorkerState::At::Take:
        return TakeBatch(worker);
      default:
        Expect(worker.at == WorkerState::At::Stopped, "a worker proceeds to claim or take");
        return Action::Stop;
    }
  }

  // No claim starts past the one where the input ends. When that is known,
  // the next claim is already past it, so the bound is the same whether or
  // not it counts that claim.
  Action ClaimNext(WorkerState& worker) {
    if (turn_ == NoTurn || next_ > finalClaim_) {
      worker.at = WorkerState::At::Stopped;
      return Action::Stop;
    }
    worker.block = worker.claim = next_;
    worker.claimEnd = next_ += std::clamp<std::uint64_t>(worker.claimBlocks, 1, maxClaim_);
    worker.at = WorkerState::At::Take;
    return TakeBatch(worker);
  }

  // The last free batch is kept for the claim whose turn it is: the workers
  // ahead of it wait, so it never waits on them. The turn may be in any
  // block of the claim, not only the one the worker converts.
  bool MayTake(std::uint64_t claim, std::uint64_t claimEnd) const {
    return free_.size() > (HasTurn(claim, claimEnd) ? 0u : 1u);
  }

  Action TakeBatch(WorkerState& worker) {
    if (!MayTake(worker.claim, worker.claimEnd)) {
      waiters_[worker.id] = Waiter{true, worker.claim, worker.claimEnd, std::nullopt};
      return Action::Wait;
    }
    Hold(worker, TakeFree());
    return Action::Convert;
  }

  BatchId TakeFree() {
    BatchId id = free_.back();
    free_.pop_back();
    places_[id] = Place::Held;
    return id;
  }

  void Hold(WorkerState& worker, BatchId id) {
    worker.batch = id;
    worker.at = WorkerState::At::Convert;
  }

  // The free batches to the waiting workers that may take them, the one of
  // the earliest claim first, whose lines go soonest. The turn's claim is
  // never passed over: it alone may take the last.
  void Grant() {
    for (;;) {
      std::optional<std::size_t> chosen;
      for (std::size_t id = 0; id < waiters_.size(); ++id) {
        const Waiter& waiter = waiters_[id];
        if (waiter.waits && MayTake(waiter.claim, waiter.claimEnd) &&
            (!chosen || waiter.claim < waiters_[*chosen].claim))
          chosen = id;
      }
      if (!chosen) return;
      waiters_[*chosen].waits = false;
      waiters_[*chosen].granted = TakeFree();
      woken_.push_back(*chosen);
    }
  }

  bool HasTurn(std::uint64_t claim, std::uint64_t claimEnd) const {
    return claim <= turn_ && turn_ < claimEnd;
  }

  // Where the input ends is certain at once, so later claims stop; a
  // failure counts only at its turn.
  void Queue(BatchId id, const WorkerState& worker, std::optional<BlockOutcome> outcome) {
    if (!Needs(worker.claim, worker.block)) return Free(id);
    Expect(!outcome || !std::holds_alternative<NotNeeded>(*outcome),
           "a worker stops only on lines that no longer count");
    Batch<Lines>& batch = batches_[id];
    batch.claim = worker.claim;
    batch.last = worker.block;
    batch.outcome = std::move(outcome);
    places_[id] = Place::Queued;
    queued_.push_back(id);
    if (batch.outcome && std::holds_alternative<InputEnds>(*batch.outcome)) {
      finalClaim_ = worker.claim;
      FreeUnneeded();
    }
  }

  void EndBlock(BlockOutcome& outcome) {
    if (auto* next = std::get_if<NextLineIn>(&outcome)) {
      Expect(next->block > turn_, "the turn moves forward");
      turn_ = next->block;
      FreeUnneeded();
    } else if (auto* failure = std::get_if<std::exception_ptr>(&outcome)) {
      StopRun(*failure);
    } else {
      Expect(std::holds_alternative<InputEnds>(outcome), "a block written was needed");
      StopRun(nullptr);
    }
  }

  void StopRun(std::exception_ptr failure) {
    if (turn_ == NoTurn) return;
    turn_ = NoTurn;
    failure_ = std::move(failure);
    FreeUnneeded();
  }

  // Frees the queued batches whose lines no longer count: of blocks inside
  // an earlier block's line, or after where the run stops.
  void FreeUnneeded() {
    std::size_t kept = 0;
    for (BatchId id : queued_) {
      if (Needs(batches_[id]))
        queued_[kept++] = id;
      else
        Free(id);
    }
    queued_.resize(kept);
  }

  // Back to the pool, empty: nothing of this use reaches the next.
  void Free(BatchId id) {
    Batch<Lines>& batch = batches_[id];
    batch.lines.clear();
    batch.claim = batch.last = 0;
    batch.outcome.reset();
    places_[id] = Place::Free;
    free_.push_back(id);
  }

  // Every step starts here: the workers the step before granted a batch
  // have been taken to be woken.
  void Begin() const {
    Expect(woken_.empty(), "the workers a step granted a batch are woken before the next step");
  }

  // Every step ends here: what it freed goes to the waiters first.
  void Settle() {
    Grant();
    Check();
  }

  Action Checked(Action action) {
    Settle();
    return action;
  }

  void Check() const {
    if constexpr (CheckedBuild) {
      std::size_t freeCount = 0, queuedCount = 0, writing = 0;
      for (BatchId id = 0; id < batches_.size(); ++id) {
        const Batch<Lines>& batch = batches_[id];
        bool listedFree = std::count(free_.begin(), free_.end(), id) == 1;
        bool listedQueued = std::count(queued_.begin(), queued_.end(), id) == 1;
        Expect(listedFree == (places_[id] == Place::Free), "a free batch is in the pool alone");
        Expect(listedQueued == (places_[id] == Place::Queued), "a queued batch is queued once");
        Expect(!listedFree ||
                   (batch.lines.empty() && batch.claim == 0 && batch.last == 0 && !batch.outcome),
               "a free batch is empty");
        Expect(!listedQueued || Needs(batch), "a queued batch is needed");
        freeCount += listedFree;
        queuedCount += listedQueued;
        writing += places_[id] == Place::Writing;
      }
      Expect(freeCount == free_.size() && queuedCount == queued_.size(),
             "every batch is in one place");
      Expect(writing == (writing_ ? 1u : 0u), "one batch at a time is written");
      Expect(writing_ || std::none_of(queued_.begin(), queued_.end(),
                                      [&](BatchId id) { return Due(batches_[id]); }),
             "a due batch is written at once");
      for (const Waiter& waiter : waiters_)
        Expect(!waiter.waits || !MayTake(waiter.claim, waiter.claimEnd),
               "a waiting worker has no batch it may take");
    }
  }

  std::vector<Batch<Lines>> batches_;
  std::vector<Place> places_;
  std::vector<BatchId> free_;
  std::vector<BatchId> queued_;  // in the order they came: a block's in its order
  const std::size_t maxWorkers_;
  const std::uint64_t maxClaim_;
  std::uint64_t next_ = 0;  // the next block to claim
  std::uint64_t turn_ = 0;  // the block whose lines go next, or NoTurn
  std::uint64_t finalClaim_ = std::numeric_limits<std::uint64_t>::max();  // where the input ends
  std::vector<Waiter> waiters_;                                           // a worker's by its id
  std::vector<std::size_t> woken_;  // granted a batch, not yet woken
  bool writing_ = false;            // a worker writes a batch
  std::exception_ptr failure_;      // what ended the run
};

}  // namespace binconv
