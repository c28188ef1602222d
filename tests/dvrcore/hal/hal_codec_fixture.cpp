#include "hal_codec_fixture.h"

#include <sstream>

#include "hal_codec_at2041_api.h"
#include "kshim.h"
#include "sim_codec.h"

void hal_codec_test::SetUp() {
  clock_ = &sb_.fake_clock();
  kshim_reset();
  ASSERT_EQ(sim_codec_install(), 0);
  chip_ = sim_codec_chip(0);
  // Records and decoder requests come as fast as the driver takes them.
  chip_->set_speed(0);
}

void hal_codec_test::TearDown() {
  at2041_close();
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

std::string hal_codec_test::golden(const std::string& name) {
  std::istringstream in(test_sandbox::read_file(std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/hal/golden/" + name));
  std::string out, line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') out += line + "\n";
  return out;
}
