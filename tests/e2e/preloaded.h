// Runs with the library tests/inject/inject.cpp preloaded into the program,
// for the tests whose target names it in BINCONV_INJECT_PATH.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// A run's settings with the library preloaded: `threads` workers, and
// `settings` for the library.
inline std::vector<std::string> Preloaded(const std::string& threads,
                                          const std::vector<std::string>& settings) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> environment = {
      "LD_PRELOAD=" BINCONV_INJECT_PATH,
      // The sanitizer's runtime wants to be first in the list.
      std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
      "BINCONV_THREADS=" + threads,
  };
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

// The calls of each kind, and the threads started, that a run with
// BINCONV_INJECT_COUNTS=`path` made: none where it wrote no such file.
inline std::map<std::string, unsigned long> CountsIn(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::map<std::string, unsigned long> counts;
  std::string kind;
  unsigned long made = 0;
  while (file >> kind >> made) counts[kind] = made;
  return counts;
}

}  // namespace e2e
