// Event input readers: the fan check mask from /proc/partitions, the fan
// failure filter on scripted reports, and the alarm, motion and video-loss
// readers on the simulated microcontroller.
#include "hal_event_inputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hal_event_inputs_testing.h"
#include "hal_input_fixture.h"
#include "mid_util_variant_testing.h"
#include "sim_micom.h"
#include "test_sandbox.h"
#include "test_tools.h"

namespace {

// Header and blank line that open /proc/partitions; each written list is prefixed with them so the
// rows hold only disk lines.
const char kHead[] = "major minor  #blocks  name\n\n";

// The mask always keeps 4. A disk on the first IDE channel (hda, hdb) adds 1, and one on the
// second (hdc, hdd) adds 2, so both give 7. Flag 1 drops the second channel's bit, giving 5.
TEST(FanCheckMask, FromTheDisksOfEachIdeChannel) {
  struct row {
    const char* name;
    const char* partitions;  // null: no file
    int flag;
    int expect;
  };
  // In the last row the name "hdc-hda" yields 6, so only the leading disk name of a line is
  // matched.
  const row rows[] = {
      {"no file", nullptr, 0, 4},
      {"no IDE disk", "   8     0    7812500 sda\n   8     1    7811072 sda1\n", 0, 4},
      {"first channel only", "   3     0   78150744 hda\n   3     1    1433848 hda1\n", 0, 5},
      {"slave of the first channel", "   3    64   78150744 hdb\n", 0, 5},
      {"second channel", "  22     0   39082680 hdc\n  22    64   39082680 hdd\n", 0, 6},
      {"both channels", "   3     0   78150744 hda\n  22     0   39082680 hdc\n", 0, 7},
      {"CD drive on the second channel", "   3     0   78150744 hda\n  22     0   39082680 hdc\n", 1, 5},
      {"the first name in a line counts", "   3     0   78150744 hdc-hda\n", 0, 6},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    test_sandbox sb(false);  // the rows write the partition list themselves
    if (r.partitions) test_sandbox::write_file(sb.host("/proc/partitions"), std::string(kHead) + r.partitions);
    // The mask is printed only when the partition list was read; with no file nothing is printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(fan_check_mask(r.flag), r.expect);
    const std::string out = testing::internal::GetCapturedStdout();
    if (r.partitions) {
      char line[40];
      std::snprintf(line, sizeof line, "FAN CHECK mask = 0x%x\n", r.expect);
      EXPECT_EQ(out, line);
    } else {
      EXPECT_EQ(out, "");
    }
  }
}

// Each test starts from a reset filter, with a scripted microcontroller on the sandbox's fake
// clock.
class FanFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    fan_filter_reset();
    clock_ = &sb_.fake_clock();
    dev_ = scripted_micom_install(clock_);
  }
  void TearDown() override {
    fan_dev_close();
    fan_filter_reset();
  }
  void disks(const char* partitions) {
    test_sandbox::write_file(sb_.host("/proc/partitions"), std::string(kHead) + partitions);
  }
  // Runs the filter over the script until the reports run out: each return
  // as "<result>@<readings taken so far>".
  std::vector<std::string> run(const std::vector<uint8_t>& statuses) {
    dev_->script_fan(statuses);
    std::vector<std::string> out;
    // A result of 0 marks a new failure and 1 a recovery; a negative result ends the loop once the
    // scripted reports run out.
    for (int r; (r = fan_wait_failure()) >= 0;)
      out.push_back(std::to_string(r) + "@" + std::to_string(dev_->fan_taken()));
    return out;
  }
  test_sandbox sb_;
  plat_fake_clock* clock_ = nullptr;
  std::shared_ptr<scripted_micom> dev_;
};

