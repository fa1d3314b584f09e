// Splitting a Windows command line into words. The C runtime's own splitting
// honours backslash escapes that these rules do not have, so the Windows
// build splits GetCommandLineA itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace binconv {

// The words of `commandLine`, program name first:
// - bytes 0x01 to 0x20 separate words;
// - a double quote opens or closes a quoted stretch, in which separators
//   belong to the word; the quote itself is dropped; there is no escape;
// - pairs of double quotes at the start of a word are skipped, together with
//   the separators after them, so "" on its own is no word at all.
// A word can still come out empty (a lone quote at the very end), and is
// then left for the argument count to skip.
//
// The program name is split by the same rules as the arguments: the command
// line is one text and the rules speak of all of it, so a quoted program path
// holding blanks is one word, and the arguments begin after it.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

}  // namespace binconv
