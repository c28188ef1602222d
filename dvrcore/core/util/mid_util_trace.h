// Trace lines on stderr, in the forms the firmware has always printed so that
// field logs stay comparable: "[file:line]function : ", "[file:line]:function:",
// "file:line,", "function[line] : ", and the red error prefix.
#pragma once

#include <cstdio>
#include <cstdlib>

// File name without its folders.
const char* dvr_base_name(const char* path);

#define TRACE(fmt, ...) \
  std::fprintf(stderr, "[%s:%d]%s : " fmt, dvr_base_name(__FILE__), __LINE__, __func__, ##__VA_ARGS__)
#define TRACE2(fmt, ...) \
  std::fprintf(stderr, "[%s:%d]:%s:" fmt, dvr_base_name(__FILE__), __LINE__, __func__, ##__VA_ARGS__)
#define TRACE_FL(fmt, ...) std::fprintf(stderr, "%s:%d," fmt, dvr_base_name(__FILE__), __LINE__, ##__VA_ARGS__)
#define TRACE_FN(fmt, ...) std::fprintf(stderr, "%s[%d] : " fmt, __func__, __LINE__, ##__VA_ARGS__)
#define TRACE_ERR(fmt, ...) \
  std::fprintf(stderr, "\033[1;31m%s:%d:%s]\033[0m" fmt, dvr_base_name(__FILE__), __LINE__, __func__, ##__VA_ARGS__)
#define TRACE_NOTE(fmt, ...) std::fprintf(stderr, "\033[32m" fmt "\033[0m", ##__VA_ARGS__)

// A request whose failure changes nothing for its caller (a run of commands
// goes on): a failure (a result other than 0) is traced with the request and
// its place.
#define TRACE_FAILURE(call)                                                                               \
  do {                                                                                                    \
    if ((call) != 0) std::fprintf(stderr, "%s:%d,%s failed\n", dvr_base_name(__FILE__), __LINE__, #call); \
  } while (0)

// A broken invariant: prints the expression with its place and aborts, in
// every build type.
#define DVR_ASSERT(expr)                                                                                               \
  do {                                                                                                                 \
    if (!(expr)) {                                                                                                     \
      std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", dvr_base_name(__FILE__), __LINE__, __func__, #expr); \
      std::abort();                                                                                                    \
    }                                                                                                                  \
  } while (0)
