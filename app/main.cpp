// binconv MODE INPUT OUTPUT: converts INPUT line by line into OUTPUT.
// Refused starts end silently with status 0; a failed run, or a file too
// large for the system to open, reports on standard error and ends with
// status 1; a stop (Ctrl-C, say) ends the process as the stop does, its
// output whole lines.
#include <cstdlib>
#include <new>

#include "app/arguments.h"
#include "app/failure.h"
#include "app/files.h"
#include "app/platform.h"
#include "app/report.h"
#include "app/run.h"
#include "app/workers.h"

namespace {

int Report(const binconv::Exception& failure) {
  using namespace binconv;
  platform::WriteReport(FormatReport(failure.ClassName(), platform::ModuleName(), failure.Address(),
                                     failure.Message()));
  return 1;
}

int Fail(const binconv::Exception& failure, binconv::OutputFile& output) {
  binconv::SaveCompleteLines(output);
  return Report(failure);
}

// A file that cannot be opened is a refused start, unless the system could
// not handle its size: that is no fault of the user's, and is reported.
int Refused(int error) {
  using namespace binconv;
  if (!platform::FileTooLarge(error)) return 0;
  return Report(EInOutError(error));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace binconv;
  platform::PrepareProcess();
  std::vector<std::string> arguments = CountedArguments(platform::Arguments(argc, argv));
  if (arguments.size() != 3) return 0;
  InputFile input;
  if (int error = OpenInputFile(arguments[1], input)) return Refused(error);
  // Never destroyed: a stop may come while the process ends, and its handler
  // reads the output's state.
  static OutputFile& output = *new OutputFile;
  if (int error = CreateOutputFile(arguments[2], output)) return Refused(error);
  CatchStops(output);
  std::optional<ConversionMode> mode = ModeOf(arguments[0]);
  if (!mode) return 0;
  // Counting the processors reads several of the system's files, which made
  // a run of a small file 0.1 ms longer where it was timed: only a run that
  // may take workers counts them.
  RunOptions options;
  if (TakesWorkers(input, MaxWorkers, options.blockSize))
    options.workers = WorkerCount(std::getenv("BINCONV_THREADS"), platform::UsableProcessors("/"));

  try {
    Run(*mode, input, output, options);
  } catch (const Exception& failure) {
    return Fail(failure, output);
  } catch (const std::bad_alloc&) {
    return Fail(EOutOfMemory(), output);
  }
  return 0;
}
