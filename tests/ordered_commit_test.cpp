// The ordered commit under every schedule of small cases. The workers take
// the very steps the threads take (app/workers.cpp): each step is one call
// of the commit, as under the lock, and its answer says what the worker does
// next. Only what the threads do outside the lock is stood in for: a
// worker's conversion is a script of batches, lines run on and an outcome; a
// write appends a batch's lines, and may fail at a given line; a wait lasts
// until a step names the worker among the woken, as the threads wake it. A
// worker woken for nothing, or never, fails the search. A search runs every
// interleaving of the steps, merging the states it has seen, and holds every
// end state to the single loop's lines and failure; a state from which no
// worker can go on is a deadlock.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "app/ordered_commit.h"

namespace binconv {
namespace {

using Lines = std::vector<int>;
using Commit = OrderedCommit<Lines>;

// A block as its worker converts it: the lines of each of its batches (the
// first goes on in the batch the block before in the claim left, the last
// one is left for the next block of the claim), the blocks its last line
// runs on to, and its outcome.
struct Block {
  std::vector<Lines> batches;
  std::vector<std::uint64_t> readsOnTo;
  BlockOutcome outcome;
};

struct Case {
  const char* name;
  std::vector<Block> blocks;  // a block claimed past these starts after the file's end
  std::size_t workers = 3;
  std::optional<int> writeFailsAt = std::nullopt;  // the write of this line fails, and of no other
  std::optional<std::size_t> abandon = std::nullopt;  // worker 0 fails at its step of this number
  bool stopsReadingOn = false;  // some schedule has a worker's lines stop counting as it reads on
  std::uint64_t maxClaim = 2;
  // Batches beyond one a worker. The threads have more; two already reach
  // every rule of the pool (a worker ahead takes batches until only the
  // reserve for the turn is left) and keep the schedules few enough to
  // search, which each batch more multiplies.
  std::size_t spare = 2;
};

const Block PastTheFile{{{}}, {}, InputEnds{}};

const Block& BlockOf(const Case& c, std::uint64_t block) {
  return block < c.blocks.size() ? c.blocks[block] : PastTheFile;
}

constexpr std::size_t MaxWorkers = 3;

[[maybe_unused]] void PrintTo(Action action, std::ostream* out) {
  static constexpr const char* Names[] = {"Convert", "Write", "Wait", "Stop"};
  *out << Names[static_cast<int>(action)];
}

struct Worker {
  WorkerState state;
  std::optional<Action> action;  // none before its first step
  bool woken = false;
  std::size_t filled = 0;   // batches of its block handed on
  std::size_t reached = 0;  // of readsOnTo
  bool unneeded = false;    // its lines stopped counting while it read on
  std::size_t steps = 0;

  bool operator==(const Worker&) const = default;
};

struct State {
  Commit commit;
  std::array<Worker, MaxWorkers> workers;
  std::size_t count;
  std::size_t hired = 0;  // workers added to the commit, in order
  Lines output;
  std::uint64_t reachedSoFar = 0;  // the furthest block a line ran on to
  bool stoppedReadingOn = false;
  bool over = false;            // a write, its block's outcome or an abandon ended the run
  bool abandonedFirst = false;  // an abandon ended it

