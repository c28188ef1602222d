// The configuration as the running program keeps it: dvrcore is started on a
// sandbox of its own, the files it writes at start-up are checked from
// outside, and it is stopped again.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plat_fs.h"
#include "sim_rtc_ds1307.h"
#include "test_program.h"
#include "test_sandbox.h"

namespace {

class DvrcoreRun : public ::testing::Test {
 protected:
  // The sandbox is made as the simulated board makes it; this process reads
  // it by host paths.
  void SetUp() override { plat_set_root(""); }
  void TearDown() override { stop(); }

  void start() {
    prog_ = std::make_unique<test_program>("dvrcore", "dvrcore");
    ASSERT_TRUE(prog_->start(sb.root()));
  }
  void stop() {
    if (prog_) prog_->stop(SIGKILL);
  }

  std::string file(const std::string& board_path) { return test_sandbox::read_file(sb.host(board_path)); }
  long long size(const std::string& board_path) {
    struct stat st;
    return ::stat(sb.host(board_path).c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  }
  // Waits (at most a minute) until `pred` holds; the program is slow only on
  // a loaded machine.
  // A program that ended on its own stops the wait.
  template <class P>
  bool wait_for(P pred) {
    for (int i = 0; i < 600; ++i) {
      if (pred()) return true;
      int st = 0;
      if (prog_ && prog_->running() && prog_->ended(&st)) {
        ADD_FAILURE() << "dvrcore ended with status " << st << "\n" << prog_->output();
        return pred();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return pred();
  }
  bool text_has(const std::string& line) {
    return file("/mnt/hda1/etc/dvr_conf.txt").find(line + "\n") != std::string::npos;
  }
  static int32_t word_at(const std::string& bytes, size_t off) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[off + i]);
    return static_cast<int32_t>(v);
  }
  static void put_word(std::string* bytes, size_t off, int32_t v) {
    for (int i = 0; i < 4; ++i) (*bytes)[off + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  }

  test_sandbox sb;
  std::unique_ptr<test_program> prog_;
};

TEST_F(DvrcoreRun, StartUpWritesLoadsAndFallsBackOnTheConfigurationCopies) {
  // First start on an empty sandbox: the defaults, written everywhere.
  start();
  ASSERT_TRUE(wait_for([&] { return size("/mnt/hda1/etc/dvr_conf.txt") > 0; })) << file("/dvrcore.log");
  stop();
  EXPECT_EQ(size("/mnt/hda1/etc/sysconf.dat"), 15500);
  EXPECT_EQ(size("/root/sysconf.dat"), 15500);
  EXPECT_EQ(size("/mnt/hda1/etc/rec_sched_conf.dat"), 3864);
  EXPECT_EQ(size("/mnt/hda1/etc/alarmout_sched_conf.dat"), 1752);
  EXPECT_TRUE(text_has("NET_TRANS_TCP_PORT        : 554"));

  // Second start: the disk copy wins over the flash copy (and is then
  // written back to both).
  std::string disk = file("/mnt/hda1/etc/sysconf.dat");
  put_word(&disk, 9596, 7554);
  test_sandbox::write_file(sb.host("/mnt/hda1/etc/sysconf.dat"), disk);
  start();
  ASSERT_TRUE(wait_for([&] { return word_at(file("/root/sysconf.dat"), 9596) == 7554; })) << file("/dvrcore.log");
  stop();

  // Without the disk copy the flash copy is loaded.
  std::string flash = file("/root/sysconf.dat");
  put_word(&flash, 9596, 6554);
  test_sandbox::write_file(sb.host("/root/sysconf.dat"), flash);
  ::unlink(sb.host("/mnt/hda1/etc/sysconf.dat").c_str());
  start();
  ASSERT_TRUE(wait_for([&] { return text_has("NET_TRANS_TCP_PORT        : 6554"); })) << file("/dvrcore.log");
  stop();
  EXPECT_EQ(word_at(file("/mnt/hda1/etc/sysconf.dat"), 9596), 6554);

  // Without either binary copy the text form completes the defaults.
  ::unlink(sb.host("/mnt/hda1/etc/sysconf.dat").c_str());
  ::unlink(sb.host("/root/sysconf.dat").c_str());
  start();
  ASSERT_TRUE(wait_for([&] { return size("/root/sysconf.dat") == 15500; })) << file("/dvrcore.log");
  stop();
  EXPECT_EQ(word_at(file("/root/sysconf.dat"), 9596), 6554);
}

TEST_F(DvrcoreRun, BoardSettingsInTheClockChipReachTheConfiguration) {
  {
    // The chip as the factory left it, then set to VGA output by an earlier run.
    sim_ds1307 chip(sb.root() + "/sim/ds1307.dat");
    const uint8_t vga = 1;
    chip.poke(59, &vga, 1);
  }
  start();
  ASSERT_TRUE(wait_for([&] { return size("/mnt/hda1/etc/dvr_conf.txt") > 0; })) << file("/dvrcore.log");
  stop();
  EXPECT_TRUE(text_has("MONITOR_OUT               : 1"));
}

}  // namespace
