// Golden files: the configuration tests' (tests/dvrcore/core/conf/golden,
// compared whole) and command logs kept under a test folder's golden/ (lines
// beginning with '#' are comments; DVR_UPDATE_GOLDEN=1 rewrites the file from
// the actual text, keeping its leading comment lines).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "test_dump.h"
#include "test_sandbox.h"

inline std::string golden_path(const char* name) {
  return std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/conf/golden/" + name;
}
inline std::string golden(const char* name) { return test_sandbox::read_file(golden_path(name)); }

// `dir` is relative to the source tree, e.g. "tests/dvrcore/hal/golden".
inline std::string golden_file_path(const std::string& dir, const std::string& name) {
  return std::string(DVR_SOURCE_DIR) + "/" + dir + "/" + name;
}

// The file's text without its comment lines.
inline std::string golden_lines(const std::string& dir, const std::string& name) {
  std::istringstream in(test_sandbox::read_file(golden_file_path(dir, name)));
  std::string out, line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') out += line + "\n";
  return out;
}

inline void expect_golden_lines(const std::string& actual, const std::string& dir, const std::string& name) {
  const char* update = std::getenv("DVR_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::istringstream in(test_sandbox::read_file(golden_file_path(dir, name)));
    std::string head, line;
    while (std::getline(in, line) && !line.empty() && line[0] == '#') head += line + "\n";
    test_sandbox::write_file(golden_file_path(dir, name), head + actual);
    return;
  }
  EXPECT_SAME_LINES(actual, golden_lines(dir, name)) << name;
}
