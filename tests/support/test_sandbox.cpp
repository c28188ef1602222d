#include "test_sandbox.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "plat_dev.h"
#include "plat_display.h"
#include "plat_fs.h"
#include "sim_board.h"
#include "sim_disks.h"
#include "sim_mounts.h"

test_sandbox::test_sandbox(bool first_disk, bool keep) : keep_(keep) {
  sim_sandbox_options opt;
  opt.first_disk = first_disk;
  opt.disks = SIM_DEFAULT_DISKS;  // whatever DVR_SIM_DISKS says
  opt.booted = true;              // as the disk preparation leaves it
  init(opt);
}

test_sandbox::test_sandbox(const sim_sandbox_options& opt, bool keep) : keep_(keep) { init(opt); }

void test_sandbox::init(const sim_sandbox_options& opt) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/dvrtest.XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  if (sim_sandbox_create(root_, opt) != 0) throw std::runtime_error("sandbox tree failed");
  plat_set_root(root_);
  // The mount table's hooks: statfs of a mounted disk answers from it.
  if (opt.first_disk) sim_mounts_install();
  runner_ = std::make_shared<plat_recording_runner>();
  plat_set_runner(runner_);
}

test_sandbox::~test_sandbox() {
  plat_set_display_kit(nullptr);
  plat_dev_clear();
  plat_set_runner(nullptr);
  if (clock_) {
    clock_->release();
    plat_set_clock(nullptr);
  }
  plat_set_root("");
  if (!keep_) {
    std::string save = root_;
    plat_remove_all(save.c_str());
  }
}

plat_fake_clock& test_sandbox::fake_clock(time_t start, plat_fake_clock::mode m) {
  clock_ = std::make_shared<plat_fake_clock>(start, m);
  plat_set_clock(clock_);
  return *clock_;
}

std::string test_sandbox::read_file(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void test_sandbox::write_file(const std::string& host_path, const std::string& data) {
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out << data;
}
