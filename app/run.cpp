#include "app/run.h"

#include <memory>

#include "app/line_sinks.h"
#include "app/lines.h"
#include "app/workers.h"

namespace binconv {
namespace {

template <class Sink>
void ConvertLines(InputFile& input, std::size_t readSize, Sink& sink) {
  auto buffer = std::make_unique_for_overwrite<char[]>(readSize);
  LineSplit split;
  for (;;) {
    std::size_t size = platform::Read(input.handle, buffer.get(), readSize);
    if (size == 0) break;
    if (!SplitLines(split, buffer.get(), buffer.get() + size, sink)) return;
  }
  EndLines(split, sink);
}

}  // namespace

void Run(ConversionMode mode, InputFile& input, OutputFile& output, const RunOptions& options) {
  AllocateOutput(output);
  if (TakesWorkers(input, options.workers, options.blockSize)) {
    ConvertWithWorkers(mode, input, output, options.workers, options.blockSize);
  } else if (mode == ConversionMode::DecimalToBinary) {
    ModeKSink sink{output.lines, {}};
    ConvertLines(input, options.readSize, sink);
  } else {
    ModeDSink sink{output.lines};
    ConvertLines(input, options.readSize, sink);
  }
  CloseOutput(output);
  platform::Close(input.handle);
}

}  // namespace binconv
