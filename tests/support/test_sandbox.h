// A fresh sandbox root per test: board paths map under a new temporary
// folder, commands go to a recording runner, and the folder is removed at the
// end.  Optionally with the simulated board's default first disk ("hda:4G",
// sim_disks.h): an image-backed IDE disk prepared as the disk preparation
// leaves it, mounted at /mnt/hda1..3 (its devices registered, statfs
// answered from its partitions).  A whole-program test boots the recorder
// on it (test_program.h), which runs the disk preparation itself.
#pragma once

#include <memory>
#include <string>

#include "plat_clock.h"
#include "plat_cmd.h"
#include "sim_board.h"

class test_sandbox {
 public:
  explicit test_sandbox(bool first_disk = true, bool keep = false);
  // A sandbox made with these options (sim_board.h): its disks as `opt` says,
  // e.g. a device text as a previous boot left them, for a boot to prepare.
  explicit test_sandbox(const sim_sandbox_options& opt, bool keep = false);
  ~test_sandbox();
  test_sandbox(const test_sandbox&) = delete;
  test_sandbox& operator=(const test_sandbox&) = delete;

  const std::string& root() const { return root_; }
  std::string host(const std::string& board_path) const { return root_ + board_path; }
  plat_recording_runner& runner() { return *runner_; }

  // Installs a fake clock for this test (restored at the end).
  plat_fake_clock& fake_clock(time_t start = 1'700'000'000,
                              plat_fake_clock::mode m = plat_fake_clock::mode::autoadvance);

  // Removes the sandboxes that this program's ended child processes made
  // (death tests: the child ends without the destructor).  Runs after every
  // test; public for its own test.
  static void remove_ended_childrens_sandboxes();

  // Small file helpers on host paths.
  static std::string read_file(const std::string& host_path);
  static void write_file(const std::string& host_path, const std::string& data);

 private:
  void init(const sim_sandbox_options& opt);
  std::string root_;
  bool keep_;
  std::shared_ptr<plat_recording_runner> runner_;
  std::shared_ptr<plat_fake_clock> clock_;
};
