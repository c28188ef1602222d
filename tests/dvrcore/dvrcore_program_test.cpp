// Whole-program start-up: dvrcore runs on a sandbox root with the simulated
// board until it reports that the microcontroller answered, then is stopped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <vector>

#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {
// Runs dvrcore on `root` until `until` appears in what it prints (or a
// generous limit passes); returns what it printed.
std::string run_until(const std::string& root, const std::string& until) {
  test_program prog("dvrcore", "dvrcore");
  if (!prog.start(root)) return "";
  prog.wait_for_output(until, 60);
  prog.stop();
  return prog.output();
}

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

TEST(DvrcoreProgram, StartsWithAFirstDisk) {
  test_sandbox sb(true);
  ASSERT_EQ(::mkdir(sb.host("/mnt/hda1/upload").c_str(), 0755), 0);
  test_sandbox::write_file(sb.host("/mnt/hda1/upload/image.bin"), "firmware");
  test_sandbox::write_file(sb.host("/mnt/hda3/test.dat"), "left over");
  const std::string out = run_until(sb.root(), "Micom Init OK");
  EXPECT_NE(out.find("First HDD is /mnt/hda\n"), std::string::npos) << out;
  EXPECT_NE(out.find("System start at "), std::string::npos) << out;
  EXPECT_NE(out.find("Safe Shutdown : -1"), std::string::npos) << out;
  EXPECT_NE(out.find("Micom Init OK"), std::string::npos) << out;
  EXPECT_EQ(out.find("no hdd"), std::string::npos) << out;
  EXPECT_TRUE(exists(sb.host("/mnt/hda1/upload")));
  EXPECT_FALSE(exists(sb.host("/mnt/hda1/upload/image.bin")));
  EXPECT_FALSE(exists(sb.host("/mnt/hda3/test.dat")));
  EXPECT_TRUE(exists(sb.host("/dev/fd")));
  EXPECT_NE(test_sandbox::read_file(sb.host("/mnt/hda1/log/key.log")).find(",  system start\n"), std::string::npos);
  // The first disk is a disk: the storage scan finds it, and it stays mounted.
  EXPECT_NE(out.find("device_info: ATA found 1\n"), std::string::npos) << out;
  EXPECT_EQ(test_sandbox::read_file(sb.host("/proc/mounts")),
            "/dev/hda1 /mnt/hda1 dovrin rw 0 0\n/dev/hda2 /mnt/hda2 dovrin rw 0 0\n"
            "/dev/hda3 /mnt/hda3 dovrin rw 0 0\n");
}

