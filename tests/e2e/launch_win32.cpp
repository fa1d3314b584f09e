// launch.exe PROGRAM: starts PROGRAM with the command line held, byte for
// byte, in the file `command-line` of the current folder, and ends with its
// exit status. The Windows tests need it because the command line that wine
// builds out of POSIX arguments quotes them its own way, while what is under
// test is how binconv.exe splits quotes and blanks it was given as they are.
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 125;
  HANDLE file = ::CreateFileA("command-line", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 125;
  std::string commandLine(32767, '\0');
  DWORD size = 0;
  if (!::ReadFile(file, commandLine.data(), static_cast<DWORD>(commandLine.size()), &size, nullptr))
    return 125;
  ::CloseHandle(file);
  commandLine.resize(size);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE* standard[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    *standard[i] = ::GetStdHandle(which[i]);
    ::SetHandleInformation(*standard[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(argv[1], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
    return 126;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 126;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
