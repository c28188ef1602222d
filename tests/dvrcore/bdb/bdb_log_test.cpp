// The logs of dvrcore_bdb (dvrcore/bdb/bdb_log.cpp) in a temporary sandbox:
// opening and counting, numbering and renumbering, the 2,000-entry limit,
// concurrent writers, a broken file moved aside, writes while closed, the
// viewer caches and the network's notices; the files read back with
// Berkeley DB's own dump tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_bdb.h"
#include "log_eve.h"
#include "log_sys.h"
#include "main_hooks.h"
#include "mid_util_first_hdd.h"
#include "net_server.h"
#include "plat_fs.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

constexpr time_t kStart = 1'700'000'000;
const char* const kSysFile = "/mnt/hda1/log/system_log.db";
const char* const kEveFile = "/mnt/hda1/log/event_log.db";

struct entry {
  long number;
  std::vector<uint32_t> words;
};

// The entries of a log file in stored order, read by db_dump.
std::vector<entry> dump_bdb_log(const test_sandbox& sb, const char* board_path) {
  std::vector<entry> out;
  for (const std::string& line :
       test_lines(test_python("tests/dvrcore/bdb/bdb_dump.py", {"log", sb.host(board_path)}))) {
    std::istringstream s(line);
    entry e{};
    s >> e.number;
    uint32_t w;
    while (s >> w) e.words.push_back(w);
    out.push_back(e);
  }
  return out;
}

// A sandbox with a first disk and the fake clock; the logs are closed at the
// end so the next test starts afresh.
struct logs_fixture {
  test_sandbox sb{true};
  plat_fake_clock& clock{sb.fake_clock(kStart, plat_fake_clock::mode::manual)};
  logs_fixture() { first_hdd_init(); }
  ~logs_fixture() { log_db_release(); }
};

// One log as the tests drive it.
struct log_kind {
  const char* name;
  const char* file;
  int (*write)(int i);
  int (*last)();
  void (*set_last)(int);
  int (*count)();
  size_t words;
};
const log_kind kKinds[] = {
    {"system", kSysFile, [](int i) { return write_syslog(i % 71); }, get_last_syslog_number, set_last_syslog_number,
     get_syslog_count, 2},
    {"event", kEveFile, [](int i) { return write_evelog(i % 3, i % 16); }, get_last_evelog_number,
     set_last_evelog_number, get_evelog_count, 3},
};

