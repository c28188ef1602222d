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
#include <functional>
#include <string>

#include <vector>

#include "test_sandbox.h"
#include "test_target.h"

namespace {
// Runs dvrcore on `root` until `until` appears on its standard output, or
// `done` holds, or a generous limit passes; returns what it printed.
std::string run_until(const std::string& root, const std::string& until,
                      const std::function<bool()>& done = nullptr) {
  int out[2];
  if (::pipe(out) != 0) return "";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("DVR_ROOT", root.c_str(), 1);
    const plat_argv argv = test_program_argv(test_sim_program("dvrcore", "dvrcore"));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (text.find(until) == std::string::npos && !(done && done()) && std::chrono::steady_clock::now() < limit) {
    struct pollfd p = {out[0], POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::kill(pid, SIGTERM);
  int st = 0;
  ::waitpid(pid, &st, 0);
  ::close(out[0]);
  return text;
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
  const std::string out = run_until(sb.root(), "never printed", [&] { return kicks() >= 3; });
  EXPECT_GE(kicks(), 3u) << out;
  const size_t jobs = out.find("# req_sched_svc cmd 4(1) from client 6\n"
                               "# req_sched_svc cmd 4(60) from client 7\n"
                               "# req_sched_svc cmd 4(3600) from client 11\n");
  ASSERT_NE(jobs, std::string::npos) << out;
  EXPECT_LT(jobs, out.find("### MAX_CONTROLS")) << out;  // before the controls' inits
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
  EXPECT_FALSE(exists(sb.host("/mnt/hda1")));
}
}  // namespace
