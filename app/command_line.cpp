/*
 * Walks the text once with a single index, alternately skipping separators and collecting a word.
 */
#include "app/command_line.h"

namespace binconv {
namespace {

bool IsSeparator(char byte) {
  auto value = static_cast<unsigned char>(byte);
  return value >= 0x01 && value <= 0x20;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> words;
  std::size_t at = 0;
  const std::size_t end = commandLine.size();
  for (;;) {
    for (;;) {
      while (at < end && IsSeparator(commandLine[at])) ++at;
      // At the end substr yields an empty view rather than throwing, as `at` never passes `end`.
      if (commandLine.substr(at, 2) != "\"\"") break;
      at += 2;
    }
    if (at == end) return words;
    std::string word;
    bool quoted = false;
    // `a"b c"d` gives the one word `ab cd`; an unclosed quote runs to the end.
    for (; at < end && (quoted || !IsSeparator(commandLine[at])); ++at) {
      if (commandLine[at] == '"')
        quoted = !quoted;
      else
        word.push_back(commandLine[at]);
    }
    words.push_back(std::move(word));
  }
}

}  // namespace binconv
