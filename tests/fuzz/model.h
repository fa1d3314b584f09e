// The converter written the plainest way: a byte at a time, a whole line in
// memory, no buffers and no state carried between calls. The fuzz targets
// hold the real code against it, so it must stay small enough to check by
// eye against the rules it states.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace model {

// Mode K syntax: the line's value, or nothing when it is not a valid integer.
std::optional<std::int32_t> ParseInteger(std::string_view line);

// Mode K output text: the 32-bit pattern in binary, zeros in front up to 24.
std::string PaddedIntToBin(std::int32_t value);

// Mode D: every byte a binary digit ('1' a one, anything else a zero),
// modulo 2^32.
std::uint32_t BinToInt(std::string_view line);

// Mode D output text: the value in unsigned decimal.
std::string IntToDec(std::uint32_t value);

// The lines of an input file, line ends and dropped CRs left out.
std::vector<std::string> Lines(std::string_view input);

// The failure report for `message`, before it reaches standard error.
std::string Report(std::string_view className, std::string_view module, std::uint32_t address,
                   std::string_view message);

// A whole run: the output file's bytes, and the report when the run fails
// (given for `module` and `address`).
struct RunResult {
  std::string output;
  std::optional<std::string> report;
};
RunResult Run(bool modeK, std::string_view input, std::string_view module, std::uint32_t address);

}  // namespace model
