// The run's pure pieces: the failure report's bytes, the command line, and
// where a line buffer hands its lines on.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/files.h"
#include "app/line_buffer.h"
#include "app/platform.h"
#include "app/report.h"
#include "app/storage.h"
#include "convert/convert.h"

namespace binconv {
namespace {

using namespace std::string_literals;

TEST(FormatReport, ThreeLinesAndTheFullStop) {
  struct Case {
    std::string message;
    std::string shown;  // the message line as reported
  };
  const Case cases[] = {
      {"'12a' is not a valid integer value", "'12a' is not a valid integer value."},
      {"'' is not a valid integer value", "'' is not a valid integer value."},
      {"I/O error 112", "I/O error 112."},
      {"Out of memory.", "Out of memory."},
      {".", "."},
      {"", ""},
      // Shown up to the first NUL; the full stop depends on what is shown.
      {"'1\0x' is not a valid integer value"s, "'1."},
      {"ab.\0cd"s, "ab."},
      {"abc\0."s, "abc."},
      {"\0abc"s, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(FormatReport("EConvertError", "binconv", 0x1A2B, c.message),
              "Exception EConvertError in module binconv at 00001A2B.\r\n" + c.shown + "\r\n\r\n");
  }
}

TEST(FormatReport, AddressIsEightUppercaseHexDigits) {
  EXPECT_EQ(FormatReport("EInOutError", "binconv.exe", 0xDEADBEEF, "Disk full"),
            "Exception EInOutError in module binconv.exe at DEADBEEF.\r\nDisk full.\r\n\r\n");
  EXPECT_EQ(FormatReport("EOutOfMemory", "b", 0, "Out of memory"),
            "Exception EOutOfMemory in module b at 00000000.\r\nOut of memory.\r\n\r\n");
}

// Everything before the final CR LF is cut to 1023 bytes, the message line's
// own full stop and CR LF included.
TEST(FormatReport, CutTo1023BytesBeforeTheFinalLineEnd) {
  const std::string head = "Exception EConvertError in module binconv at 00000010.\r\n";
  // The uncut text before the final CR LF is head + message + "." + CR LF.
  struct Case {
    std::size_t messageSize;
    std::string kept;  // how the message line ends after the cut
  };
  const std::size_t fits = 1023 - head.size() - 3;  // just fits
  // clang-format off
  const Case cases[] = {
      {fits, ".\r\n"},
      {fits + 1, ".\r"},
      {fits + 2, "."},
      {fits + 3, ""},
      {5000, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messageSize);
    std::string message(c.messageSize, 'm');
    std::string report = FormatReport("EConvertError", "binconv", 0x10, message);
    std::string expected = head + message + ".\r\n";
    expected = expected.substr(0, 1023) + "\r\n";
    EXPECT_EQ(report, expected);
    EXPECT_TRUE(report.ends_with(c.kept + "\r\n"));
  }
}

TEST(CountedArguments, EmptyArgumentsAreNotCounted) {
  using Arguments = std::vector<std::string>;
  EXPECT_EQ(CountedArguments({"K", "in.txt", "out.txt"}), (Arguments{"K", "in.txt", "out.txt"}));
  EXPECT_EQ(CountedArguments({"", "K", "", "in.txt", "out.txt", ""}),
            (Arguments{"K", "in.txt", "out.txt"}));
  EXPECT_EQ(CountedArguments({"", ""}), Arguments{});
  EXPECT_EQ(CountedArguments({" ", "\t"}), (Arguments{" ", "\t"}));
}

TEST(ModeOf, FirstCharacterUpperCasedChoosesTheMode) {
  using enum ConversionMode;
  struct Case {
    std::string argument;
    std::optional<ConversionMode> mode;
  };
  const Case cases[] = {
      {"k", DecimalToBinary},
      {"K", DecimalToBinary},
      {"kilo", DecimalToBinary},
      {"K2", DecimalToBinary},
      {"d", BinaryToDecimal},
      {"D", BinaryToDecimal},
      {"Dx", BinaryToDecimal},
      {"decode", BinaryToDecimal},
      {"x", std::nullopt},
      {"1", std::nullopt},
      {"B", std::nullopt},
      {" k", std::nullopt},
      {"", std::nullopt},
      // Bytes outside ASCII change no case, even those whose low seven bits
      // spell K, k, D or d.
      {"\xCB", std::nullopt},
      {"\xEB", std::nullopt},
      {"\xC4", std::nullopt},
      {"\xE4", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(ModeOf(c.argument), c.mode);
  }
}

// Every offset's span starts at or before it and ends past it, and the spans
// tile each block as its head (1/128 of it) and then its rest: so a read
// from any offset makes progress, and every run reads the same spans.
TEST(SpanEnd, EveryOffsetsSpanEndsPastItAndSpansTileEachBlock) {
  for (std::size_t blockSize : {128u, 256u, 131072u}) {
    const std::uint64_t head = blockSize / 128;
    for (std::uint64_t block : {0ull, 1ull, 5ull, 1ull << 25}) {
      const std::uint64_t begin = block * blockSize;
      for (std::uint64_t offset = begin; offset < begin + blockSize; ++offset) {
        const std::uint64_t end = SpanEnd(offset, blockSize);
        const std::uint64_t expected = offset < begin + head ? begin + head : begin + blockSize;
        ASSERT_EQ(end, expected) << "block size " << blockSize << ", offset " << offset;
      }
    }
  }
}

// Records what a buffer hands on, one string a write.
struct Recorder final : LineWriter {
  std::vector<std::string> drained;
  void Write(const char* data, std::size_t size) override { drained.emplace_back(data, size); }
};

// Lines put one at a time through DrainIfFull, as a sink puts them.
std::vector<std::string> DrainsOfLines(const std::vector<std::string>& lines, std::size_t size) {
  Recorder recorder;
  LineBuffer& buffer = recorder.lines;
  AllocateLines(buffer, size, recorder);
  for (const std::string& line : lines) {
    char* out = DrainIfFull(buffer);
    line.copy(out, line.size());
    buffer.next = out + line.size();
  }
  DrainLines(buffer);
  return recorder.drained;
}

// The same lines appended from batches of `chunk` whole lines, in storage
// just large enough for the largest batch and the buffer's lines, so that
// the pending lines also have to move to its start.
std::vector<std::string> DrainsOfAppended(const std::vector<std::string>& lines, std::size_t size,
                                          std::size_t chunk) {
  std::vector<std::string> stretches;
  std::size_t capacity = size;
  for (std::size_t i = 0; i < lines.size(); i += chunk) {
    std::string& stretch = stretches.emplace_back();
    for (std::size_t j = i; j < std::min(i + chunk, lines.size()); ++j) stretch += lines[j];
    capacity = std::max(capacity, stretch.size());
  }
  Recorder recorder;
  AllocateLines(recorder.lines, size, recorder);
  PendingLines pending{HeapStorage(capacity), capacity};
  Storage batch = HeapStorage(capacity);
  for (const std::string& stretch : stretches) {
    stretch.copy(batch.get(), stretch.size());
    AppendLines(recorder, pending, batch, stretch.size());
  }
  KeepPending(recorder, pending);
  DrainLines(recorder.lines);
  return recorder.drained;
}

// Lines converted elsewhere and appended in batches of any length go out at
// the same points as lines put one at a time, whatever the buffer's size: so
// workers write exactly what the single loop writes.
TEST(AppendLines, DrainsWhereLinesPutOneAtATimeWould) {
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.push_back(std::string(1 + i * 7 % 34, '1') + "\r\n");
  for (int size : {LineRoom + 1, LineRoom + 36, LineRoom + 100, 4096}) {
    std::vector<std::string> expected = DrainsOfLines(lines, static_cast<std::size_t>(size));
    for (std::size_t chunk : {1, 2, 3, 7, 50, 300})
      EXPECT_EQ(DrainsOfAppended(lines, static_cast<std::size_t>(size), chunk), expected)
          << "buffer of " << size << ", stretches of " << chunk << " lines";
  }
}

// Cuts of large pages, of sizes that fill a mapping exactly, leave room, and
// outgrow a mapping: each keeps its own bytes, on its own cache lines, after the
// Pages that cut it is gone, and they go back in any order (a sanitized
// build checks that nothing leaks, and that nothing reaches past a cut).
TEST(Pages, CutsKeepTheirBytesAndOutliveTheirCutter) {
  const std::vector<std::size_t> sizes = {512 * 1024, 512 * 1024,     512 * 1024, 512 * 1024, 1,
                                          63,         128 * 1024 + 1, 3 << 20,    64};
  std::vector<Storage> cuts;
  {
    Pages pages;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      cuts.push_back(pages.Cut(sizes[i]));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(cuts.back().get()) % 64, 0u) << "cut " << i;
      std::fill_n(cuts.back().get(), sizes[i], static_cast<char>('a' + i));
    }
  }
  for (std::size_t i : {3, 0, 6, 1, 8, 7, 2, 5, 4}) {
    const char* bytes = cuts[i].get();
    EXPECT_EQ(std::count(bytes, bytes + sizes[i], 'a' + i), static_cast<long>(sizes[i]))
        << "cut " << i;
    cuts[i].reset();
  }
}

// A sanitized build reports a write of one byte past a cut, whatever the
// cut's size, as it would past the heap's storage: the gap after each cut
// is poisoned, and the next cut's start too far for it.
TEST(Pages, AWritePastACutIsReported) {
#ifndef BINCONV_ASAN
  GTEST_SKIP() << "only a build with AddressSanitizer poisons what no cut owns";
#else
  for (std::size_t size : {1, 100, 4096}) {
    Pages pages;
    Storage cut = pages.Cut(size);
    Storage next = pages.Cut(64);
    EXPECT_DEATH(static_cast<volatile char*>(cut.get())[size] = 1, "use-after-poison")
        << "a cut of " << size << " bytes";
  }
#endif
}

// A mapping's pages go back to the system unpoisoned: memory mapped there next
// is the new mapping's, and a sanitized build reports nothing in it.
TEST(Pages, MemoryMappedWhereAMappingWasIsUnpoisoned) {
  char* was = nullptr;
  {
    Pages pages;
    was = pages.Cut(64).get();
  }
  void* fresh = ::mmap(was, platform::LargePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(fresh, was) << "the mapping's pages were not given back, or were mapped again";
  std::fill_n(static_cast<char*>(fresh), platform::LargePage, 'x');
  ::munmap(fresh, platform::LargePage);
}

}  // namespace
}  // namespace binconv
