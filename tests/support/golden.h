// Golden files of the configuration tests (tests/dvrcore/core/conf/golden).
#pragma once

#include <string>

#include "test_sandbox.h"

inline std::string golden_path(const char* name) {
  return std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/conf/golden/" + name;
}
inline std::string golden(const char* name) { return test_sandbox::read_file(golden_path(name)); }
