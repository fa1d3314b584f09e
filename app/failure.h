// The failures that end a run. Their class names are part of the report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace binconv {

class Exception {
 public:
  virtual ~Exception() = default;
  virtual const char* ClassName() const = 0;
  const std::string& Message() const { return message_; }
  // Code address of the raise, relative to the executable's load address.
  std::uintptr_t Address() const { return address_; }

 protected:
  Exception(std::string message, const void* raisedAt);

 private:
  std::string message_;
  std::uintptr_t address_;
};

// A mode K line that is not a valid integer.
class EConvertError : public Exception {
 public:
  explicit EConvertError(std::string_view line);
  const char* ClassName() const override { return "EConvertError"; }
};

// Raises EConvertError for `line`. The one place it is raised, so that the
// report names the same address however the line reached its conversion.
[[noreturn]] void ConvertFailed(std::string_view line);

// A failed file operation, with the operating system's error code.
class EInOutError : public Exception {
 public:
  explicit EInOutError(int code);
  const char* ClassName() const override { return "EInOutError"; }
  int Code() const { return code_; }

 private:
  int code_;
};

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory();
  const char* ClassName() const override { return "EOutOfMemory"; }
};

}  // namespace binconv
