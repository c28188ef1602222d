// The board's start script on the simulated board (scripts/sim-start.sh),
// over stand-in programs that note each boot and end with the statuses a
// test gives them: a reboot and a software update boot again (the update's
// staged package installed before the recorder starts), power off ends it
// well, the factory test, the service function, an error and a signal end
// it with the recorder's status, each saying why; a signal to the script
// ends the recorder as Ctrl-C does and leaves nothing of the board running.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "plat_fs.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

// The stand-ins: the power cycle and the disk preparation note the boot;
// the recorder takes the next status from `codes` and notes it, and on 52
// stages a package as the firmware's upgrade does.
void make_build(const std::string& build) {
  ASSERT_EQ(test_run({"mkdir", "-p", build + "/platform", build + "/tools/hddwarden", build + "/dvrcore"}), 0);
  const std::string note = "echo \"$(basename \"$0\")\" >> \"$DVR_ROOT/boots.log\"\n";
  test_sandbox::write_file(build + "/platform/sim_poweron", "#!/bin/sh\n" + note);
  test_sandbox::write_file(build + "/tools/hddwarden/hddwarden", "#!/bin/sh\n" + note);
  test_sandbox::write_file(build + "/dvrcore/dvrcore",
                           "#!/bin/sh\n"
                           "code=$(head -n1 \"$DVR_ROOT/codes\"); sed -i 1d \"$DVR_ROOT/codes\"\n"
                           "staged=; [ -e \"$DVR_ROOT/root/PKG_UPGRADE_NOW\" ] && staged=' staged'\n"
                           "echo \"dvrcore $code$staged\" >> \"$DVR_ROOT/boots.log\"\n"
                           "echo \"the recorder runs\"\n"
                           "if [ \"$code\" = 52 ]; then\n"
                           "  mkdir -p \"$DVR_ROOT/mnt/hda1/upload\"\n"
                           "  echo app > \"$DVR_ROOT/mnt/hda1/upload/zrk738x_app\"\n"
                           "  touch \"$DVR_ROOT/root/PKG_UPGRADE_NOW\"\n"
                           "fi\n"
                           "[ \"$code\" = kill ] && kill -9 $$\n"
                           "if [ \"$code\" = run ]; then\n"  // runs until stopped, with a program of its own
                           "  mkdir -p \"$DVR_ROOT/sim\"; : > \"$DVR_ROOT/sim/control.sock\"\n"
                           "  sleep 1000 & echo $! > \"$DVR_ROOT/helper.pid\"; wait\n"
                           "fi\n"
                           "exit \"$code\"\n");
  for (const char* p : {"/platform/sim_poweron", "/tools/hddwarden/hddwarden", "/dvrcore/dvrcore"})
    ASSERT_EQ(test_run({"chmod", "+x", build + p}), 0);
}

}  // namespace

TEST(SimStart, BootsAgainOnARestartAndStopsSayingWhy) {
  struct row {
    std::vector<std::string> codes;
    int status;
    std::string boots;  // the log of the boots
    std::string says;   // the script's last line
  };
  const std::string boot = "sim_poweron\nhddwarden\n";
  const row rows[] = {
      {{"51", "53"}, 0, boot + "dvrcore 51\n" + boot + "dvrcore 53\n", "start-up: dvrcore ended with 53: power off"},
      {{"51", "51", "54"},
       0,
       boot + "dvrcore 51\n" + boot + "dvrcore 51\n" + boot + "dvrcore 54\n",
       "start-up: dvrcore ended with 54: power off"},
      // The staged package is installed before the next recorder starts.
      {{"52", "53"}, 0, boot + "dvrcore 52\n" + boot + "dvrcore 53\n", "start-up: dvrcore ended with 53: power off"},
      {{"55"},
       55,
       boot + "dvrcore 55\n",
       "start-up: dvrcore ended with 55 for the factory test, which this sandbox has no jig for; stopped"},
      {{"61"},
       61,
       boot + "dvrcore 61\n",
       "start-up: dvrcore ended with 61 for the factory test, which this sandbox has no jig for; stopped"},
      {{"56"}, 56, boot + "dvrcore 56\n", "start-up: dvrcore ended with 56 for the service function; stopped"},
      {{"51", "1"},
       1,
       boot + "dvrcore 51\n" + boot + "dvrcore 1\n",
       "start-up: dvrcore ended with 1, an error; stopped"},
      {{"0"}, 0, boot + "dvrcore 0\n", "start-up: dvrcore ended with 0; stopped"},
      {{"kill"}, 137, boot + "dvrcore kill\n", "start-up: dvrcore was ended by signal 9; stopped"},
  };
  for (const row& r : rows) {
    std::string codes;
    for (const std::string& c : r.codes) codes += c + "\n";
    SCOPED_TRACE(codes);
    test_sandbox sb;
    const std::string build = sb.root() + "/build";
    make_build(build);
    test_sandbox::write_file(sb.root() + "/codes", codes);
    std::string out;
    const int status = test_run({"env", "DVR_ROOT=" + sb.root(), "bash",
                                 std::string(DVR_SOURCE_DIR) + "/scripts/sim-start.sh", build, "dvrcore"},
                                &out);
    EXPECT_EQ(status, r.status) << out;
    EXPECT_EQ(test_sandbox::read_file(sb.root() + "/boots.log"), r.boots) << out;
    const std::vector<std::string> lines = test_lines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), r.says) << out;
    EXPECT_NE(out.find("the recorder runs"), std::string::npos) << "the recorder's output passes through";
  }
}

