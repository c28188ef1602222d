#include "main_init.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "plat_clock.h"
#include "plat_exit.h"
#include "sim_micom.h"
#include "test_sandbox.h"

namespace {
int g_polls = 0;
std::shared_ptr<sim_micom> g_micom;
int ready_at_36th_poll() { return ++g_polls >= 36 ? 1 : 0; }
int never_ready() {
  ++g_polls;
  return 0;
}

// What the halt leaves to see: the board time since the check began (the
// fake clock starts at 1 s), the polls and the resets of the microcontroller.
void report_elapsed(int code) {
  std::fprintf(stderr, "exit %d after %llu s, %d polls, %d resets after the check\n", code,
               static_cast<unsigned long long>(plat_mono_ms() / 1000 - 1), g_polls,
               g_micom ? g_micom->resets(sim_micom::ioc_reset_after_check) : -1);
}

TEST(MicomCheck, AnswerAtThe36thPollPasses) {
  test_sandbox sb;
  sb.fake_clock();
  auto micom = sim_micom_install();
  g_polls = 0;
  testing::internal::CaptureStdout();
  micom_check_run(ready_at_36th_poll);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_polls, 36);
  EXPECT_EQ(plat_mono_ms() / 1000 - 1, 36u);
  EXPECT_EQ(micom->resets(sim_micom::ioc_reset_after_check), 0);
  // The last polls are traced with the flag and the count before it grows.
  EXPECT_NE(out.find("###### is_checked_micom_fan(0), count(34)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("###### is_checked_micom_fan(1), count(35)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("count(30)"), std::string::npos) << out;
  EXPECT_NE(out.find("############# Micom Init OK... \n"), std::string::npos) << out;
}

TEST(MicomCheckDeathTest, NoAnswerResetsWaitsAndHaltsWithCode4) {
  test_sandbox sb;
  EXPECT_EXIT(
      {
        sb.fake_clock();  // starts at 1 s on the steady clock
        g_micom = sim_micom_install();
        g_polls = 0;
        plat_set_exit_hook(report_elapsed);
        micom_check_run(never_ready);
      },
      ::testing::ExitedWithCode(4), "exit 4 after 46 s, 36 polls, 1 resets after the check");
}
}  // namespace
