/*
 * Writes the code, the source's base name, the line and the text to stderr, then exits.
 */
#include "mid_util_halt.h"

#include <cstdio>

#include "mid_util_trace.h"
#include "plat_exit.h"

void halt_program(int code, const char* file, int line, const char* text) {
  std::fprintf(stderr, "halt_program(%d) %s[%d] %s\n", code, dvr_base_name(file), line, text ? text : "");
  plat_exit(code);
}
