// Fixture of the storage operation tests (mounting, labels, erasing,
// formatting): a sandbox whose simulated board runs the storage programs
// (mount, umount, mkfs.*, cdrecord, dvd+rw-format) on image-backed devices,
// a fake clock, and the device table scanned afresh.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "mid_storage_main.h"
#include "plat_cmd.h"
#include "storage_images.h"
#include "test_sandbox.h"

class storage_ops_fixture : public ::testing::Test {
 protected:
  storage_ops_fixture();
  ~storage_ops_fixture() override;

  // Describes a device (sim_storage_describe) and registers every described one.
  void describe(const std::string& node, const std::string& desc);
  // Scans the table; the device count.
  int scan();
  // The table record of a device path ("/dev/hdb"); fails the test when missing.
  s_device_info record(const std::string& path);
  // The live table record (for changing it as a test case needs).
  s_device_info* live(const std::string& path);
  const uint32_t* guid(const std::string& path) { return live(path)->guid; }

  // Commands the runner saw since the last clear, one "arg0 arg1 ..." line each.
  std::vector<std::string> commands() { return sb.runner().log(); }
  void clear_commands() { sb.runner().clear(); }
  // Scripts the mount program: a mount (not the listing) returns `status`,
  // after mounting as the stand-in does when `act` is set.
  void script_mount_status(int status, bool act);

  static std::string host_read(const std::string& host_path) { return test_sandbox::read_file(host_path); }

  test_sandbox sb;
  s_device_info table_[MAX_STORAGE_DEVICE] = {};
};
