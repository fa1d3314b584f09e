// The command line: which arguments count and what the mode letter means.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/mode.h"

namespace binconv {

// The arguments that count: empty ones are skipped as though absent.
std::vector<std::string> CountedArguments(std::vector<std::string> arguments);

// The mode chosen by the first character of the mode argument, a-z taken as
// A-Z; nothing for any other letter.
std::optional<ConversionMode> ModeOf(const std::string& argument);

}  // namespace binconv