  bool operator==(const State&) const = default;
};

struct StateHash {
  std::size_t operator()(const State& state) const {
    std::size_t hash = 0;
    auto add = [&](std::uint64_t part) { hash = (hash ^ part) * 0x100000001B3u; };
    add(state.hired);
    for (int line : state.output) add(std::uint64_t(line));
    for (BatchId id = 0; id < state.commit.size(); ++id) {
      add(state.commit[id].claim);
      add(state.commit[id].last);
      add(state.commit[id].lines.size());
      add(state.commit[id].outcome.has_value());
    }
    for (std::size_t w = 0; w < state.count; ++w) {
      const Worker& worker = state.workers[w];
      for (std::uint64_t part :
           {std::uint64_t(worker.state.at), worker.state.claim, worker.state.claimEnd,
            worker.state.claimBlocks, worker.state.batch.value_or(99),
            worker.state.writing.value_or(99), worker.action ? std::uint64_t(*worker.action) : 9,
            std::uint64_t(worker.woken), worker.state.block, std::uint64_t(worker.filled),
            std::uint64_t(worker.reached), std::uint64_t(worker.steps)})
        add(part);
    }
    return hash;
  }
};

// The threads hire their workers while those hired go to work, and the
// thread that hires them works as worker 0 once the hiring is over.
bool CanStep(const State& state, std::size_t w) {
  if (w >= state.hired || (w == 0 && state.hired < state.count)) return false;
  const Worker& worker = state.workers[w];
  const std::optional<Action>& action = worker.action;
  return !action || *action == Action::Convert || *action == Action::Write ||
         (*action == Action::Wait && worker.woken);
}

const std::exception_ptr WriteFailure = std::make_exception_ptr(std::runtime_error("write"));
const std::exception_ptr Abandoned = std::make_exception_ptr(std::runtime_error("abandoned"));

// The conversion's next event: a full batch, a line run on, or the block's
// end, which ends the claim or goes on in its next block.
Action Convert(const Case& c, State& state, Worker& worker) {
  const Block& block = BlockOf(c, worker.state.block);
  Lines& lines = state.commit[*worker.state.batch].lines;
  const Lines& part = block.batches[worker.filled];
  if (worker.filled + 1 < block.batches.size()) {
    lines.insert(lines.end(), part.begin(), part.end());
    ++worker.filled;
    return state.commit.BatchFull(worker.state);
  }
  if (worker.reached < block.readsOnTo.size() && !worker.unneeded) {
    std::uint64_t reached = block.readsOnTo[worker.reached++];
    state.reachedSoFar = std::max(state.reachedSoFar, reached);
    worker.unneeded = !state.commit.LineRunsOn(worker.state, reached);
    state.stoppedReadingOn = state.stoppedReadingOn || worker.unneeded;
    return Action::Convert;
  }
  lines.insert(lines.end(), part.begin(), part.end());
  BlockOutcome outcome = worker.unneeded ? BlockOutcome{NotNeeded{}} : block.outcome;
  worker.filled = worker.reached = 0;
  worker.unneeded = false;
  if (Commit::GoesOnInClaim(worker.state, outcome)) return Action::Convert;
  // Claims of one block and of the longest, in turn, as a worker's lines ask.
  worker.state.claimBlocks = worker.state.claimBlocks == 1 ? c.maxClaim : 1;
  return state.commit.BlockDone(worker.state, outcome);
}

// Appends the batch's lines, up to the one whose write fails.
std::exception_ptr WriteLines(const Case& c, State& state, const Lines& lines) {
  for (int line : lines) {
    if (line == c.writeFailsAt) return WriteFailure;
    state.output.push_back(line);
  }
  return nullptr;
}

void StepWorker(const Case& c, State& state, Worker& worker, bool abandons) {
  const std::uint64_t claimEnd = worker.state.claimEnd;
  if (abandons) {
    state.abandonedFirst = !state.over;
    state.over = true;
    worker.action = state.commit.Abandon(worker.state, Abandoned);
  } else if (!worker.action) {
    worker.action = state.commit.Start(worker.state);
  } else if (*worker.action == Action::Wait) {
    worker.woken = false;
    worker.action = state.commit.Resume(worker.state);
    EXPECT_EQ(worker.action, Action::Convert) << "a worker woken for nothing";
  } else if (*worker.action == Action::Write) {
    const Batch<Lines>& batch = state.commit[*worker.state.writing];
    std::exception_ptr failure = WriteLines(c, state, batch.lines);
    state.over = state.over || failure ||
                 (batch.outcome && !std::holds_alternative<NextLineIn>(*batch.outcome));
    worker.action = state.commit.Written(worker.state, failure);
  } else {
    worker.action = Convert(c, state, worker);
  }
  // Nobody claims a block inside a line known to run past it.
  if (worker.state.claimEnd != claimEnd) {
    EXPECT_GE(worker.state.claim, state.reachedSoFar) << "a block inside a line was claimed";
  }
}

// Wakes the workers that the last step granted a batch, as the threads do.
void WakeGranted(State& state) {
  state.commit.WakeGranted([&](std::size_t id) {
    Worker& woken = state.workers[id];
    EXPECT_TRUE(woken.action == Action::Wait && !woken.woken) << "a worker woken but not waiting";
    woken.woken = true;
  });
}

// The next worker joins the run with its batch.
void Hire(State& state) {
  state.workers[state.hired].state = state.commit.AddWorker(Batch<Lines>{});
  ++state.hired;
  WakeGranted(state);
}

// One step of worker `w`, and the wake-up of the workers it granted a
// batch.
void Step(const Case& c, State& state, std::size_t w) {
  Worker& worker = state.workers[w];
  // Steps are counted only where they matter, so that the states of the
  // other cases merge.
  bool abandons = w == 0 && c.abandon && ++worker.steps == *c.abandon;
  StepWorker(c, state, worker, abandons);
  WakeGranted(state);
}

// The lines and failure of the blocks taken one after another, with the
// write failure where its line comes.
struct Expected {
  Lines lines;
  std::exception_ptr failure;
};

Expected SingleLoop(const Case& c) {
  Expected expected;
  for (std::uint64_t at = 0;;) {
    const Block& block = BlockOf(c, at);
    for (const Lines& batch : block.batches)
      for (int line : batch) {
        if (line == c.writeFailsAt) return {expected.lines, WriteFailure};
        expected.lines.push_back(line);
      }
    if (auto* next = std::get_if<NextLineIn>(&block.outcome)) {
      at = next->block;
      continue;
    }
    if (auto* failure = std::get_if<std::exception_ptr>(&block.outcome))
      expected.failure = *failure;
    return expected;
  }
}

bool IsPrefix(const Lines& part, const Lines& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

class Search {
 public:
  explicit Search(const Case& c) : case_(c), expected_(SingleLoop(c)) {}

  // The number of interleavings from `state` to an end state.
  double Run(const State& state) {
    if (auto seen = counts_.find(state); seen != counts_.end()) return seen->second;
    double count = 0;
    bool stepped = false;
    for (std::size_t w = 0; w <= state.count; ++w) {
      const bool hires = w == state.count;
      if (hires ? state.hired == state.count : !CanStep(state, w)) continue;
      stepped = true;
      State next = state;
      if (hires)
        Hire(next);
      else
        Step(case_, next, w);
      HeldOnce(next);
      count += Run(next);
      if (::testing::Test::HasFailure()) return count;
    }
    if (!stepped) {
      Check(state);
      count = 1;
    }
    counts_.emplace(state, count);
    return count;
  }

  std::size_t States() const { return counts_.size(); }
  bool StoppedReadingOn() const { return stoppedReadingOn_; }

 private:
  // A batch held by a worker is held by it alone.
  void HeldOnce(const State& state) {
    std::vector<BatchId> held;
    for (std::size_t w = 0; w < state.count; ++w)
      for (const std::optional<BatchId>& id :
           {state.workers[w].state.batch, state.workers[w].state.writing})
        if (id) held.push_back(*id);
    std::sort(held.begin(), held.end());
    EXPECT_TRUE(std::adjacent_find(held.begin(), held.end()) == held.end())
        << "two workers hold one batch";
  }

  void Check(const State& state) {
    stoppedReadingOn_ = stoppedReadingOn_ || state.stoppedReadingOn;
    for (std::size_t w = 0; w < state.count; ++w) {
      ASSERT_EQ(state.workers[w].action, Action::Stop) << "deadlock: worker " << w;
      EXPECT_FALSE(state.workers[w].state.batch || state.workers[w].state.writing)
          << "worker " << w << " kept a batch";
    }
    EXPECT_TRUE(state.commit.AllFree()) << "a batch never came back";
    // Whatever ended the run first is its failure, or none: an abandon
    // after the input's end or another failure changes nothing.
    if (state.abandonedFirst) {
      EXPECT_TRUE(IsPrefix(state.output, expected_.lines)) << "lines other than the single loop's";
      EXPECT_TRUE(state.commit.Failure() == Abandoned) << "the abandon's failure was replaced";
      return;
    }
    EXPECT_EQ(state.output, expected_.lines);
    EXPECT_TRUE(state.commit.Failure() == expected_.failure) << "another failure than the first";
  }

  const Case& case_;
  const Expected expected_;
  std::unordered_map<State, double, StateHash> counts_;
  bool stoppedReadingOn_ = false;
};

std::exception_ptr Failure(const char* what) {
  return std::make_exception_ptr(std::runtime_error(what));
}

BlockOutcome Next(std::uint64_t block) { return NextLineIn{block}; }

TEST(OrderedCommit, EveryInterleavingOfSmallCases) {
  const std::exception_ptr before = Failure("before"), after = Failure("after"),
                           covered = Failure("covered"), invalid = Failure("invalid");
  const std::vector<Block> sixBlocks = {{{{1, 2}, {3}}, {}, Next(1)},  {{{4}}, {}, Next(2)},
                                        {{{5}, {6}, {}}, {}, Next(3)}, {{{7}}, {}, Next(4)},
                                        {{{8}, {9}}, {}, Next(5)},     {{{10}}, {}, InputEnds{}}};
  const Case cases[] = {
      {"six blocks of one to three batches", sixBlocks},
      // The block after the 0x1A fails, and its batches are let go while
      // earlier blocks still fill theirs.
      {"0x1A ends the input, a failing block after it",
       {{{{1}, {2}, {3}}, {}, Next(1)},
        {{{4}, {5}}, {}, Next(2)},
        {{{6}}, {}, InputEnds{}},
        {{{90}, {91}}, {}, after},
        {{{92}}, {}, Next(5)}}},
      {"0x1A ends the input, a failing block before it and one after",
       {{{{1}, {2}}, {}, Next(1)},
        {{{3}, {4}}, {}, before},
        {{{5}}, {}, InputEnds{}},
        {{{90}, {91}}, {}, after}}},
      // Block 0's last line runs on to block 3; blocks 1 and 2 lie inside
      // it, and a failed read there counts for nothing.
      {"a long line covers blocks",
       {{{{1}, {2}}, {1, 2, 3}, Next(3)},
        {{{}}, {}, covered},
        {{{}}, {}, Next(3)},
        {{{3}, {4}}, {}, Next(4)},
        {{{5}}, {}, InputEnds{}}}},
      // Block 0's last line runs on to block 3, over a failed read in block 2
      // that may come in a claim of blocks 2 and 3: the claim goes on after
      // it, and its lines of block 3 count.
      {"a line covers a failure in a claim the turn comes into",
       {{{{1}, {2}}, {1, 2, 3}, Next(3)},
        {{{}}, {}, Next(2)},
        {{{}}, {}, covered},
        {{{3}, {4}}, {}, Next(4)},
        {{{5}}, {}, InputEnds{}}},
       2},
      // Block 1's line runs on while block 0's failure ends the run: its
      // lines stop counting as it reads on.
      {"a block stops counting while its worker reads on",
       {{{{1}, {2}}, {}, before},
        {{{3}}, {2, 3, 4}, Next(5)},
        {{{}}, {}, covered},
        {{{}}, {}, covered},
        {{{}}, {}, covered},
        {{{6}}, {}, InputEnds{}}},
       3,
       std::nullopt,
       std::nullopt,
       true},
      {"two workers, the input ends in the first block", {{{{1}, {2}, {3}}, {}, InputEnds{}}}, 2},
      // The write of line 3 fails in the batch of a block whose next line
      // is invalid: the write failure came first.
      {"a write fails in the batch of an invalid line",
       {{{{1}}, {}, Next(1)}, {{{2}, {3, 4}}, {}, invalid}, {{{5}}, {}, InputEnds{}}},
       3,
       3},
      {"a write fails before a later invalid line",
       {{{{1}, {2}}, {}, Next(1)},
        {{{3}}, {}, Next(2)},
        {{{4}}, {}, invalid},
        {{{5}}, {}, InputEnds{}}},
       3,
       2},
      {"a write fails in the last batch", sixBlocks, 2, 10},
      {"a worker fails outside its lines at its first step", sixBlocks, 3, std::nullopt, 1},
      {"a worker fails outside its lines at its fourth step", sixBlocks, 2, std::nullopt, 4},
      // Worker 0 fails at its second step, while worker 1 may be reading on.
      {"a worker fails outside its lines while another reads on",
       {{{{1}}, {}, Next(1)},
        {{{2}}, {2, 3}, Next(4)},
        {{{}}, {}, covered},
        {{{}}, {}, covered},
        {{{3}}, {}, InputEnds{}}},
       2,
       std::nullopt,
       2,
       true},
      // Blocks of more batches than the pool has spare: the workers ahead
      // of the turn take batches until only the reserve is left.
      {"blocks of 2, 4, 3 and 3 batches",
       {{{{1}, {2}}, {}, Next(1)},
        {{{3}, {4}, {5}, {6}}, {}, Next(2)},
        {{{7}, {8}, {9}}, {}, Next(3)},
        {{{10}, {11}, {12}}, {}, InputEnds{}}}},
      // The pool the threads have, with two workers: the one ahead of the
      // turn takes every batch but the reserve, and waits for more.
      {"two workers and the threads' pool, blocks of 2, 6 and 5 batches",
       {{{{1}, {2}}, {}, Next(1)},
        {{{3}, {4}, {5}, {6}, {7}, {8}}, {}, Next(2)},
        {{{9}, {10}, {11}, {12}, {13}}, {}, InputEnds{}}},
       2,
       std::nullopt,
       std::nullopt,
       false,
       2,
       SpareBatches},
      // Block 0's last line runs on to block 7: the batches of the blocks
      // inside it, queued before that was known, are let go when the turn
      // jumps past them.
      {"a line from block 0 to block 7, no line in between",
       {{{{1}, {2}}, {1, 2, 3, 4, 5, 6, 7}, Next(7)},
        {{{}}, {}, Next(2)},
        {{{}}, {}, Next(3)},
        {{{}}, {}, Next(4)},
        {{{}}, {}, Next(5)},
        {{{}}, {}, Next(6)},
        {{{}}, {}, Next(7)},
        {{{3}}, {}, InputEnds{}}},
       2},
      // Worker 0 fails before, while and after block 1's failure is
      // committed: whichever comes first stays the run's failure.
      {"a worker fails outside its lines around a block's failure",
       {{{{1}}, {}, Next(1)}, {{{2}, {3}}, {}, invalid}, {{{4}}, {}, InputEnds{}}},
       2,
       std::nullopt,
       4},
      {"a worker fails outside its lines later, around a block's failure",
       {{{{1}}, {}, Next(1)}, {{{2}, {3}}, {}, invalid}, {{{4}}, {}, InputEnds{}}},
       2,
       std::nullopt,
       6},
      // Worker 0 fails before, while and after the last block is
      // committed: after it, the run has finished, and stays so.
      {"a worker fails outside its lines around the input's end",
       {{{{1}}, {}, Next(1)}, {{{2}, {3}}, {}, InputEnds{}}},
       2,
       std::nullopt,
       5},
  };
  for (const Case& c : cases) {
    std::printf("%s: ", c.name);
    std::fflush(stdout);
    State start{
        Commit(std::vector<Batch<Lines>>(c.spare), c.workers, c.maxClaim), {}, c.workers, 0, {}};
    Hire(start);
    Search search(c);
    double count = search.Run(start);
    std::printf("%.4g interleavings, %zu states\n", count, search.States());
    EXPECT_EQ(search.StoppedReadingOn(), c.stopsReadingOn)
        << "the schedules where a worker stops reading on";
    if (HasFailure()) FAIL() << c.name;
  }
}

}  // namespace
}  // namespace binconv
