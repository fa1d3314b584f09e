// The ordered commit under every schedule of small cases. Three workers are
// modelled step by step as the workers drive the commit: each step is one
// stretch under the lock, up to where the lock is let go (to convert lines,
// to append a batch to the output, or to wait for a free batch). A search
// runs every interleaving of the steps, merging the states it has seen, and
// holds every end state to the single loop's lines and failure; a state from
// which no worker can go on is a deadlock.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "app/ordered_commit.h"

namespace binconv {
namespace {

using Lines = std::vector<int>;
using Commit = OrderedCommit<Lines>;

// A block as its worker converts it: the lines of each of its batches, the
// blocks it reads on into for a line that runs on past it, and its outcome.
struct Block {
  std::vector<Lines> batches;
  std::vector<std::uint64_t> readsOnTo;
  BlockOutcome outcome;
};

struct Case {
  const char* name;
  std::vector<Block> blocks;  // a block claimed past these starts after the file's end
  std::size_t workers = 3;
};

const Block PastTheFile{{{}}, {}, InputEnds{}};

const Block& BlockOf(const Case& c, std::uint64_t block) {
  return block < c.blocks.size() ? c.blocks[block] : PastTheFile;
}

// Where one worker is: the step it takes next starts there, with the lock.
enum class At : unsigned char {
  Claim,    // commits what is due, then claims a block
  Take,     // commits what is due, then takes a free batch
  Waiting,  // for a batch to be freed; goes on once woken
  Reach,    // its line has run on to readsOnTo[reached]
  Fill,     // has converted its next batch of lines and queues it
  Commit,   // has appended `committing` to the output
  Done,
};

struct Worker {
  At at = At::Claim;
  At resume = At::Claim;  // where a commit returns to
  bool woken = false;
  bool unneeded = false;  // its line ran on into blocks after its lines stopped counting
  std::uint64_t block = 0;
  std::size_t filled = 0;   // batches of the block queued
  std::size_t reached = 0;  // of readsOnTo
  std::optional<Commit::BatchId> batch, committing;

  bool operator==(const Worker&) const = default;
};

struct State {
  Commit commit;
  std::array<Worker, 3> workers;
  std::size_t count;
  Lines output;

  bool operator==(const State&) const = default;
};

struct StateHash {
  std::size_t operator()(const State& state) const {
    std::size_t hash = state.output.size();
    for (std::size_t w = 0; w < state.count; ++w) {
      const Worker& worker = state.workers[w];
      for (std::uint64_t part :
           {std::uint64_t(worker.at), worker.block, std::uint64_t(worker.filled),
            std::uint64_t(worker.reached), std::uint64_t(worker.batch.value_or(9))})
        hash = hash * 31 + part;
    }
    return hash;
  }
};

void WakeWaiting(State& state) {
  for (std::size_t w = 0; w < state.count; ++w)
    if (state.workers[w].at == At::Waiting) state.workers[w].woken = true;
}

bool CanStep(const Worker& worker) {
  return worker.at != At::Done && (worker.at != At::Waiting || worker.woken);
}

// Goes on under the lock from Claim or Take up to where the lock is let go.
void RunLocked(const Case& c, State& state, Worker& worker) {
  for (;;) {
    if (state.commit.FreeUnneeded()) WakeWaiting(state);
    if (std::optional<Commit::BatchId> id = state.commit.StartCommit()) {
      worker.committing = id;
      worker.resume = worker.at;
      worker.at = At::Commit;
      return;
    }
    if (worker.at == At::Claim) {
      std::optional<std::uint64_t> block = state.commit.Claim();
      if (!block) {
        worker.at = At::Done;
        return;
      }
      worker = Worker{};
      worker.at = At::Take;
      worker.block = *block;
      continue;
    }
    worker.batch = state.commit.Take(worker.block);
    const Block& block = BlockOf(c, worker.block);
    bool last = worker.filled + 1 == block.batches.size();
    worker.at = !worker.batch                                     ? At::Waiting
                : last && worker.reached < block.readsOnTo.size() ? At::Reach
                                                                  : At::Fill;
    return;
  }
}

void Step(const Case& c, State& state, std::size_t w) {
  Worker& worker = state.workers[w];
  const Block& block = BlockOf(c, worker.block);
  switch (worker.at) {
    case At::Commit: {
      Lines& lines = state.commit[*worker.committing].lines;
      state.output.insert(state.output.end(), lines.begin(), lines.end());
      state.commit.EndCommit(*std::exchange(worker.committing, std::nullopt), nullptr);
      WakeWaiting(state);
      worker.at = worker.resume;
      break;
    }
    case At::Waiting:
      worker.woken = false;
      worker.at = At::Take;
      break;
    case At::Reach:
      state.commit.SkipTo(block.readsOnTo[worker.reached++]);
      if (!state.commit.Needs(worker.block)) {
        worker.unneeded = true;  // stops reading, and its outcome no longer counts
        worker.reached = block.readsOnTo.size();
      }
      if (worker.reached < block.readsOnTo.size()) return;
      worker.at = At::Fill;
      return;
    case At::Fill: {
      bool last = worker.filled + 1 == block.batches.size();
      Commit::BatchId id = *std::exchange(worker.batch, std::nullopt);
      state.commit[id].lines = block.batches[worker.filled++];
      std::optional<BlockOutcome> outcome;
      if (last) outcome = worker.unneeded ? BlockOutcome{InputEnds{}} : block.outcome;
      state.commit.Queue(id, worker.block, outcome);
      worker.at = last ? At::Claim : At::Take;
      break;
    }
    case At::Claim:
    case At::Take:
    case At::Done:
      break;
  }
  RunLocked(c, state, worker);
}

// The lines and failure of the blocks taken one after another.
struct Expected {
  Lines lines;
  std::exception_ptr failure;
};

Expected SingleLoop(const Case& c) {
  Expected expected;
  for (std::uint64_t at = 0;;) {
    const Block& block = BlockOf(c, at);
    for (const Lines& batch : block.batches)
      expected.lines.insert(expected.lines.end(), batch.begin(), batch.end());
    if (auto* next = std::get_if<NextLineIn>(&block.outcome)) {
      at = next->block;
      continue;
    }
    if (auto* failure = std::get_if<std::exception_ptr>(&block.outcome))
      expected.failure = *failure;
    return expected;
  }
}

// Every batch is free: all but the one kept for the turn can be taken.
bool AllFree(Commit commit, std::size_t pool) {
  for (std::size_t i = 0; i + 1 < pool; ++i)
    if (!commit.Take(std::uint64_t(-2))) return false;
  return !commit.Take(std::uint64_t(-2));
}

class Search {
 public:
  Search(const Case& c) : case_(c), expected_(SingleLoop(c)), pool_(c.workers + 2) {}

