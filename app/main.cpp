// binconv MODE INPUT OUTPUT: converts INPUT line by line into OUTPUT.
// Refused starts end silently with status 0; a failed run reports on
// standard error and ends with status 1.
#include <cstdlib>
#include <new>
#include <thread>

#include "app/arguments.h"
#include "app/failure.h"
#include "app/files.h"
#include "app/platform.h"
#include "app/report.h"
#include "app/run.h"
#include "app/workers.h"

namespace {

int Fail(const binconv::Exception& failure, binconv::OutputFile& output) {
  using namespace binconv;
  SaveCompleteLines(output);
  platform::WriteReport(FormatReport(failure.ClassName(), platform::ModuleName(), failure.Address(),
                                     failure.Message()));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace binconv;
  platform::PrepareProcess();
  std::vector<std::string> arguments = CountedArguments(platform::Arguments(argc, argv));
  if (arguments.size() != 3) return 0;
  InputFile input;
  if (OpenInputFile(arguments[1], input) != 0) return 0;
  OutputFile output;
  if (CreateOutputFile(arguments[2], output) != 0) return 0;
  std::optional<ConversionMode> mode = ModeOf(arguments[0]);
  if (!mode) return 0;
  RunOptions options{
      .workers = WorkerCount(std::getenv("BINCONV_THREADS"), std::thread::hardware_concurrency())};

  try {
    Run(*mode, input, output, options);
  } catch (const Exception& failure) {
    return Fail(failure, output);
  } catch (const std::bad_alloc&) {
    return Fail(EOutOfMemory(), output);
  }
  return 0;
}
