#include "app/run.h"

#include <memory>

#include "app/line_sinks.h"
#include "app/lines.h"
#include "app/workers.h"

namespace binconv {
namespace {

template <class Sink>
void ConvertLines(InputFile& input, Sink& sink) {
  auto buffer = std::make_unique_for_overwrite<char[]>(input.bufferSize);
  LineSplit split;
  for (;;) {
    std::size_t size = platform::Read(input.handle, buffer.get(), input.bufferSize);
    if (size == 0) break;
    if (!SplitLines(split, buffer.get(), buffer.get() + size, sink)) return;
  }
  EndLines(split, sink);
}

}  // namespace

void Run(ConversionMode mode, InputFile& input, OutputFile& output) {
  AllocateOutput(output);
  if (TakesWorkers(input)) {
    ConvertWithWorkers(mode, input, output);
  } else if (mode == ConversionMode::DecimalToBinary) {
    ModeKSink sink{output, {}};
    ConvertLines(input, sink);
  } else {
    ModeDSink sink{output};
    ConvertLines(input, sink);
  }
  CloseOutput(output);
  platform::Close(input.handle);
}

}  // namespace binconv
