/*
 * Returns the part of a path after its last slash, or all.
 */
#include "mid_util_trace.h"

#include <cstring>

const char* dvr_base_name(const char* path) {
  const char* s = std::strrchr(path, '/');
  return s ? s + 1 : path;
}
