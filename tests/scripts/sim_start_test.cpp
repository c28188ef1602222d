// The board's start script on the simulated board (scripts/sim-start.sh),
// over stand-in programs that note each boot and end with the statuses a
// test gives them: a reboot and a software update boot again (the update's
// staged package installed before the recorder starts), power off ends it
// well, the factory test, the service function, an error and a signal end
// it with the recorder's status, each saying why.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "test_sandbox.h"
#include "test_tools.h"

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
