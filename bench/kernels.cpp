// Micro-benchmarks of the conversion kernels, in nanoseconds per line.
//
// Every benchmark walks a batch of lines shaped like the files bench/run
// times (same mix as bench/generate.py, its own seed) and reports the
// counter per_line: CPU time per line, loop included. Comparing the sum of
// the kernels with bench/run's figures shows where a run's time goes; the
// memcpy rows give the cost of merely moving the same bytes in memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/files.h"
#include "app/line_sinks.h"
#include "app/lines.h"
#include "convert/convert.h"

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
// Kernels one by one

void BM_Parse(benchmark::State& state, KMix mix) {
  std::vector<std::string> lines = DecimalLines(mix);
  for (auto _ : state) {
    for (const std::string& line : lines) {
      std::optional<std::int32_t> value = ParseInteger(line);
      benchmark::DoNotOptimize(value);
    }
  }
  CountLines(state, lines.size());
}
BENCHMARK_CAPTURE(BM_Parse, realistic, KMix::Realistic);
BENCHMARK_CAPTURE(BM_Parse, decimal32, KMix::Decimal);
BENCHMARK_CAPTURE(BM_Parse, small, KMix::Small);
BENCHMARK_CAPTURE(BM_Parse, hex, KMix::Hex);

// IntToBin + ZeroPad: what mode K writes for a parsed value.
void BM_IntToBinZeroPad(benchmark::State& state) {
  std::vector<std::uint32_t> values = Values(DecimalLines(KMix::Realistic));
  char out[LineRoom];
  for (auto _ : state) {
    for (std::uint32_t value : values) {
      char* end = EncodeValue(static_cast<std::int32_t>(value), out);
      benchmark::DoNotOptimize(end);
      benchmark::ClobberMemory();
    }
  }
  CountLines(state, values.size());
}
BENCHMARK(BM_IntToBinZeroPad);

void BM_BinToInt(benchmark::State& state) {
  std::vector<std::string> lines = BinaryLines();
  for (auto _ : state) {
    for (const std::string& line : lines) {
      std::uint32_t value = BinToInt(0, line.data(), line.size());
      benchmark::DoNotOptimize(value);
    }
  }
  CountLines(state, lines.size());
}
BENCHMARK(BM_BinToInt);

// Unsigned decimal formatting of the values mode D lines give (mostly 8 to
// 10 digits).
void BM_DecimalFormat(benchmark::State& state) {
  std::vector<std::uint32_t> values;
  for (const std::string& line : BinaryLines())
    values.push_back(BinToInt(0, line.data(), line.size()));
  char out[LineRoom];
  for (auto _ : state) {
    for (std::uint32_t value : values) {
      char* end = DecodeValue(value, out);
      benchmark::DoNotOptimize(end);
      benchmark::ClobberMemory();
    }
  }
  CountLines(state, values.size());
}
BENCHMARK(BM_DecimalFormat);

// ---------------------------------------------------------------------------
// Line splitting, fed in input-buffer-sized blocks as the run does.

struct CountingSink {
  std::size_t pieces = 0;
  std::size_t lines = 0;
  void Line(const char* data, std::size_t size) {
    benchmark::DoNotOptimize(data);
    pieces += size;
    ++lines;
  }
  void Piece(const char* data, std::size_t size) {
    benchmark::DoNotOptimize(data);
    pieces += size;
  }
  template <class Text>
  void End(Text) {
    ++lines;
  }
};

template <class Sink>
void SplitAll(const std::string& text, Sink& sink) {
  LineSplit split;
  for (std::size_t at = 0; at < text.size(); at += InputBufferSize) {
    std::size_t size = std::min(InputBufferSize, text.size() - at);
    SplitLines(split, text.data() + at, text.data() + at + size, sink);
  }
  EndLines(split, sink);
}

void BM_SplitLines(benchmark::State& state, bool decimal, std::string_view ending) {
  std::string text = Joined(decimal ? DecimalLines(KMix::Realistic) : BinaryLines(), ending);
  for (auto _ : state) {
    CountingSink sink;
    SplitAll(text, sink);
    benchmark::DoNotOptimize(sink.lines);
  }
  CountLines(state, BatchLines);
}
BENCHMARK_CAPTURE(BM_SplitLines, k_crlf, true, "\r\n");
BENCHMARK_CAPTURE(BM_SplitLines, d_crlf, false, "\r\n");
BENCHMARK_CAPTURE(BM_SplitLines, d_lf, false, "\n");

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

void BM_ConvertInMemory_K(benchmark::State& state) {
  std::string text = Joined(DecimalLines(KMix::Realistic), "\r\n");
  NullOutput output;
  for (auto _ : state) {
    EncodeLines sink{output.file, {}};
    SplitAll(text, sink);
  }
  CountLines(state, BatchLines);
}
BENCHMARK(BM_ConvertInMemory_K);

void BM_ConvertInMemory_D(benchmark::State& state, std::string_view ending) {
  std::string text = Joined(BinaryLines(), ending);
  NullOutput output;
  for (auto _ : state) {
    DecodeLines sink{output.file};
    SplitAll(text, sink);
  }
  CountLines(state, BatchLines);
}
BENCHMARK_CAPTURE(BM_ConvertInMemory_D, crlf, "\r\n");
BENCHMARK_CAPTURE(BM_ConvertInMemory_D, lf, "\n");

// Moving the larger side's bytes through a buffer of the run's size: the
// in-memory counterpart of the copy floor (mode K: its output, about 30
// bytes a line; mode D: its input).
void BM_Memcpy(benchmark::State& state, bool kOutput) {
  std::string text;
  if (kOutput) {
    char out[LineRoom];
    for (std::uint32_t value : Values(DecimalLines(KMix::Realistic)))
      text.append(out, CrLf(EncodeValue(static_cast<std::int32_t>(value), out)));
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
