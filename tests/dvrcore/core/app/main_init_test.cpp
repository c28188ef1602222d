#include "main_init.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "plat_clock.h"
#include "plat_exit.h"
#include "test_sandbox.h"

namespace {
int g_polls = 0;
int ready_at_36th_poll() { return ++g_polls >= 36 ? 1 : 0; }
int never_ready() { return 0; }

void report_elapsed(int code) {
  std::fprintf(stderr, "exit %d after %llu s\n", code, static_cast<unsigned long long>(plat_mono_ms() / 1000 - 1));
}

TEST(MicomCheck, AnswerAtThe36thPollPasses) {
  test_sandbox sb;
  sb.fake_clock();
  g_polls = 0;
  micom_check_run(ready_at_36th_poll);
  EXPECT_EQ(g_polls, 36);
}

TEST(MicomCheckDeathTest, NoAnswerResetsWaitsAndHaltsWithCode4) {
  test_sandbox sb;
  EXPECT_EXIT(
      {
        sb.fake_clock();  // starts at 1 s on the steady clock
        plat_set_exit_hook(report_elapsed);
        micom_check_run(never_ready);
      },
      ::testing::ExitedWithCode(4), "exit 4 after 46 s");
}
}  // namespace
