// The driver's source builds for the board's processor in the kernel's C
// dialect without any C library header, and calls nothing but the kernel
// services seam.
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "plat_cmd.h"
#include "test_sandbox.h"

TEST(CodecdrvBoardBuild, DriverBuildsForArmWithoutHostHeadersAndUsesOnlyKernelServices) {
  plat_exec_runner r(false);
  std::string out;
  if (r.run({"arm-linux-gnueabi-gcc", "--version"}, &out) != 0) GTEST_SKIP() << "no ARM cross compiler";
  test_sandbox sb;
  const std::string src = DVR_SOURCE_DIR;
  const std::string obj = sb.root() + "/at2041_multi.o";
  ASSERT_EQ(r.run({"arm-linux-gnueabi-gcc", "-std=gnu89", "-ffreestanding", "-nostdinc", "-Wall", "-Wextra", "-Werror",
                   "-Wno-unused-parameter", "-O2", "-I" + src + "/platform", "-I" + src + "/platform/devif", "-c",
                   src + "/drivers/codecdrv/at2041_multi.c", "-o", obj},
                  nullptr),
            0);
  out.clear();
  ASSERT_EQ(r.run({"arm-linux-gnueabi-nm", "-u", obj}, &out), 0);
  std::istringstream in(out);
  std::string type, name;
  int n = 0;
  while (in >> type >> name) {
    EXPECT_EQ(name.rfind("ks_", 0), 0u) << name;
    ++n;
  }
  EXPECT_GT(n, 20);
}
