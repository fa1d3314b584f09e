// Micro-benchmarks of the conversion kernels, in nanoseconds per line, for
// each form of the kernels (portable, sse2, avx2, avx512; see convert/target.h).
//
// Every benchmark walks a batch of lines shaped like the files bench/run
// times (same mix as bench/generate.py, its own seed) and reports the
// counter per_line: CPU time per line, loop included. Comparing the sum of
// the kernels with bench/run's figures shows where a run's time goes; the
// memcpy rows give the cost of merely moving the same bytes in memory.
//
// Every row enters its form through WithKernels, as the run does, so the
// AVX2 and AVX-512 rows time the kernels inlined into code compiled for them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/files.h"
#include "app/line_sinks.h"
#include "app/lines.h"
#include "app/run.h"
#include "convert/convert.h"
#include "convert/kernels.h"
#include "plain_loop.h"

namespace {

using namespace binconv;

constexpr std::size_t BatchLines = 1 << 16;

void CountLines(benchmark::State& state, std::size_t lines) {
  // The inverted rate of lines: CPU seconds per line, shown as e.g. 12.3ns.
  state.counters["per_line"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------------------
// Inputs

enum class KMix { Realistic, Decimal, Small, Hex };

// Mode K lines: by default the generator's mix (60 % any 32-bit decimal,
// 25 % small values, 10 % hex, 5 % '+', blanks or leading zeros).
std::vector<std::string> DecimalLines(KMix mix) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  static const char* const prefixes[] = {"$", "x", "X", "0x", "0X"};
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < BatchLines; ++i) {
    double kind = unit(rng);
    if (mix == KMix::Decimal) kind = 0.0;
    if (mix == KMix::Small) kind = 0.7;
    if (mix == KMix::Hex) kind = 0.9;
    auto bits = static_cast<std::uint32_t>(rng());
    if (kind < 0.60) {
      lines.push_back(std::to_string(static_cast<std::int32_t>(bits)));
    } else if (kind < 0.85) {
      lines.push_back(std::to_string(static_cast<std::int64_t>(rng() % 101000) - 1000));
    } else if (kind < 0.95) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%X", bits);
      lines.push_back(std::string(prefixes[rng() % 5]) + digits);
    } else {
      lines.push_back(" +" + std::to_string(rng() % 100000));
      lines.back().erase(0, rng() % 2);
    }
  }
  return lines;
}