TEST(BdbLog, EmptyLogsOpenAtZeroAndNumberFromOne) {
  DVR_REQUIRE_HOST_TOOL("db5.3_dump");
  main_install_hooks();  // the network is told of new entries
  logs_fixture f;
  testing::internal::CaptureStdout();
  ASSERT_EQ(log_db_init(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("log_init.c"), std::string::npos) << out;
  EXPECT_NE(out.find("log_db_init :  LOG INIT : SYSLOG last_log_num / log_count : 0/0"), std::string::npos) << out;
  EXPECT_NE(out.find("log_db_init :  LOG INIT : EVELOG last_log_num / log_count : 0/0"), std::string::npos) << out;
  EXPECT_NE(get_syslog_db(), nullptr);
  EXPECT_NE(get_evelog_db(), nullptr);

  const net_log_notices before = get_net_log_notices();
  ASSERT_EQ(write_syslog(SYSLOG_SYSTEM_START), 0);
  f.clock.advance_us(3'000'000);
  ASSERT_EQ(write_syslog(SYSLOG_RECORD_START_CH1 + 2), 0);
  ASSERT_EQ(write_evelog(EVELOG_ALARM, 0), 0);
  const net_log_notices after = get_net_log_notices();
  EXPECT_EQ(after.syslog_count, before.syslog_count + 2);
  EXPECT_EQ(after.last_syslog.code, 35u);
  EXPECT_EQ(after.evelog_count, before.evelog_count + 1);
  EXPECT_EQ(after.last_evelog.channel, 1u);
  EXPECT_EQ(after.last_evelog.type, 1u);
  EXPECT_EQ(get_last_syslog_number(), 2);
  EXPECT_EQ(get_syslog_count(), 2);

  const std::vector<entry> sys = dump_bdb_log(f.sb, kSysFile);
  ASSERT_EQ(sys.size(), 2u);
  EXPECT_EQ(sys[0].number, 1);
  EXPECT_EQ(sys[0].words, (std::vector<uint32_t>{0, kStart}));
  EXPECT_EQ(sys[1].number, 2);
  EXPECT_EQ(sys[1].words, (std::vector<uint32_t>{35, kStart + 3}));
  const std::vector<entry> eve = dump_bdb_log(f.sb, kEveFile);
  ASSERT_EQ(eve.size(), 1u);
  EXPECT_EQ(eve[0].number, 1);
  EXPECT_EQ(eve[0].words, (std::vector<uint32_t>{1, 1, kStart + 3}));

  // The viewers' caches, oldest first, through the common entry points.
  ASSERT_EQ(read_syslog_all(), 2);
  EXPECT_EQ(get_syslog_entry(0)->code, 0u);
  EXPECT_EQ(get_syslog_entry(1)->code, 35u);
  ASSERT_EQ(read_evelog_all(), 1);
  log_entry_text t{};
  format_evelog_entry(get_evelog_entry(0), &t);
  EXPECT_STREQ(t.text, "Alarm Detection Sensor[1]");

  // Opened again (a restart), the counting walk finds both numbers.
  log_db_release();
  testing::internal::CaptureStdout();
  ASSERT_EQ(log_db_init(), 0);
  const std::string again = testing::internal::GetCapturedStdout();
  EXPECT_NE(again.find("SYSLOG last_log_num / log_count : 2/2"), std::string::npos) << again;
  EXPECT_NE(again.find("EVELOG last_log_num / log_count : 1/1"), std::string::npos) << again;
  ASSERT_EQ(write_syslog(SYSLOG_SYSTEM_SHUTDOWN), 0);
  EXPECT_EQ(dump_bdb_log(f.sb, kSysFile).back().number, 3);
}

// 2,000 entries numbered 2,001 to 4,000; one more append renumbers them 1 to
// 2,000, drops the oldest and adds the new one as 2,001.
TEST(BdbLog, PastNumber3999TheEntriesAreRenumberedAndTheOldestDropped) {
  DVR_REQUIRE_HOST_TOOL("db5.3_dump");
  for (const log_kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    logs_fixture f;
    testing::internal::CaptureStdout();
    ASSERT_EQ(log_db_init(), 0);
    k.set_last(2000);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(k.write(i), 0);
    ASSERT_EQ(k.last(), 4000);
    ASSERT_EQ(k.count(), 2000);
    f.clock.advance_us(1'000'000);
    ASSERT_EQ(k.write(7), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(k.last(), 2001);
    EXPECT_EQ(k.count(), 2000);

    const std::vector<entry> got = dump_bdb_log(f.sb, k.file);
    ASSERT_EQ(got.size(), 2000u);
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].number, static_cast<long>(i) + 2) << i;
      ASSERT_EQ(got[i].words.size(), k.words);
    }
    // The entry written second is now the oldest; the new one is last.
    EXPECT_EQ(got[0].words[0], k.words == 2 ? 1u : 2u);
    EXPECT_EQ(got.back().words.back(), kStart + 1);

    // The viewer cache holds the same entries in the same order.
    const int n = k.words == 2 ? read_syslog_db() : read_evelog_db();
    ASSERT_EQ(n, 2000);
    const uint32_t last_time = k.words == 2 ? get_syslog_entry(1999)->time : get_evelog_entry(1999)->time;
    EXPECT_EQ(last_time, kStart + 1);
  }
}

TEST(BdbLog, WritersOnTwoThreadsGetConsecutiveNumbers) {
  DVR_REQUIRE_HOST_TOOL("db5.3_dump");
  logs_fixture f;
  testing::internal::CaptureStdout();
  ASSERT_EQ(log_db_init(), 0);
  testing::internal::GetCapturedStdout();
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(write_syslog(t), 0);
        EXPECT_EQ(write_evelog(t, i % 16), 0);
      }
    });
  for (auto& w : writers) w.join();
  for (const char* file : {kSysFile, kEveFile}) {
    SCOPED_TRACE(file);
    const std::vector<entry> got = dump_bdb_log(f.sb, file);
    ASSERT_EQ(got.size(), 1000u);
    int per_thread[2] = {};
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].number, static_cast<long>(i) + 1);
      per_thread[got[i].words[file == kSysFile ? 0 : 1]]++;
    }
    EXPECT_EQ(per_thread[0], 500);
    EXPECT_EQ(per_thread[1], 500);
  }
}