// A sandbox made by the program itself takes its devices from DVR_SIM_DISKS.
TEST(DvrcoreProgram, MakesTheSandboxDisksOfTheEnvironment) {
  char tmpl[] = "/tmp/dvrtest.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  ::setenv("DVR_SIM_DISKS", "hda:2G,hdb:2G:ext3,hdc:dvd", 1);
  const std::string out = run_until(root, "Micom Init OK");
  ::unsetenv("DVR_SIM_DISKS");
  EXPECT_NE(out.find("First HDD is /mnt/hda\n"), std::string::npos) << out;
  EXPECT_NE(out.find("device_info: ATA found 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("device_info: CD-ROM found 1\n"), std::string::npos) << out;
  const std::string mounts = test_sandbox::read_file(root + "/proc/mounts");
  EXPECT_NE(mounts.find("/dev/hda3 /mnt/hda3 dovrin rw 0 0\n"), std::string::npos) << mounts;
  EXPECT_NE(mounts.find("/dev/hdb3 /mnt/hdb3 ext3 rw 0 0\n"), std::string::npos) << mounts;
  for (const char* disk : {"/mnt/hda3", "/mnt/hdb3"}) {
    EXPECT_EQ(test_sandbox::read_file(root + disk + "/USAGE"), "INTER_USAGE\n") << disk;
    EXPECT_GT(std::atoll(test_sandbox::read_file(root + disk + "/HDDSIZE").c_str()), 0) << disk;
    // Both are recording disks, empty so far, with their sizes.
    const std::string listed = std::string(disk) + ": kind 0 usage 1 size " +
                               std::to_string(std::atoll(test_sandbox::read_file(root + disk + "/HDDSIZE").c_str())) +
                               " time 2147483647 - 2147483647\n";
    EXPECT_NE(out.find(listed), std::string::npos) << listed << out;
  }
  EXPECT_NE(out.find("All hdds (2) are mounted!"), std::string::npos) << out;
  std::vector<std::string> argv{"rm", "-rf", root};
  test_run(argv);
}

// The timer service runs from start-up on: its jobs take their slots, and the
// watchdog job kicks the simulated board's watchdog every second.
TEST(DvrcoreProgram, TimerJobsKickTheWatchdog) {
  test_sandbox sb(true);
  const std::string state = sb.host("/sim/watchdog");
  auto kicks = [&] {
    unsigned long long n = 0;
    std::sscanf(test_sandbox::read_file(state).c_str(), "kicks %llu", &n);
    return n;
  };
  test_program prog("dvrcore", "dvrcore");
  ASSERT_TRUE(prog.start(sb.root()));
  test_guard limit{std::chrono::seconds(120)};
  int status = -1;
  while (kicks() < 3 && !prog.ended(&status) && !limit.expired())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool ended = !prog.running();
  prog.stop();
  const std::string out = prog.output();
  EXPECT_FALSE(ended) << "the program ended with wait status " << status << "\n" << out;
  EXPECT_GE(kicks(), 3u) << out;
  // The jobs take their slots in order, before the controls' inits.
  size_t at = 0;
  for (const char* line : {"# req_sched_svc cmd 4(1) from client 6\n", "# req_sched_svc cmd 4(60) from client 7\n",
                           "# req_sched_svc cmd 4(3600) from client 11\n", "### MAX_CONTROLS"}) {
    const size_t next = out.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << "\n" << out;
    at = next;
  }
}

// The start-up steps leave their lines in the specified order: the time,
// the configuration, the microcontroller's reset and initial configuration,
// the display, the timer jobs, the controls, the safe-shutdown test, the
// unmounted-disk report and the microcontroller's answer; the beeper sounds
// once for 300 ms.
TEST(DvrcoreProgram, StartUpStepsRunInTheirOrder) {
  test_sandbox sb(true);
  test_program prog("dvrcore", "dvrcore");
  ASSERT_TRUE(prog.start(sb.root()));
  ASSERT_TRUE(prog.wait_for_output("Micom Init OK", 120)) << prog.output();
  ASSERT_TRUE(prog.wait_for_output("are mounted!", 60)) << prog.output();
  int status = -1;
  const std::string outputs = test_dvrctl(sb.root() + "/sim/control.sock", "commdev", &status);
  prog.stop();
  const std::string out = prog.output();
  size_t at = 0;
  for (const char* line :
       {"System start at ", "Load Default System Configuration", "### micom reset ###\n", "MICOM Init Done",
        "################## Swidth(720), Sheight(480)\n", "# req_sched_svc cmd 4(1) from client 6\n",
        "### MAX_CONTROLS", "Safe Shutdown : -1\n", "All hdds (1) are mounted!"}) {
    const size_t next = out.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << "\n" << out;
    at = next;
  }
  // "<seq> <sec>.<usec> beeper <value>": on, then off 300 ms later (board time).
  ASSERT_EQ(status, 0) << outputs;
  std::vector<double> beeps;
  for (const std::string& l : test_lines(outputs)) {
    unsigned long long seq = 0;
    double t = 0;
    int v = 0;
    if (std::sscanf(l.c_str(), "%llu %lf beeper %d", &seq, &t, &v) == 3) beeps.push_back(t);
  }
  ASSERT_EQ(beeps.size(), 2u) << outputs;
  EXPECT_GE(beeps[1] - beeps[0], 0.29);
  // The board's clock runs ten times faster: the emulator's lag counts tenfold.
  if (!test_emulated()) {
    EXPECT_LE(beeps[1] - beeps[0], 2.0);
  }
}

TEST(DvrcoreProgram, StartsWithoutAFirstDisk) {
  test_sandbox sb(false);
  test_sandbox::write_file(sb.host("/root/safe_shutdown"), "");
  const std::string out = run_until(sb.root(), "Micom Init OK");
  EXPECT_NE(out.find("[main]no hdd"), std::string::npos) << out;
  EXPECT_NE(out.find("[key_log_open]no hdd"), std::string::npos) << out;
  EXPECT_NE(out.find("Safe Shutdown : 0"), std::string::npos) << out;
  EXPECT_NE(out.find("Micom Init OK"), std::string::npos) << out;
  EXPECT_FALSE(exists(sb.host("/root/safe_shutdown")));
  // The boot put RAM disks in the first disk's places; the recorder, told
  // "no hdd", keeps nothing there.
  if (test_host_tool("mkfs.ext3")) {
    EXPECT_NE(test_sandbox::read_file(sb.host("/proc/mounts")).find("/dev/ram0 /mnt/hda1 ext3"), std::string::npos);
  }
  EXPECT_FALSE(exists(sb.host("/mnt/hda1/etc")));
  EXPECT_FALSE(exists(sb.host("/mnt/hda1/log")));
}
}  // namespace
