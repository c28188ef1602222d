// dvrcore_bdb's start-up on the simulated board: the disk monitor's restart
// marker becomes a "Disk Fail" entry of its system log, the microcontroller
// is checked once during start-up (no check thread is left running), and
// the version text carries that build's version and stamp.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_program_fixture.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr long kSyslogSystemStart = 0;
constexpr long kSyslogDiskFail = 20;

// The names of a process's threads.
std::vector<std::string> thread_names(pid_t pid) {
  std::vector<std::string> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(dir + "/" + e->d_name + "/comm");
    std::string name;
    if (std::getline(f, name)) out.push_back(name);
  }
  ::closedir(d);
  return out;
}

// The codes of the system log, in entry order (Berkeley DB's dump tool).
std::vector<long> syslog_codes(const std::string& host_path) {
  std::vector<long> out;
  if (::access(host_path.c_str(), F_OK) != 0) return out;
  for (const std::string& line : test_lines(test_python("tests/dvrcore/bdb/bdb_dump.py", {"log", host_path}))) {
    std::istringstream s(line);
    long number = 0, code = 0;
    if (s >> number >> code) out.push_back(code);
  }
  return out;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& x : v)
    if (x == s) return true;
  return false;
}

}  // namespace

TEST(DvrcoreBdbStart, DiskFailMarkerOneMicomCheckAndItsVersion) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("db5.3_dump");
  if (::access(test_sim_program("dvrcore", "dvrcore_bdb").c_str(), F_OK) != 0)
    GTEST_SKIP() << "dvrcore_bdb is not built (no Berkeley DB)";
  test_sandbox sb(true);
  test_write_settings(sb.root(), log_program_settings);
  test_sandbox::write_file(sb.host("/root/reboot_by_monitor_defect"), "");
  test_program rec("dvrcore", "dvrcore_bdb");
  ASSERT_TRUE(rec.start(sb.root()));
  ASSERT_TRUE(rec.wait_for_output("Safe Shutdown", 240)) << rec.output();
  ASSERT_TRUE(rec.wait_for_output("Micom Init OK", 120)) << rec.output();

  // The check ran before the first screen, on the main thread: the input
  // threads run, no check thread does.
  std::vector<std::string> names;
  ASSERT_TRUE(test_eventually([&] {
    names = thread_names(rec.pid());
    return contains(names, "in_vloss");
  })) << "no threads of pid "
      << rec.pid();
  EXPECT_FALSE(contains(names, "micom_check"));

  // "System Start", then "Disk Fail"; the marker is gone.
  std::vector<long> codes;
  ASSERT_TRUE(test_eventually([&] {
    codes = syslog_codes(sb.host("/mnt/hda1/log/system_log.db"));
    return codes.size() >= 2;
  })) << rec.output();
  EXPECT_EQ(codes[0], kSyslogSystemStart);
  EXPECT_EQ(codes[1], kSyslogDiskFail);
  EXPECT_NE(::access(sb.host("/root/reboot_by_monitor_defect").c_str(), F_OK), 0);

  // The version text of the saved configuration.
  const std::string conf = test_sandbox::read_file(sb.host("/mnt/hda1/etc/sysconf.dat"));
  EXPECT_NE(conf.find("-V2.17_0704202031"), std::string::npos);
  EXPECT_EQ(conf.find("V2.18"), std::string::npos);
  EXPECT_FALSE(rec.ended()) << rec.output();
  rec.stop();
}
