// Runs the built binconv as a user would: in a scratch folder, with relative
// paths, capturing its exit status and standard error. The command can be
// replaced through BINCONV_COMMAND (words separated by blanks), so the same
// cases run against another build, e.g. the Windows one under an emulator.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

struct Outcome {
  bool exited = false;  // ended by exit, not by a signal
  int status = -1;
  int signal = 0;      // the signal that ended it, when not exited
  std::string errors;  // everything written to standard error
};

struct RunOptions {
  bool asNobody = false;                       // drop root rights first, so permissions apply
  long long fileSizeLimit = -1;                // RLIMIT_FSIZE in bytes, when not negative
  long long addressSpaceLimit = -1;            // RLIMIT_AS in bytes, when not negative
  std::function<void(int)> started = nullptr;  // told the process id once the run has started
  std::vector<std::string> environment = {};   // NAME=value settings added for the run
  int ignored = 0;                             // a signal started ignored, as nohup does SIGHUP
};

// `text` `times` times over.
std::string Repeat(const std::string& text, int times);

// Why a run under a limit of its address space (RLIMIT_AS) shows nothing of
// the program here; empty where it does.
std::string WhyNoAddressSpaceLimit();

// The command that starts binconv, and the module name its reports carry.
std::vector<std::string> Command();
std::string ModuleName();

// The device that takes and drops any output: NUL for the Windows build.
std::string NullDevice();

// Waits, for a bounded while, until `ready` holds; tells whether it did.
bool WaitFor(const std::function<bool()>& ready);

// A failure report's exact shape for `className` and `message`, with the
// address left as a pattern.
::testing::AssertionResult IsReport(const std::string& errors, const std::string& className,
                                    const std::string& messageLine);

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

  Outcome Run(const std::vector<std::string>& arguments, const RunOptions& options = {}) const;
  // Runs `words` as they are, the program first, in the scratch folder. A
  // `program` given is opened as ProgramFd before root rights are dropped.
  Outcome RunCommand(std::vector<std::string> words, const RunOptions& options = {},
                     const std::string& program = {}) const;
  static constexpr int ProgramFd = 3;  // the first descriptor after standard error
  // Runs MODE in out and returns the outcome; the output is Read("out").
  Outcome Convert(const std::string& mode, const std::string& input) const;

  // Runs `other` from start to end while a run of `holder` has both its files
  // open. The holder's input must be the FIFO "held": it takes one line from
  // it, then waits for more until `other` has ended.
  struct Overlap {
    bool held = false;  // the holder had both files open when `other` ran
    Outcome holder, other;
  };
  Overlap RunDuring(const std::vector<std::string>& holder,
                    const std::vector<std::string>& other) const;

  std::filesystem::path dir_;
};

}  // namespace e2e
