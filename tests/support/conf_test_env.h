// Test environment of the configuration units: a fresh sandbox with a first
// disk, the simulated clock chip at /dev/rtc, a zero live record.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hal_nvram_rtc_ds1307.h"
#include "main_controller.h"
#include "main_controller_testing.h"
#include "main_hooks.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_first_hdd.h"
#include "plat_dev.h"
#include "plat_fs.h"
#include "sim_rtc_ds1307.h"
#include "test_sandbox.h"
#include "test_tools.h"

// Messages the controller dispatched to the test's control.
inline std::vector<dvr_message>& conf_env_seen() {
  static std::vector<dvr_message> seen;
  return seen;
}
inline int conf_env_handler(dvr_message* m) {
  conf_env_seen().push_back(*m);
  return 1;
}
inline const control_desc* conf_env_control() {
  static const control_desc c = {"conftest", 3, nullptr, conf_env_handler};
  return &c;
}

class conf_env : public ::testing::Test {
 protected:
  explicit conf_env(bool first_disk = true) : sb(first_disk) {}
  void SetUp() override {
    main_install_hooks();  // as at start-up
    chip = sim_rtc_register(sb.root());
    getstat_ptr()->no_hdd = first_hdd_init() == 0 ? 0 : 1;
    std::memset(static_cast<void*>(getconf_ptr()), 0, sizeof(sysconf_record));
    // A controller queue whose one control records what is posted.
    static const control_getter table[] = {conf_env_control, nullptr};
    conf_env_seen().clear();
    controller_reset();
    controller_set_control_table(table);
    controller_init();
  }
  void TearDown() override {
    controller_reset();
    controller_set_control_table(nullptr);
    rtc_close();
  }

  // Messages posted since the last call, in order.
  std::vector<dvr_message> posted() {
    while (controller_dispatch_one(0) == 0) {
    }
    std::vector<dvr_message> out;
    out.swap(conf_env_seen());
    return out;
  }

  long long size_of(const std::string& board_path) {
    struct stat st;
    return plat_stat(board_path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  }
  unsigned mode_of(const std::string& board_path) {
    struct stat st;
    return plat_stat(board_path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }

  // Values found by the outside checker at the given places of a stored
  // record (see sysconf_peek.py).
  std::vector<std::string> peek(const std::string& board_path, const std::vector<std::string>& specs) {
    plat_argv args = {sb.host(board_path)};
    args.insert(args.end(), specs.begin(), specs.end());
    return test_lines(test_python("tests/dvrcore/core/conf/sysconf_peek.py", args));
  }

  test_sandbox sb;
  std::shared_ptr<sim_ds1307> chip;
};
