// Where the tests run.  The board build's tests run under an emulator of the
// board's processor (qemu-arm, see cmake/toolchain-arm-linux-gnueabi.cmake):
// programs of that build are started through the emulator, and outside tools
// of the host (python3, ffprobe, mkfs.*, db_dump, ...) run natively beside it.
// On a machine without those tools, or with DVR_TEST_HOST_TOOLS=0 in the
// environment, tests that need one skip with the reason instead of failing:
//
//   TEST(Stream, ProbesAsMpeg4) {
//     DVR_REQUIRE_HOST_TOOL("ffprobe");
//     ...
//   }
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "plat_cmd.h"

// DVR_TEST_ASAN and DVR_TEST_TSAN are 1 in the trees built with the address
// (DVR_SANITIZE) and the thread sanitizer (DVR_TSAN), else 0: set by the
// build (tests/CMakeLists.txt), as the compilers' own signs differ (gcc
// defines __SANITIZE_ADDRESS__, clang does not).  Tests that time the
// slower checked programs against the board's clock choose by them.
#if !defined(DVR_TEST_ASAN) || !defined(DVR_TEST_TSAN)
#error "DVR_TEST_ASAN and DVR_TEST_TSAN come from the build (dvr_test_support)"
#endif

// True when the tests were built for the board's processor (32-bit ARM),
// false in host builds.
bool test_board_target();

// True when the build's tests run under an emulator.
bool test_emulated();

// Whether outside host tools may be used at all: the build's choice (CMake
// option DVR_TEST_HOST_TOOLS, on by default), overridden at run time by the
// environment variable DVR_TEST_HOST_TOOLS ("0" no, "1" yes).
bool test_host_tools_usable();

// Whether the host tool `name` can be run: tools usable and `name` found in
// PATH (or, given with a folder, executable).  When not, `why` gets the
// reason for a skip message.
bool test_host_tool(const std::string& name, std::string* why = nullptr);

// The argument vector that runs a program of this build (the built dvrcore, a
// tool, a test program): the program itself, or the emulator followed by it.
plat_argv test_program_argv(const std::string& program_path, const plat_argv& args = {});

// Path of the program `name` of this build ("dvrcore", a tool) in the form
// that runs on the simulated board: the program itself in host builds, its
// "<name>_sim" variant in the board build (whose programs use the real board).
// Start it with test_program_argv().
std::string test_sim_program(const std::string& dir_in_build, const std::string& name);

// Skips the current test, with the reason, unless host tool `name` can be run.
#define DVR_REQUIRE_HOST_TOOL(name)                                             \
  do {                                                                          \
    std::string dvr_skip_why_;                                                  \
    if (!test_host_tool((name), &dvr_skip_why_)) GTEST_SKIP() << dvr_skip_why_; \
  } while (0)
