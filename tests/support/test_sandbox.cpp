#include "test_sandbox.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "plat_dev.h"
#include "plat_display.h"
#include "plat_fs.h"
#include "sim_board.h"
#include "sim_disks.h"
#include "sim_mounts.h"

namespace {

const char* tmp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// A death test's child process (EXPECT_EXIT, EXPECT_DEATH) that makes a
// sandbox ends without running its destructor: the sandbox names its maker
// and the maker's parent in OWNER_FILE, and after each test the test
// program removes the sandboxes of its own children that have ended.
const char OWNER_FILE[] = "/.test_owner";

}  // namespace

void test_sandbox::remove_ended_childrens_sandboxes() {
  DIR* dir = ::opendir(tmp_dir());
  if (!dir) return;
  std::vector<std::string> ended;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, "dvrtest.", 8) != 0) continue;
    const std::string root = std::string(tmp_dir()) + "/" + e->d_name;
    std::ifstream in(root + OWNER_FILE);
    long pid = 0, parent = 0;
    if (!(in >> pid >> parent) || parent != static_cast<long>(::getpid()) || pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    ended.push_back(root);
  }
  ::closedir(dir);
  // Host paths, not through the board seam: a suite's sandbox may still be
  // the board's root here.
  std::error_code ec;
  for (const std::string& root : ended) std::filesystem::remove_all(root, ec);
}

namespace {

class ended_children_sweeper : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { test_sandbox::remove_ended_childrens_sandboxes(); }
};

const bool sweeper_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ended_children_sweeper);
  return true;
}();

}  // namespace

test_sandbox::test_sandbox(bool first_disk, bool keep) : keep_(keep) {
  sim_sandbox_options opt;
  opt.first_disk = first_disk;
  opt.disks = SIM_DEFAULT_DISKS;  // whatever DVR_SIM_DISKS says
  opt.booted = true;              // as the disk preparation leaves it
  init(opt);
}

test_sandbox::test_sandbox(const sim_sandbox_options& opt, bool keep) : keep_(keep) { init(opt); }

void test_sandbox::init(const sim_sandbox_options& opt) {
  (void)sweeper_installed;
  std::string tmpl = std::string(tmp_dir()) + "/dvrtest.XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  if (!keep_) write_file(root_ + OWNER_FILE, std::to_string(::getpid()) + " " + std::to_string(::getppid()) + "\n");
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
