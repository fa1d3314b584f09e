/*
 * Takes a conversion from opened files to closed ones: worker threads are tried first, and a
 * single loop feeding the mode's sink does the work when they are not used.
 */
#include "app/run.h"

#include <memory>

#include "app/line_sinks.h"
#include "app/lines.h"
#include "app/workers.h"

namespace binconv {
namespace {

// The single loop: one read a span (see SpanEnd), its lines split as they
// come.
template <class Sink>
void ConvertLines(InputFile& input, std::size_t blockSize, Sink& sink) {
  auto buffer = std::make_unique_for_overwrite<char[]>(blockSize);
  // Lives outside the loop because its state carries over from one read to the next.
  LineSplit split;
  for (std::uint64_t offset = 0;;) {
    std::size_t size =
        platform::Read(input.handle, buffer.get(), SpanEnd(offset, blockSize) - offset);
    if (size == 0) break;
    offset += size;
    // A false result stops the reading at once and skips EndLines.
    if (!SplitLines(split, buffer.get(), buffer.get() + size, sink)) return;
  }
  EndLines(split, sink);
}

void ConvertInOneThread(ConversionMode mode, InputFile& input, OutputFile& output,
                        std::size_t blockSize) {
  WithMode(mode, [&]<ConversionMode Mode>() {
    SinkOf<Mode> sink{output.lines};
    ConvertLines(input, blockSize, sink);
  });
}

}  // namespace

void Run(ConversionMode mode, InputFile& input, OutputFile& output, const RunOptions& options) {
  AllocateOutput(output);
  bool converted = TakesWorkers(input, options.workers, options.blockSize) &&
                   ConvertWithWorkers(mode, input, output, options.workers, options.blockSize);
  // The loop counts from offset 0 but reads from the handle's current position, so workers that
  // return false must have left that position alone.
  if (!converted) ConvertInOneThread(mode, input, output, options.blockSize);
  CloseOutput(output);
  platform::Close(input.handle);
}

}  // namespace binconv
