// The Windows command-line splitter, a pure function built on every platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace binconv {
namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLine, Rules) {
  struct Case {
    std::string commandLine;
    Words words;
  };
  // clang-format off
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"binconv K in out", {"binconv", "K", "in", "out"}},
      // Every byte from 0x01 to 0x20 separates, however many in a row; 0x21
      // and bytes above 0x7F are content.
      {"a\x01" "b\x1F\x20\t\r\nc\x7F!\xE9 ", {"a", "b", "c\x7F!\xE9"}},
      // Quoted stretches keep separators and may sit anywhere in a word.
      {"p \"in file\" x\"y z\"w \"\t\"", {"p", "in file", "xy zw", "\t"}},
      {"p a\"\"b \"a\"\"b\"", {"p", "ab", "ab"}},
      // An unclosed stretch runs to the end of the line.
      {"p \"a b", {"p", "a b"}},
      // No escape: a backslash is content and the quote still counts.
      {"p \"a\\\" b\" c\\\\\"d\"", {"p", "a\\", "b c\\\\d"}},
      // Pairs of quotes starting a word go, with the separators after them.
      {"p \"\" a \"\"\"\" \"\" \"\"", {"p", "a"}},
      {"p \"\"a \"\"\"\"b", {"p", "a", "b"}},
      {"\"\" p a", {"p", "a"}},
      // A pair inside a word or after a quoted blank is an empty stretch.
      {"p \" \"\"\"", {"p", " "}},
      // Three quotes: the pair goes, the third opens a stretch of nothing.
      {"p \"\"\"", {"p", ""}},
      {"p \"", {"p", ""}},
      // The program name follows the same rules.
      {"\"C:\\Program Files\\binconv.exe\" K", {"C:\\Program Files\\binconv.exe", "K"}},
      {"C:\\Program Files\\binconv.exe K", {"C:\\Program", "Files\\binconv.exe", "K"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.commandLine));
    EXPECT_EQ(SplitCommandLine(c.commandLine), c.words);
  }
}

}  // namespace
}  // namespace binconv