// A log file the library cannot read is kept under its backup name and the
// log starts anew; the other log is left as it was.
TEST(BdbLog, AFileThatIsNotALogIsMovedAsideAndTheLogStartsEmpty) {
  DVR_REQUIRE_HOST_TOOL("db5.3_dump");
  logs_fixture f;
  testing::internal::CaptureStdout();
  ASSERT_EQ(log_db_init(), 0);
  ASSERT_EQ(write_evelog(EVELOG_MOTION, 4), 0);
  log_db_release();
  std::string garbage;
  for (int i = 0; i < 5000; ++i) garbage += static_cast<char>((i * 131 + 7) & 0xFF);
  test_sandbox::write_file(f.sb.host(kSysFile), garbage);
  testing::internal::CaptureStderr();
  EXPECT_EQ(log_db_init(), 0);
  testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("system log DB file moved"), std::string::npos) << out;
  EXPECT_EQ(test_sandbox::read_file(f.sb.host("/mnt/hda1/log/system_log_bk.db")), garbage);
  EXPECT_EQ(get_syslog_count(), 0);
  ASSERT_EQ(write_syslog(SYSLOG_SYSTEM_START), 0);
  const std::vector<entry> sys = dump_bdb_log(f.sb, kSysFile);
  ASSERT_EQ(sys.size(), 1u);
  EXPECT_EQ(sys[0].number, 1);
  EXPECT_EQ(dump_bdb_log(f.sb, kEveFile).size(), 1u);
}

// log_reset moves both files aside and reopens them empty.
TEST(BdbLog, ResetMovesBothLogsAside) {
  logs_fixture f;
  testing::internal::CaptureStdout();
  ASSERT_EQ(log_db_init(), 0);
  ASSERT_EQ(write_syslog(SYSLOG_SYSTEM_START), 0);
  ASSERT_EQ(write_evelog(EVELOG_VIDEO_LOSS, 2), 0);
  ASSERT_EQ(log_reset(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("log_reset:system log DB file moved"), std::string::npos) << out;
  EXPECT_NE(out.find("log_reset:event log DB file moved"), std::string::npos) << out;
  EXPECT_TRUE(plat_exists("/mnt/hda1/log/system_log_bk.db"));
  EXPECT_TRUE(plat_exists("/mnt/hda1/log/event_log_bk.db"));
  EXPECT_EQ(get_last_syslog_number(), 0);
  EXPECT_EQ(get_evelog_count(), 0);
  EXPECT_EQ(read_syslog_db(), 0);
  ASSERT_EQ(write_syslog(SYSLOG_SYSTEM_START), 0);
  EXPECT_EQ(get_last_syslog_number(), 1);
}

TEST(BdbLog, WritesWhileClosedAnswerMinusOneQuietly) {
  {
    logs_fixture f;  // a disk, but the logs not opened
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(write_syslog(SYSLOG_SYSTEM_START), -1);
    EXPECT_EQ(write_evelog(EVELOG_ALARM, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_syslog_db(), 0);
    EXPECT_EQ(read_evelog_db(), 0);
    EXPECT_EQ(get_syslog_db(), nullptr);
  }
  {
    test_sandbox sb(false);  // no first disk
    first_hdd_init();
    testing::internal::CaptureStdout();
    EXPECT_EQ(log_db_init(), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(":log_db_init:no hdd"), std::string::npos) << out;
    EXPECT_EQ(write_syslog(SYSLOG_SYSTEM_START), -1);
    EXPECT_EQ(retry_log_init(), -1);
    EXPECT_FALSE(plat_exists("/mnt/hda1/log/system_log.db"));
  }
}

}  // namespace
