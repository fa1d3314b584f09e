#include "app/files.h"

#include <string_view>

#include "app/failure.h"

namespace binconv {
namespace {

// Kept out of line: the report address is that of the throw in here, however
// the run was converted.
[[noreturn, gnu::noinline]] void WriteFailed(int code) { throw EInOutError(code); }

// Where a write of `first` and then `second` failed after `written` bytes:
// the file is cut back to the complete lines of what reached it. `first`
// is whole lines.
void CutBack(OutputFile& file, std::string_view first, std::string_view second,
             std::size_t written) {
  if (written > first.size())
    file.committed += first.size() + (second.substr(0, written - first.size()).rfind('\n') + 1);
  else
    file.committed += first.substr(0, written).rfind('\n') + 1;
  platform::Truncate(file.handle, file.committed);
}

// Where the output's writes stand, in the low byte of OutputFile::phase; a
// stop's signal is kept above it. One write is under way at most: the run's
// one thread writes, or the worker that the ordered commit lets write. The
// file holds complete lines alone whenever none is: each write is finished,
// or cut back where it failed, before the next.
enum class Phase : unsigned {
  Idle,           // a stop ends the process at once
  Writing,        // a stop waits for the write
  StopRequested,  // by a stop during the write, which ends the process once it is done
  Stopped,        // by a stop between writes: no write starts
};

constexpr unsigned Word(Phase phase, int signal = 0) {
  return static_cast<unsigned>(phase) | static_cast<unsigned>(signal) << 8;
}
Phase PhaseOf(unsigned word) { return static_cast<Phase>(word & 0xFF); }
int SignalOf(unsigned word) { return static_cast<int>(word >> 8); }

static_assert(std::atomic<unsigned>::is_always_lock_free,
              "a stop's handler may use lock-free atomics alone");

OutputFile* watched = nullptr;  // the file that stops leave whole, once they are caught

// A stop's handler: the process ends at once, or once the write under way is
// done.
void OnStop(int signal) {
  std::atomic<unsigned>& phase = watched->phase;
  unsigned word = phase.load();
  for (;;) {
    switch (PhaseOf(word)) {
      case Phase::Idle:
        if (phase.compare_exchange_weak(word, Word(Phase::Stopped, signal)))
          platform::EndByStop(signal);
        break;
      case Phase::Writing:
        if (phase.compare_exchange_weak(word, Word(Phase::StopRequested, signal))) return;
        break;
      case Phase::StopRequested:
        return;  // its writer ends the process
      case Phase::Stopped:
        platform::EndByStop(signal);
    }
  }
}

// Moves the file's phase from `from` to `to`, unless a stop came: then the
// process ends by it.
void Move(OutputFile& file, Phase from, Phase to) {
  unsigned word = Word(from);
  if (!file.phase.compare_exchange_strong(word, Word(to))) platform::EndByStop(SignalOf(word));
}

// Writes the whole lines of `first` and then `second` with `put`, which
// returns 0 or the system's error code and tells the bytes written; on a
// failure cuts the file back and raises EInOutError.
template <class Put>
void WriteLines(OutputFile& file, std::string_view first, std::string_view second, Put put) {
  Move(file, Phase::Idle, Phase::Writing);
  std::size_t written = 0;
  int error = put(written);
  if (error)
    CutBack(file, first, second, written);
  else
    file.committed += first.size() + second.size();
  Move(file, Phase::Writing, Phase::Idle);
  if (error) WriteFailed(error);
}

}  // namespace

int OpenInputFile(const std::string& path, InputFile& file) {
  if (path.size() >= PathLimit) return -1;
  return platform::OpenInput(path.c_str(), file.handle);
}

int CreateOutputFile(const std::string& path, OutputFile& file) {
  if (path.size() >= PathLimit) return -1;
  return platform::CreateOutput(path.c_str(), file.handle);
}

void CatchStops(OutputFile& file) {
  if (!platform::RegularFileSize(file.handle)) return;
  watched = &file;
  platform::CatchStops(OnStop);
}

void AllocateOutput(OutputFile& file, std::size_t size) { AllocateLines(file.lines, size, file); }

void OutputFile::Write(const char* data, std::size_t size) {
  WriteLines(*this, {}, {data, size},
             [&](std::size_t& written) { return platform::Write(handle, data, size, written); });
}

void OutputFile::WriteGathered(std::string_view first, std::string_view second) {
  WriteLines(*this, first, second, [&](std::size_t& written) {
    return platform::WriteGathered(handle, first, second, written);
  });
}

void SaveCompleteLines(OutputFile& file) noexcept {
  try {
    DrainLines(file.lines);
  } catch (const Exception&) {
  }
}

void CloseOutput(OutputFile& file) {
  DrainLines(file.lines);
  platform::Close(file.handle);
}

}  // namespace binconv
