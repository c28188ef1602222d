// Outside tools from tests: programs run as argument vectors (no shell) and
// the project's python3 checkers of the source tree.
#pragma once

#include <string>
#include <vector>

#include "plat_cmd.h"

// Runs a program to its end; its exit status (-1 when it could not start).
// Its standard output goes to `out` (cleared first) when given.
int test_run(const plat_argv& argv, std::string* out = nullptr);

// Runs python3 on `script` (a path relative to the source tree) with `args`;
// its standard output, followed by "exit status <n>" when it failed.
std::string test_python(const std::string& script, const plat_argv& args);

// The non-empty lines of a text, without their newlines.
std::vector<std::string> test_lines(const std::string& text);
