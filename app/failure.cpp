#include "app/failure.h"

#include "app/platform.h"
#include "convert/target.h"

namespace binconv {
namespace {

std::string ConvertMessage(std::string_view line) {
  std::string message;
  message.reserve(line.size() + 32);
  message.append("'").append(line).append("' is not a valid integer value");
  return message;
}

}  // namespace

Exception::Exception(std::string message, const void* raisedAt)
    : message_(std::move(message)),
      address_(reinterpret_cast<std::uintptr_t>(raisedAt) - platform::LoadAddress()) {}

// The constructors stay out of line so that their return address is the
// fixed code location of the throw that built them.
[[gnu::noinline]] EConvertError::EConvertError(std::string_view line)
    : Exception(ConvertMessage(line), BINCONV_RETURN_ADDRESS()) {}

[[gnu::noinline]] EInOutError::EInOutError(int code)
    : Exception(platform::IoErrorMessage(code), BINCONV_RETURN_ADDRESS()), code_(code) {}

[[gnu::noinline]] void ConvertFailed(std::string_view line) { throw EConvertError(line); }

[[gnu::noinline]] EOutOfMemory::EOutOfMemory()
    : Exception("Out of memory", BINCONV_RETURN_ADDRESS()) {}

}  // namespace binconv
