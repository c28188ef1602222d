/*
 * Installs the simulated codec chip and microcontroller before each codec test and removes them
 * afterwards. SetUp resets the kernel shim, installs the chip, keeps chip 0 and ties it to the
 * microcontroller that steers its inputs. boot starts the driver and empties the chip's logs, so
 * command checks see only the test's own commands.
 */
#include "hal_codec_fixture.h"

#include "golden.h"
#include "hal_codec_at2041_api.h"
#include "hal_codec_at2041_api_testing.h"
#include "kshim.h"
#include "sim_codec.h"
#include "test_dump.h"

void hal_codec_test::SetUp() {
  clock_ = &sb_.fake_clock();
  kshim_reset();
  ASSERT_EQ(sim_codec_install(), 0);
  chip_ = sim_codec_chip(0);
  // Records and decoder requests come as fast as the driver takes them.
  chip_->set_speed(0);
  micom_ = sim_micom_install();
  micom_->set_report_period_ms(0);
  sim_codec_follow_micom(micom_);
}

void hal_codec_test::TearDown() {
  // The driver closes first, while the simulated devices it may still touch remain installed.
  at2041_close();
  micom_->set_frame_listener(nullptr);
  micom_.reset();
  chip_.reset();
  sim_codec_remove();
  kshim_reset();
}

void hal_codec_test::boot(int video_std) {
  at2041_init(video_std);
  ASSERT_TRUE(chip_->booted());
  chip_->clear_logs();
}

std::string hal_codec_test::command_lines() { return sim_codec_command_lines(chip_->commands()); }

namespace {
constexpr const char* kGoldenDir = "tests/dvrcore/hal/golden";
}  // namespace

std::string hal_codec_test::golden(const std::string& name) { return golden_lines(kGoldenDir, name); }

void hal_codec_test::expect_golden(const std::string& actual, const std::string& name) {
  expect_golden_lines(actual, kGoldenDir, name);
}
