// The failure report written to standard error when a run fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace binconv {

// The most bytes a report shows before its final CR LF.
inline constexpr std::size_t ReportLimit = 1023;

// Three lines: class, module and address; the message; an empty line. The
// message is shown up to its first NUL and ends with '.'; the text before the
// final CR LF is cut to ReportLimit bytes.
std::string FormatReport(std::string_view className, std::string_view module,
                         std::uintptr_t address, std::string_view message);

}  // namespace binconv