TEST_F(FanFilter, Transitions) {
  struct row {
    const char* name;
    const char* partitions;
    std::vector<uint8_t> statuses;
    std::vector<std::string> expect;
  };
  const char* hda = "   3     0   78150744 hda\n";
  const char* both = "   3     0   78150744 hda\n  22     0   39082680 hdc\n";
  // Bits are counted apart. In {1, 2, 1, 2, 2}, bit 0 is seen only twice, but bit 1 reaches its
  // third reading on reading 5, giving "0@5". With only hda present, bit 1 is ignored and bit 2 is
  // still watched.
  const row rows[] = {
      {"good fans report nothing", both, {0, 0, 0, 0}, {}},
      {"a bit set in three readings is a failure", both, {1, 1, 1}, {"0@3"}},
      {"an all-clear reading between restarts the count", both, {1, 1, 0, 1, 1}, {}},
      {"bits 0 and 2 together: one failure on the third reading", both, {5, 5, 5, 5}, {"0@3"}},
      {"different bits count apart", both, {1, 2, 1, 2, 2}, {"0@5"}},
      {"first channel only: bit 1 is never watched", hda, {2, 2, 2, 2, 2}, {}},
      {"first channel only: bit 2 always is", hda, {6, 6, 6}, {"0@3"}},
      {"failure, then one all-clear reading is good again", both, {4, 4, 4, 4, 4, 0, 0}, {"0@3", "1@6"}},
      {"after recovery counting starts from zero", both, {1, 1, 1, 0, 1, 1, 0, 1, 1, 1}, {"0@3", "1@4", "0@10"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Filter state and device are rebuilt for every row so no count carries over from the previous
    // row.
    fan_dev_close();
    fan_filter_reset();
    disks(r.partitions);
    dev_ = scripted_micom_install(clock_);
    ASSERT_GE(fan_dev_open(0), 0);
    EXPECT_EQ(run(r.statuses), r.expect);
  }
}

TEST_F(FanFilter, ReadyOnceAStatusWasRead) {
  disks("   3     0   78150744 hda\n");
  ASSERT_GE(fan_dev_open(0), 0);
  // Before any reading, and after a run whose read failed, the flag stays 0; one successful status
  // read sets it to 1.
  EXPECT_EQ(fan_status_ready(), 0);
  EXPECT_EQ(run({}), std::vector<std::string>{});
  EXPECT_EQ(fan_status_ready(), 0);  // a failed read is no sign of life
  EXPECT_EQ(run({0}), std::vector<std::string>{});
  EXPECT_EQ(fan_status_ready(), 1);
}

// The earlier build keeps no ready flag: its filter works the same.
TEST_F(FanFilter, EarlierBuildKeepsNoReadyFlag) {
  // With the earlier build the same script still fails on the fourth reading and recovers on the
  // fifth, but the ready flag never rises.
  dvr_build_set_for_test(dvr_build_kind::earlier);
  disks("   3     0   78150744 hda\n");
  ASSERT_GE(fan_dev_open(0), 0);
  EXPECT_EQ(run({0, 4, 4, 4, 0}), (std::vector<std::string>{"0@4", "1@5"}));
  EXPECT_EQ(fan_status_ready(), 0);
  // The linked build is restored so later tests run against the normal behaviour.
  dvr_build_set_for_test(dvr_build_linked());
}

class Readers : public ::testing::Test {
 protected:
  void SetUp() override {
    sb_.fake_clock();
    micom_ = sim_micom_install();
    micom_->set_report_period_ms(0);
  }
  void TearDown() override {
    alarm_dev_close();
    md_dev_close();
    vloss_dev_close();
  }
  test_sandbox sb_;
  std::shared_ptr<sim_micom> micom_;
};

// Reports with an empty mask are passed over: each reader returns the first non-zero mask pushed
// to it.
TEST_F(Readers, WaitingReadersSkipEmptyMasks) {
  ASSERT_GE(alarm_dev_open(), 0);
  ASSERT_GE(md_dev_open(), 0);
  ASSERT_EQ(micom_->push_alarm(0), 0);
  ASSERT_EQ(micom_->push_alarm(0x8003), 0);
  ASSERT_EQ(micom_->push_motion(0), 0);
  ASSERT_EQ(micom_->push_motion(0), 0);
  ASSERT_EQ(micom_->push_motion(0x0100), 0);
  EXPECT_EQ(alarm_wait_event(), 0x8003);
  EXPECT_EQ(md_wait_event(), 0x0100);
}

// Unlike alarm and motion, a video-loss report of 0 is returned rather than skipped.
TEST_F(Readers, VideoLossReadsOneReportEvenWhenEveryCameraHasVideo) {
  ASSERT_GE(vloss_dev_open(), 0);
  ASSERT_EQ(micom_->push_vloss(0), 0);
  ASSERT_EQ(micom_->push_vloss(0xFFFF), 0);
  EXPECT_EQ(vloss_get_state(), 0);
  EXPECT_EQ(vloss_get_state(), 0xFFFF);
}

// A failing device makes the readers return -1 instead of spinning, with one
// report until they work again; a handle that could not be opened is opened
// at the next request.
TEST_F(Readers, FailuresAreReportedOnceAndTheHandleIsOpenedLater) {
  micom_->set_fail_open(true);
  testing::internal::CaptureStderr();
  EXPECT_EQ(alarm_dev_open(), -1);
  // All three waits fail, yet the open failure is printed only once.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(alarm_wait_event(), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_count(err, "alarm: cannot open /dev/micom"), 1) << err;

  micom_->set_fail_open(false);
  ASSERT_EQ(micom_->push_alarm(2), 0);
  EXPECT_EQ(alarm_wait_event(), 2);

  // After shutdown each request fails with -1, and the failure is reported once, not on every
  // call.
  micom_->shutdown();
  testing::internal::CaptureStderr();
  EXPECT_EQ(alarm_wait_event(), -1);
  EXPECT_EQ(alarm_wait_event(), -1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_count(err, "alarm: report request failed"), 1) << err;
}

}  // namespace