TEST(SimStart, AStagedPackageIsInstalledBeforeTheRecorderStartsAgain) {
  test_sandbox sb;
  const std::string build = sb.root() + "/build";
  make_build(build);
  test_sandbox::write_file(sb.root() + "/codes", "52\n53\n");
  std::string out;
  ASSERT_EQ(test_run({"env", "DVR_ROOT=" + sb.root(), "bash", std::string(DVR_SOURCE_DIR) + "/scripts/sim-start.sh",
                      build, "dvrcore"},
                     &out),
            0)
      << out;
  // The second recorder found no staged package: it was installed first.
  EXPECT_EQ(test_sandbox::read_file(sb.root() + "/boots.log").find("staged"), std::string::npos) << out;
  EXPECT_EQ(test_sandbox::read_file(sb.root() + "/root/flash/zrk738x_app"), "app\n");
  EXPECT_NE(::access((sb.root() + "/mnt/hda1/upload/zrk738x_app").c_str(), F_OK), 0) << "moved, not copied";
  EXPECT_NE(out.find("start-up: installing the staged package from /mnt/hda1/upload into /root/flash: zrk738x_app"),
            std::string::npos)
      << out;
}

// SIGTERM, SIGINT or SIGHUP to the script alone (as to ./run.sh's pid) ends
// the running recorder and what it started, and the script says so, ends
// with 128 + the signal, and leaves no process of its group and no control
// socket behind.
TEST(SimStart, ASignalToTheScriptEndsTheRecorderAndLeavesNothing) {
  struct row {
    int sig;
    std::string says;
  };
  const row rows[] = {
      {SIGTERM, "start-up: SIGTERM received: dvrcore ended; stopped"},
      {SIGINT, "start-up: SIGINT (Ctrl-C) received: dvrcore ended; stopped"},
      {SIGHUP, "start-up: SIGHUP received: dvrcore ended; stopped"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.says);
    test_sandbox sb;
    const std::string build = sb.root() + "/build";
    make_build(build);
    test_sandbox::write_file(sb.root() + "/codes", "run\n");
    const std::string out = sb.root() + "/out.log", script = std::string(DVR_SOURCE_DIR) + "/scripts/sim-start.sh";
    const std::string root_env = "DVR_ROOT=" + sb.root();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A group of its own, as a shell gives ./run.sh, with the signals'
      // default actions.
      ::setpgid(0, 0);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, SIG_DFL);
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::putenv(const_cast<char*>(root_env.c_str()));
      ::execlp("bash", "bash", script.c_str(), build.c_str(), "dvrcore", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(pid, pid);
    // Whatever happens here, nothing of this board outlives the case.
    plat_scope_exit end_group([pid] {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, WNOHANG);
    });
    int status = -1;
    auto ended = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
    // The recorder runs once its own program does.
    ASSERT_TRUE(test_eventually([&] { return !test_sandbox::read_file(sb.root() + "/helper.pid").empty(); }))
        << test_sandbox::read_file(out);
    ASSERT_EQ(::kill(pid, r.sig), 0);
    ASSERT_TRUE(test_eventually(ended, std::chrono::seconds(30))) << test_sandbox::read_file(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + r.sig) << status;
    const std::vector<std::string> lines = test_lines(test_sandbox::read_file(out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), r.says);
    std::vector<std::string> left;
    EXPECT_TRUE(test_eventually([&] { return (left = test_group_processes(pid)).empty(); }))
        << "left running: " << (left.empty() ? "" : left.front());
    EXPECT_NE(::access((sb.root() + "/sim/control.sock").c_str(), F_OK), 0) << "the control socket is left";
  }
}
