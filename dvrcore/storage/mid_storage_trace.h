// Traces of the storage manager (mid_storage_*): they go to stdout, green
// ones mark findings; errors go to stderr in red through TRACE_ERR.
#pragma once

#include <cstdio>

#include "mid_util_trace.h"

#define STO_GREEN(fmt, ...) std::printf("\033[32m" fmt "\033[0m", ##__VA_ARGS__)
