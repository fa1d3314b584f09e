/*
 * Drops empty arguments and maps the mode argument's first character to a conversion direction.
 */
#include "app/arguments.h"

#include <algorithm>

namespace binconv {

std::vector<std::string> CountedArguments(std::vector<std::string> arguments) {
  std::erase_if(arguments, [](const std::string& argument) { return argument.empty(); });
  return arguments;
}

std::optional<ConversionMode> ModeOf(const std::string& argument) {
  // NUL matches neither letter, so an empty argument gives no mode; "k2" still selects K.
  char letter = argument.empty() ? '\0' : argument[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter == 'K') return ConversionMode::DecimalToBinary;
  if (letter == 'D') return ConversionMode::BinaryToDecimal;
  return std::nullopt;
}

}  // namespace binconv
