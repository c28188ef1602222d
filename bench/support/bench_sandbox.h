// A sandbox for benchmarks: a temporary root holding the simulated board's
// disks of a device text ("hda:hddsize=1G"), the file seam and the command
// runner pointed at it and the storage programs answered; removed at the end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "plat_cmd.h"
#include "plat_fs.h"
#include "sim_board.h"
#include "sim_storage_cmds.h"

struct bench_sandbox {
  std::string root;
  std::shared_ptr<plat_recording_runner> runner;
  bool ok = false;

  // `base`: the folder the root is made in ("/dev/shm" keeps the disks in
  // memory, so that syncs measure the code rather than the machine's disk).
  explicit bench_sandbox(const char* disks, const char* base = "/tmp") {
    std::string tmpl = std::string(base) + "/dvrbench.XXXXXX";
    if (!::mkdtemp(tmpl.data())) return;
    root = tmpl;
    sim_sandbox_options opt;
    opt.disks = disks;
    opt.booted = true;  // mounted, as after a boot
    if (sim_sandbox_create(root, opt) != 0) return;
    plat_set_root(root);
    runner = std::make_shared<plat_recording_runner>();
    plat_set_runner(runner);
    sim_storage_install_commands(*runner);
    ok = true;
  }
  ~bench_sandbox() {
    plat_set_runner(nullptr);
    plat_set_root("");
    if (!root.empty()) plat_remove_all(root.c_str());
  }
  bench_sandbox(const bench_sandbox&) = delete;
  bench_sandbox& operator=(const bench_sandbox&) = delete;
};