// Mode D lines: 24 to 32 random binary digits.
std::vector<std::string> BinaryLines() {
  std::mt19937_64 rng(11);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < BatchLines; ++i) {
    std::string line(24 + rng() % 9, '0');
    for (char& digit : line) digit = static_cast<char>('0' + (rng() & 1));
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::uint32_t> Values(const std::vector<std::string>& lines) {
  std::vector<std::uint32_t> values;
  for (const std::string& line : lines)
    values.push_back(static_cast<std::uint32_t>(ParseInteger(line).value_or(0)));
  return values;
}

std::string Joined(const std::vector<std::string>& lines, std::string_view ending) {
  std::string text;
  for (const std::string& line : lines) (text += line) += ending;
  return text;
}

// ---------------------------------------------------------------------------
// Forms

// Skips the benchmark where this machine cannot run `form`.
bool Skipped(benchmark::State& state, Form form) {
  if (!CanRun(form)) state.SkipWithError("this CPU cannot run the form");
  return !CanRun(form);
}

// Runs `body` (the timed loop, a template over the kernel set) with the set
// of `form` as the run does, the vector ones compiled for their CPUs as a whole.
template <class Body>
void Timed(benchmark::State& state, Form form, Body body) {
  if (!Skipped(state, form)) WithKernels(form, body);
}

// Registers `function` once for each form, as
// function/name/form (function/form without a name), with the form and
// `args` after the state.
template <class... Args>
int RegisterForms(const std::string& name, void (*function)(benchmark::State&, Form, Args...),
                  std::type_identity_t<Args>... args) {
  for (Form form : Forms)
    benchmark::RegisterBenchmark((name + FormName(form)).c_str(), function, form, args...);
  return 0;
}
#define BENCHMARK_FORMS(function, name, ...)            \
  [[maybe_unused]] static const int function##_##name = \
      RegisterForms(#function "/" #name "/", function __VA_OPT__(, ) __VA_ARGS__)
#define BENCHMARK_FORMS_UNNAMED(function) \
  [[maybe_unused]] static const int function##_all = RegisterForms(#function "/", function)

// Lines laid out one after the other, as in a block, so that the vector
// forms can read before each line as the run lets them.
struct LaidOut {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> lines;  // offset, size
  explicit LaidOut(const std::vector<std::string>& from) {
    for (const std::string& line : from) {
      lines.emplace_back(text.size(), line.size());
      (text += line) += "\r\n";
    }
  }
};

// The laid-out lines in groups of N as the line index gives them to the
// group kernels: each group's entries from the start of the line before it.
template <std::size_t N>
struct IndexedGroup {
  const char* base;
  std::uint16_t entries[1 + N];
};

template <std::size_t N>
std::vector<IndexedGroup<N>> IndexedGroups(const LaidOut& laid) {
  std::vector<IndexedGroup<N>> groups;
  for (std::size_t i = 1; i + N <= laid.lines.size(); i += N) {
    IndexedGroup<N>& group = groups.emplace_back();
    std::size_t base = laid.lines[i - 1].first;
    group.base = laid.text.data() + base;
    for (std::size_t j = 0; j <= N; ++j) {
      auto [offset, size] = laid.lines[i - 1 + j];
      group.entries[j] = IndexEntry(static_cast<std::ptrdiff_t>(offset + size - base), true);
    }
  }
  return groups;
}

// ---------------------------------------------------------------------------
// Kernels one by one

void BM_ParseLine(benchmark::State& state, Form form, KMix mix) {
  LaidOut laid(DecimalLines(mix));
  Timed(state, form, [&]<class Kernels>() {
    for (auto _ : state) {
      for (auto [offset, size] : laid.lines) {
        std::optional<std::int32_t> value =
            ParseLine<Kernels>(laid.text.data() + offset, size, laid.text.data());
        benchmark::DoNotOptimize(value);
      }
    }
  });
  CountLines(state, laid.lines.size());
}
BENCHMARK_FORMS(BM_ParseLine, realistic, KMix::Realistic);
BENCHMARK_FORMS(BM_ParseLine, decimal32, KMix::Decimal);
BENCHMARK_FORMS(BM_ParseLine, small, KMix::Small);
BENCHMARK_FORMS(BM_ParseLine, hex, KMix::Hex);

// IntToBin + ZeroPad: what mode K writes for a parsed value.
void BM_PaddedIntToBin(benchmark::State& state, Form form) {
  std::vector<std::uint32_t> values = Values(DecimalLines(KMix::Realistic));
  char out[LineRoom];
  Timed(state, form, [&]<class Kernels>() {
    for (auto _ : state) {
      for (std::uint32_t value : values) {
        char* end = PaddedIntToBin<Kernels>(static_cast<std::int32_t>(value), out);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
      }
    }
  });
  CountLines(state, values.size());
}
BENCHMARK_FORMS_UNNAMED(BM_PaddedIntToBin);

void BM_LineBinToInt(benchmark::State& state, Form form) {
  LaidOut laid(BinaryLines());
  Timed(state, form, [&]<class Kernels>() {
    for (auto _ : state) {
      for (auto [offset, size] : laid.lines) {
        std::uint32_t value =
            LineBinToInt<Kernels>(laid.text.data() + offset, size, laid.text.data());
        benchmark::DoNotOptimize(value);
      }
    }
  });
  CountLines(state, laid.lines.size());
}
BENCHMARK_FORMS_UNNAMED(BM_LineBinToInt);

// Unsigned decimal formatting of the values mode D lines give (mostly 8 to
// 10 digits).
void BM_IntToDec(benchmark::State& state, Form form) {
  std::vector<std::uint32_t> values;
  for (const std::string& line : BinaryLines())
    values.push_back(BinToInt<portable::Kernels>(0, line.data(), line.size()));
  char out[LineRoom];
  Timed(state, form, [&]<class Kernels>() {
    for (auto _ : state) {
      for (std::uint32_t value : values) {
        char* end = Kernels::IntToDec(value, out);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
      }
    }
  });
  CountLines(state, values.size());
}
BENCHMARK_FORMS_UNNAMED(BM_IntToDec);

// Mode K's group kernels: four lines parsed and their output written, where
// the set has them (the plain set's are the reference the AVX-512 set's are
// tested against).
void BM_BinaryGroup(benchmark::State& state, Form form, KMix mix) {
  LaidOut laid(DecimalLines(mix));
  std::vector<IndexedGroup<BinaryGroupLines>> groups = IndexedGroups<BinaryGroupLines>(laid);
  char out[LineRoom];
  Timed(state, form, [&]<class Kernels>() {
    if constexpr (ConvertsGroups<Kernels>) {
      for (auto _ : state) {
        for (const IndexedGroup<BinaryGroupLines>& lines : groups) {
          typename Kernels::BinaryGroup group;
          unsigned grouped = Kernels::ParseGroup(lines.base, lines.entries + 1, group);
          for (std::size_t j = 0; j < BinaryGroupLines; ++j)
            if (grouped >> j & 1) benchmark::DoNotOptimize(Kernels::PutBinary(group, j, out));
          benchmark::ClobberMemory();
        }
      }
    } else {
      state.SkipWithError("the set has no group kernels");
    }
  });
  CountLines(state, groups.size() * BinaryGroupLines);
}
BENCHMARK_FORMS(BM_BinaryGroup, realistic, KMix::Realistic);
BENCHMARK_FORMS(BM_BinaryGroup, decimal32, KMix::Decimal);

// Mode D's group kernel: eight lines' values written in decimal.
void BM_DecimalGroup(benchmark::State& state, Form form) {
  LaidOut laid(BinaryLines());
  std::vector<IndexedGroup<DecimalGroupLines>> groups = IndexedGroups<DecimalGroupLines>(laid);
  std::vector<char> out(DecimalGroupLines * 12 + 64);
  Timed(state, form, [&]<class Kernels>() {
    if constexpr (ConvertsGroups<Kernels>) {
      for (auto _ : state) {
        for (const IndexedGroup<DecimalGroupLines>& group : groups) {
          benchmark::DoNotOptimize(
              Kernels::DecimalGroup(group.base, group.entries + 1, out.data()));
          benchmark::ClobberMemory();
        }
      }
    } else {
      state.SkipWithError("the set has no group kernels");
    }
  });
  CountLines(state, groups.size() * DecimalGroupLines);
}
BENCHMARK_FORMS_UNNAMED(BM_DecimalGroup);

// ---------------------------------------------------------------------------
// Line splitting, fed in input-buffer-sized blocks as the run does.

struct CountingSink {
  std::size_t pieces = 0;
  std::size_t lines = 0;
  template <class>
  void Line(const char* data, std::size_t size, const char*) {
    benchmark::DoNotOptimize(data);
    pieces += size;
    ++lines;
  }
  template <class>
  void Piece(const char* data, std::size_t size) {
    benchmark::DoNotOptimize(data);
    pieces += size;
  }
  template <class, class Text>
  void End(Text) {
    ++lines;
  }
};

// The run's own dispatch, once a block.
template <class Sink>
void SplitAll(Form form, const std::string& text, Sink& sink) {
  LineSplit split;
  for (std::size_t at = 0; at < text.size(); at += RunOptions{}.blockSize) {
    std::size_t size = std::min(RunOptions{}.blockSize, text.size() - at);
    SplitLines(form, split, text.data() + at, text.data() + at + size, sink);
  }
  EndLines(form, split, sink);
}

void BM_SplitLines(benchmark::State& state, Form form, bool decimal, std::string_view ending) {
  std::string text = Joined(decimal ? DecimalLines(KMix::Realistic) : BinaryLines(), ending);
  if (Skipped(state, form)) return;
  for (auto _ : state) {
    CountingSink sink;
    SplitAll(form, text, sink);
    benchmark::DoNotOptimize(sink.lines);
  }
  CountLines(state, BatchLines);
}
BENCHMARK_FORMS(BM_SplitLines, k_crlf, true, "\r\n");
BENCHMARK_FORMS(BM_SplitLines, d_crlf, false, "\r\n");
BENCHMARK_FORMS(BM_SplitLines, d_lf, false, "\n");

// ---------------------------------------------------------------------------
// A whole conversion in memory: splitting, the kernels and the output buffer,
// everything a run does but the system calls. The sinks mirror the run's.

// The run's own sinks, writing to /dev/null so that only whole buffers
// leave the process.
struct NullOutput {
  OutputFile file;
  NullOutput() {
    file.handle = ::open("/dev/null", O_WRONLY);
    AllocateOutput(file);
  }
  ~NullOutput() { ::close(static_cast<int>(file.handle)); }
};

void BM_ConvertInMemory_K(benchmark::State& state, Form form) {
  std::string text = Joined(DecimalLines(KMix::Realistic), "\r\n");
  if (Skipped(state, form)) return;
  NullOutput output;
  for (auto _ : state) {
    DecimalToBinarySink sink{output.file.lines, {}};
    SplitAll(form, text, sink);
  }
  CountLines(state, BatchLines);
}
BENCHMARK_FORMS_UNNAMED(BM_ConvertInMemory_K);

void BM_ConvertInMemory_D(benchmark::State& state, Form form, std::string_view ending) {
  std::string text = Joined(BinaryLines(), ending);
  if (Skipped(state, form)) return;
  NullOutput output;
  for (auto _ : state) {
    BinaryToDecimalSink sink{output.file.lines};
    SplitAll(form, text, sink);
  }
  CountLines(state, BatchLines);
}
BENCHMARK_FORMS(BM_ConvertInMemory_D, crlf, "\r\n");
BENCHMARK_FORMS(BM_ConvertInMemory_D, lf, "\n");

// The yardstick: the plain loop a user would write for the same lines
// (plain_loop.h), in memory as the rows above: each line cut at LF, less a
// CR before it, converted into a buffer of the run's size that is handed on
// when full.
template <class Convert>
void Yardstick(benchmark::State& state, const std::string& text, Convert convert) {
  auto buffer = std::make_unique<char[]>(OutputBufferSize);
  for (auto _ : state) {
    std::size_t used = 0;
    for (const char *line = text.data(), *end = line + text.size(); line < end;) {
      auto lf =
          static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
      if (lf == nullptr) lf = end;
      std::size_t size = static_cast<std::size_t>(lf - line);
      if (size > 0 && line[size - 1] == '\r') --size;
      if (used + LineRoom > OutputBufferSize) {
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
        used = 0;
      }
      char* out = convert(line, size, buffer.get() + used);
      out[0] = '\r';
      out[1] = '\n';
      used = static_cast<std::size_t>(out + 2 - buffer.get());
      line = lf + 1;
    }
    benchmark::DoNotOptimize(used);
  }
  CountLines(state, BatchLines);
}

void BM_YardstickK(benchmark::State& state) {
  Yardstick(
      state, Joined(DecimalLines(KMix::Realistic), "\r\n"),
      [](const char* line, std::size_t size, char* out) { return plain::ModeK(line, size, out); });
}

void BM_YardstickD(benchmark::State& state, std::string_view ending) {
  Yardstick(
      state, Joined(BinaryLines(), ending),
      [](const char* line, std::size_t size, char* out) { return plain::ModeD(line, size, out); });
}

// Named as the in-memory rows' form, so that they sit beside them.
[[maybe_unused]] static const auto* YardstickK =
    benchmark::RegisterBenchmark("BM_ConvertInMemory_K/yardstick", BM_YardstickK);
[[maybe_unused]] static const auto* YardstickDCrLf =
    benchmark::RegisterBenchmark("BM_ConvertInMemory_D/crlf/yardstick", BM_YardstickD, "\r\n");
[[maybe_unused]] static const auto* YardstickDLf =
    benchmark::RegisterBenchmark("BM_ConvertInMemory_D/lf/yardstick", BM_YardstickD, "\n");

// Moving the larger side's bytes through a buffer of the run's size: the
// in-memory counterpart of the copy floor (mode K: its output, about 30
// bytes a line; mode D: its input).
void BM_Memcpy(benchmark::State& state, bool kOutput) {
  std::string text;
  if (kOutput) {
    char out[LineRoom];
    for (std::uint32_t value : Values(DecimalLines(KMix::Realistic)))
      text.append(out,
                  CrLf(PaddedIntToBin<portable::Kernels>(static_cast<std::int32_t>(value), out)));
  } else {
    text = Joined(BinaryLines(), "\r\n");
  }
  auto buffer = std::make_unique<char[]>(OutputBufferSize);
  for (auto _ : state) {
    for (std::size_t at = 0; at < text.size(); at += OutputBufferSize) {
      std::memcpy(buffer.get(), text.data() + at, std::min(OutputBufferSize, text.size() - at));
      benchmark::ClobberMemory();
    }
  }
  CountLines(state, BatchLines);
}
BENCHMARK_CAPTURE(BM_Memcpy, k_output, true);
BENCHMARK_CAPTURE(BM_Memcpy, d_input, false);

}  // namespace

BENCHMARK_MAIN();