  // The number of interleavings from `state` to an end state.
  double Run(const State& state) {
    if (auto seen = counts_.find(state); seen != counts_.end()) return seen->second;
    double count = 0;
    bool stepped = false;
    for (std::size_t w = 0; w < state.count; ++w) {
      if (!CanStep(state.workers[w])) continue;
      stepped = true;
      State next = state;
      Step(case_, next, w);
      count += Run(next);
    }
    if (!stepped) {
      Check(state);
      count = 1;
    }
    counts_.emplace(state, count);
    return count;
  }

  std::size_t States() const { return counts_.size(); }

 private:
  void Check(const State& state) {
    for (std::size_t w = 0; w < state.count; ++w)
      ASSERT_EQ(state.workers[w].at, At::Done) << "deadlock: worker " << w << " cannot go on";
    EXPECT_EQ(state.output, expected_.lines);
    EXPECT_TRUE(state.commit.Failure() == expected_.failure) << "a failure other than the first";
    EXPECT_TRUE(AllFree(state.commit, pool_)) << "a batch never came back";
  }

  const Case& case_;
  const Expected expected_;
  const std::size_t pool_;
  std::unordered_map<State, double, StateHash> counts_;
};

double Interleavings(const Case& c, std::size_t& states) {
  State start{Commit(std::vector<Batch<Lines>>(c.workers + 2)), {}, c.workers, {}};
  Search search(c);
  double count = search.Run(start);
  states = search.States();
  return count;
}

std::exception_ptr Failure(const char* what) {
  return std::make_exception_ptr(std::runtime_error(what));
}

BlockOutcome Next(std::uint64_t block) { return NextLineIn{block}; }

TEST(OrderedCommit, EveryInterleavingOfSmallCases) {
  const std::exception_ptr before = Failure("before"), after = Failure("after"),
                           covered = Failure("covered");
  const Case cases[] = {
      {"six blocks of one to three batches",
       {{{{1, 2}, {3}}, {}, Next(1)},
        {{{4}}, {}, Next(2)},
        {{{5}, {6}, {}}, {}, Next(3)},
        {{{7}}, {}, Next(4)},
        {{{8}, {9}}, {}, Next(5)},
        {{{10}}, {}, InputEnds{}}}},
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
      {"two workers, the input ends in the first block", {{{{1}, {2}, {3}}, {}, InputEnds{}}}, 2},
  };
  for (const Case& c : cases) {
    std::size_t states = 0;
    double count = Interleavings(c, states);
    std::printf("%s: %.4g interleavings, %zu states\n", c.name, count, states);
    if (HasFailure()) FAIL() << c.name;
  }
}

// A worker that fails outside any block's lines ends the run with its
// failure, and what is queued or held comes back.
TEST(OrderedCommit, AbandonEndsTheRun) {
  Commit commit(std::vector<Batch<Lines>>(4));
  ASSERT_EQ(commit.Claim(), 0u);
  ASSERT_EQ(commit.Claim(), 1u);
  Commit::BatchId first = *commit.Take(0), second = *commit.Take(1);
  commit[second].lines = {7};
  commit.Queue(second, 1, Next(2));
  const std::exception_ptr failure = Failure("bad_alloc");
  commit.Abandon(failure, first);
  EXPECT_EQ(commit.Claim(), std::nullopt);
  EXPECT_TRUE(commit.FreeUnneeded());
  EXPECT_EQ(commit.StartCommit(), std::nullopt);
  EXPECT_TRUE(commit.Failure() == failure);
  EXPECT_TRUE(AllFree(commit, 4));
}

}  // namespace
}  // namespace binconv
