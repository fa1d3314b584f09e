/*
 * Builds a failure report as one string of bounded length, whatever the message holds.
 */
#include "app/report.h"

#include <cstdio>

namespace binconv {

std::string FormatReport(std::string_view className, std::string_view module,
                         std::uintptr_t address, std::string_view message) {
  std::string_view shown = message.substr(0, message.find('\0'));
  char hex[9];
  // Only the low 32 bits are shown: 0x7F0012345678 gives 12345678, which with its NUL fills hex
  // exactly.
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(address & 0xFFFFFFFFu));

  std::string report;
  report.append("Exception ").append(className).append(" in module ").append(module);
  report.append(" at ").append(hex).append(".\r\n").append(shown);
  if (!shown.empty() && shown.back() != '.') report.push_back('.');
  report.append("\r\n");
  // Cutting before the last CR LF keeps that ending even on a truncated report.
  if (report.size() > ReportLimit) report.resize(ReportLimit);
  report.append("\r\n");
  return report;
}

}  // namespace binconv
