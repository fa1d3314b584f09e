// Test output helper: bytes shown so that a failing case is readable.
#pragma once

#include <cstdio>
#include <string>

namespace binconv {

// Shows control and non-ASCII bytes as \xNN, in double quotes.
inline std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char byte : text) {
    if (byte >= 0x20 && byte < 0x7F) {
      shown.push_back(static_cast<char>(byte));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    }
  }
  return '"' + shown + '"';
}

}  // namespace binconv
