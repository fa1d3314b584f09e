#include "harness.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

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

std::string ModuleName() { return std::filesystem::path(Command().back()).filename().string(); }

::testing::AssertionResult IsReport(const std::string& errors, const std::string& className,
                                    const std::string& messageLine) {
  std::string head = "Exception " + className + " in module " + ModuleName() + " at ";
  std::string tail = ".\r\n" + messageLine + "\r\n\r\n";
  bool shaped = errors.size() == head.size() + 8 + tail.size() && errors.starts_with(head) &&
                errors.ends_with(tail) &&
                errors.substr(head.size(), 8).find_first_not_of("0123456789ABCDEF") == std::string::npos;
  if (shaped) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "report was:\n" << ::testing::PrintToString(errors)
                                       << "\nexpected: " << ::testing::PrintToString(head)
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
  if (options.asNobody) {
    // The build tree may sit where an unprivileged user cannot reach it.
    std::filesystem::path copy = dir_ / std::filesystem::path(words.back()).filename();
    std::filesystem::copy_file(words.back(), copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::all);
    words.back() = copy.string();
  }
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunCommand(std::move(words), options);
}

Outcome Scratch::RunCommand(std::vector<std::string> words, const RunOptions& options) const {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The child's environment is made here: after the fork, with other
  // threads about, it may not allocate.
  std::vector<std::string> settings = options.environment;
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view name(*entry, std::strcspn(*entry, "="));
    auto set = [&](const std::string& setting) { return setting.starts_with(name) && setting[name.size()] == '='; };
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
    if (options.asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
    if (options.fileSizeLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(errorsFd);
  if (options.started) options.started(child);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  Outcome outcome;
  outcome.exited = WIFEXITED(raw);
  outcome.status = outcome.exited ? WEXITSTATUS(raw) : -1;
  std::ifstream errors(errorsPath, std::ios::binary);
  outcome.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
  std::filesystem::remove(errorsPath);
  return outcome;
}

Outcome Scratch::Convert(const std::string& mode, const std::string& input) const {
  Write("in", input);
  return Run({mode, "in", "out"});
}

}  // namespace e2e
