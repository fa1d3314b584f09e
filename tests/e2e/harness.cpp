#include "harness.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

namespace e2e {

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

std::vector<std::string> Command() {
  const char* command = std::getenv("BINCONV_COMMAND");
  std::istringstream words(command && *command ? command : BINCONV_PATH);
  return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

std::string WhyNoAddressSpaceLimit() {
  if (const char* command = std::getenv("BINCONV_COMMAND"); command && *command)
    return "the limit would hold BINCONV_COMMAND, not the program";
    // The sanitizers reserve terabytes of shadow memory, which no limit on the
    // address space leaves room for; the program is built as the tests are.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return "the sanitizers' shadow memory does not fit in a limited address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return "the sanitizers' shadow memory does not fit in a limited address space";
#endif
#endif
  return {};
}

std::string ModuleName() { return std::filesystem::path(Command().back()).filename().string(); }

std::string NullDevice() { return ModuleName().ends_with(".exe") ? "NUL" : "/dev/null"; }

bool WaitFor(const std::function<bool()>& ready) {
  for (int wait = 0; wait < 6000; ++wait) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ready();
}

::testing::AssertionResult IsReport(const std::string& errors, const std::string& className,
                                    const std::string& messageLine) {
  std::string head = "Exception " + className + " in module " + ModuleName() + " at ";
  std::string tail = ".\r\n" + messageLine + "\r\n\r\n";
  bool shaped =
      errors.size() == head.size() + 8 + tail.size() && errors.starts_with(head) &&
      errors.ends_with(tail) &&
      errors.substr(head.size(), 8).find_first_not_of("0123456789ABCDEF") == std::string::npos;
  if (shaped) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "report was:\n"
         << ::testing::PrintToString(errors) << "\nexpected: " << ::testing::PrintToString(head)
         << " XXXXXXXX " << ::testing::PrintToString(tail);
}

void Scratch::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "binconv-e2e-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  ::chmod(dir_.c_str(), 0777);  // reachable for runs without root rights
}

void Scratch::TearDown() {
  std::error_code ignored;
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

void Scratch::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(Path(name), std::ios::binary) << bytes;
}

std::string Scratch::Read(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Scratch::Exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::symlink_status(Path(name)));
}

Outcome Scratch::Run(const std::vector<std::string>& arguments, const RunOptions& options) const {
  std::vector<std::string> words = Command();
  std::string program;
  if (options.asNobody) {
    // The build tree may sit where an unprivileged user cannot reach it, and
    // a copy in the scratch folder would need a /tmp that lets programs run:
    // the child opens the program while it still has root rights and starts
    // it through that descriptor.
    program = words.back();
    words.back() = "/proc/self/fd/" + std::to_string(ProgramFd);
  }
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunCommand(std::move(words), options, program);
}

namespace {

// Sets the limit of `resource` to `bytes`, unless they are negative; false
// when it cannot.
bool Limit(decltype(RLIMIT_AS) resource, long long bytes) {
  if (bytes < 0) return true;
  rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  return ::setrlimit(resource, &limit) == 0;
}

// How long a run may take before the test takes it for a hang: far longer
// than any run here takes, so that a deadlock fails its test, not the test
// run's time limit. Runs under an emulator or valgrind get longer.
std::chrono::seconds Deadline() {
  const char* command = std::getenv("BINCONV_COMMAND");
  return std::chrono::seconds(command && *command ? 240 : 30);
}

// Waits for `child` until the deadline; whether it ended.
bool Ended(pid_t child, int& raw) {
  const auto deadline = std::chrono::steady_clock::now() + Deadline();
  do {
    pid_t ended = ::waitpid(child, &raw, WNOHANG);
    if (ended != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace

Outcome Scratch::RunCommand(std::vector<std::string> words, const RunOptions& options,
                            const std::string& program) const {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The child's environment is made here: after the fork, with other
  // threads about, it may not allocate.
  std::vector<std::string> settings = options.environment;
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view name(*entry, std::strcspn(*entry, "="));
    auto set = [&](const std::string& setting) {
      return setting.starts_with(name) && setting[name.size()] == '=';
    };
    if (std::none_of(settings.begin(), settings.end(), set)) envp.push_back(*entry);
  }
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);

  // A file of its own for each run, so that runs may go on at the same time.
  std::string errorsPath = (dir_ / ".stderr-XXXXXX").string();
  int errorsFd = ::mkstemp(errorsPath.data());
  pid_t child = ::fork();
  if (child == 0) {
    int nothing = ::open("/dev/null", O_RDWR);
    if (errorsFd < 0 || nothing < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(126);
    ::dup2(nothing, 0);
    ::dup2(nothing, 1);
    ::dup2(errorsFd, 2);
    for (int fd = 3; fd < 256; ++fd) ::close(fd);
    if (!program.empty() && ::open(program.c_str(), O_RDONLY) != ProgramFd) ::_exit(126);
    if (options.asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
    // Dropping root rights makes /proc/self/fd the old root's; the program
    // must stay reachable there.
    if (options.asNobody && ::prctl(PR_SET_DUMPABLE, 1) != 0) ::_exit(126);
    if (!Limit(RLIMIT_FSIZE, options.fileSizeLimit) || !Limit(RLIMIT_AS, options.addressSpaceLimit))
      ::_exit(126);
    if (options.ignored && ::signal(options.ignored, SIG_IGN) == SIG_ERR) ::_exit(126);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(errorsFd);
  if (options.started) options.started(child);
  int raw = 0;
  if (!Ended(child, raw)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &raw, 0);
    ADD_FAILURE() << "the run did not end within " << Deadline().count() << " s, and was killed";
  }
  Outcome outcome;
  outcome.exited = WIFEXITED(raw);
  outcome.status = outcome.exited ? WEXITSTATUS(raw) : -1;
  outcome.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  std::ifstream errors(errorsPath, std::ios::binary);
  outcome.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
  std::filesystem::remove(errorsPath);
  return outcome;
}

Outcome Scratch::Convert(const std::string& mode, const std::string& input) const {
  Write("in", input);
  return Run({mode, "in", "out"});
}

Scratch::Overlap Scratch::RunDuring(const std::vector<std::string>& holder,
                                    const std::vector<std::string>& other) const {
  Overlap overlap;
  // Open for reading and writing, the FIFO has a writer from the start, so the
  // holder's reads wait for input instead of meeting its end. It is closed
  // before the holder is waited for, whatever happened, so that no failure
  // leaves the holder, and the test, waiting for ever.
  ::mkfifo(Path("held").c_str(), 0666);
  int fifo = ::open(Path("held").c_str(), O_RDWR);
  auto first = std::async(std::launch::async, [&] { return Run(holder); });
  // A run reads only once both its files are open: a line taken from the
  // FIFO tells that the holder has them.
  overlap.held = fifo >= 0 && ::write(fifo, "1\r\n", 3) == 3 && WaitFor([fifo] {
                   int queued = -1;
                   return ::ioctl(fifo, FIONREAD, &queued) == 0 && queued == 0;
                 });
  overlap.other = Run(other);
  if (fifo >= 0) ::close(fifo);
  overlap.holder = first.get();
  return overlap;
}

}  // namespace e2e
