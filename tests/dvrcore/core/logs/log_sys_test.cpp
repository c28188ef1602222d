// System and event logs: rings of 2000 entries on the first disk, read back
// by an outside reader (python3 struct) and through the caches; texts,
// formatted entries, network notices and the no-disk paths.
#include <sys/statfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_eve.h"
#include "log_sys.h"
#include "main_hooks.h"
#include "mid_util_first_hdd.h"
#include "net_server.h"
#include "plat_fs.h"
#include "plat_fs_testing.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

constexpr time_t kStart = 1'700'000'000;

std::vector<std::string> log_dump(const std::string& host_path) {
  return test_lines(test_python("tests/dvrcore/core/logs/log_dump.py", {host_path}));
}

std::string entry(uint32_t key, std::initializer_list<uint32_t> data) {
  std::ostringstream s;
  s << "entry " << key;
  for (uint32_t d : data) s << " " << d;
  return s.str();
}

// A sandbox with a first disk whose logs are open; the logs are closed at
// the end so the next test starts afresh.
struct open_logs {
  test_sandbox sb;
  plat_fake_clock& clock;
  explicit open_logs(bool first_disk = true)
      : sb(first_disk), clock(sb.fake_clock(kStart, plat_fake_clock::mode::manual)) {
    first_hdd_init();
    open_log_dbs();
  }
  ~open_logs() { close_log_dbs(); }
};

TEST(SystemLog, RingOf2000WrapsAfter2500Writes) {
  DVR_REQUIRE_HOST_TOOL("python3");
  open_logs l;
  for (int i = 0; i < 2500; ++i) {
    l.clock.advance_us(1'000'000);  // one entry a second: the time names the write
    ASSERT_EQ(write_syslog(i % 71, 0), 0);
  }
  const auto lines = log_dump(l.sb.host("/mnt/hda1/log/system_log_qyv.db2"));
  ASSERT_EQ(lines.size(), 2001u);
  // count 2000, limit 2000, the oldest at slot 500, flags 0.
  EXPECT_EQ(lines[0], "header 32 4 8 2000 2000 500 0 305419896");
  // Writes 501 to 2000 keep their numbers; every later one is number 2001.
  EXPECT_EQ(lines[1], entry(501, {500 % 71, kStart + 501}));
  EXPECT_EQ(lines[1500], entry(2000, {1999 % 71, kStart + 2000}));
  EXPECT_EQ(lines[1501], entry(2001, {2000 % 71, kStart + 2001}));
  EXPECT_EQ(lines[2000], entry(2001, {2499 % 71, kStart + 2500}));

  // The cache holds the same entries, oldest first.
  ASSERT_EQ(read_syslog_all(), 2000);
  EXPECT_EQ(get_syslog_entry(0)->time, kStart + 501);
  EXPECT_EQ(get_syslog_entry(1999)->time, kStart + 2500);
  EXPECT_EQ(get_syslog_entry(1999)->code, 2499u % 71);
  EXPECT_EQ(get_syslog_entry(2000), get_syslog_entry(0));
  EXPECT_EQ(get_syslog_entry(-1), get_syslog_entry(0));

  // Reopened (a restart), the log goes on where it stood.
  close_log_dbs();
  open_log_dbs();
  ASSERT_EQ(write_syslog(21), 0);
  ASSERT_EQ(read_syslog_all(), 2000);
  EXPECT_EQ(get_syslog_entry(0)->time, kStart + 502);
  EXPECT_EQ(get_syslog_entry(1999)->code, 21u);
}

TEST(SystemLog, EntriesAndNoticesInOrder) {
  main_install_hooks();  // the network is told of new entries
  DVR_REQUIRE_HOST_TOOL("python3");
  open_logs l;
  const net_log_notices before = get_net_log_notices();
  ASSERT_EQ(write_syslog(0), 0);
  l.clock.advance_us(5'000'000);
  ASSERT_EQ(write_syslog(21, 1234), 0);
  const net_log_notices after = get_net_log_notices();
  EXPECT_EQ(after.syslog_count, before.syslog_count + 2);
  EXPECT_EQ(after.last_syslog.code, 21u);
  EXPECT_EQ(after.last_syslog.time, kStart + 5);
  const auto lines = log_dump(l.sb.host("/mnt/hda1/log/system_log_qyv.db2"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "header 32 4 8 2 2000 0 0 305419896");
  EXPECT_EQ(lines[1], entry(1, {0, kStart}));
  EXPECT_EQ(lines[2], entry(2, {21, kStart + 5}));
}

TEST(EventLog, EntriesStoreChannelPlusOne) {
  main_install_hooks();  // the network is told of new entries
  DVR_REQUIRE_HOST_TOOL("python3");
  open_logs l;
  const net_log_notices before = get_net_log_notices();
  ASSERT_EQ(write_evelog(EVELOG_MOTION, 3), 0);
  l.clock.advance_us(2'000'000);
  ASSERT_EQ(write_evelog(EVELOG_ALARM, 15), 0);
  const net_log_notices after = get_net_log_notices();
  EXPECT_EQ(after.evelog_count, before.evelog_count + 2);
  EXPECT_EQ(after.last_evelog.channel, 16u);
  EXPECT_EQ(after.last_evelog.type, 1u);
  const auto lines = log_dump(l.sb.host("/mnt/hda1/log/event_log_qyv.db2"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "header 32 4 12 2 2000 0 0 305419896");
  EXPECT_EQ(lines[1], entry(1, {4, 2, kStart}));
  EXPECT_EQ(lines[2], entry(2, {16, 1, kStart + 2}));

  ASSERT_EQ(read_evelog_all(), 2);
  log_entry_text t;
  std::memset(&t, 0, sizeof t);
  format_evelog_entry(get_evelog_entry(0), &t);
  EXPECT_STREQ(t.text, "Motion Detection CH[4]");
  EXPECT_EQ(t.time, static_cast<uint32_t>(kStart));
  EXPECT_EQ(get_evelog_entry(2000), get_evelog_entry(0));
}

TEST(EventLog, RingWrapsLikeTheSystemLog) {
  open_logs l;
  for (int i = 0; i < 2001; ++i) ASSERT_EQ(write_evelog(i % 3, i % 16), 0);
  ASSERT_EQ(read_evelog_all(), 2000);
  EXPECT_EQ(get_evelog_entry(0)->channel, 1u % 16 + 1);  // the second write is now the oldest
  EXPECT_EQ(get_evelog_entry(1999)->channel, 2000u % 16 + 1);
  EXPECT_EQ(get_evelog_entry(1999)->type, 2000u % 3);
}

TEST(LogTexts, SystemCodes) {
  struct {
    int code;
    const char* text;  // null: no text
  } cases[] = {
      {0, "System Start"},
      {1, "System Shutdown"},
      {6, nullptr},
      {7, nullptr},
      {10, "Setup (Remote)"},
      {12, "Play back End"},
      {14, nullptr},
      {21, "Power Failure Recovery"},
      {26, "Backup Stop(Over Write)"},
      {28, nullptr},
      {31, "USB Memory Erase"},
      {32, nullptr},
      {33, "Record Start CH[1]"},
      {40, "Record Start CH[8]"},
      {48, "Record Start CH[16]"},
      {49, "Record End CH[1]"},
      {64, "Record End CH[16]"},
      {65, nullptr},
      {69, "HDD Failure"},
      {70, "HDD Error"},
      {71, nullptr},
      {-1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    char out[LOG_TEXT_SIZE];
    std::strcpy(out, "unchanged");
    EXPECT_EQ(get_syslog_text(c.code, out), c.text ? 0 : -1);
    EXPECT_STREQ(out, c.text ? c.text : "unchanged");
  }
  // Formatting: the text, and the time at byte 32; a code without a text
  // leaves what the caller put there.
  const syslog_record r{22, 0x11223344u};
  log_entry_text t;
  std::memset(&t, 0, sizeof t);
  format_syslog_entry(&r, &t);
  EXPECT_STREQ(t.text, "Backup Start");
  uint8_t raw[36];
  std::memcpy(raw, &t, sizeof raw);
  uint32_t time_at_32;
  std::memcpy(&time_at_32, raw + 32, 4);
  EXPECT_EQ(time_at_32, 0x11223344u);
  const syslog_record unknown{6, 5};
  std::memset(&t, 0, sizeof t);
  format_syslog_entry(&unknown, &t);
  EXPECT_STREQ(t.text, "");
  EXPECT_EQ(t.time, 5u);
}

TEST(LogTexts, EventTypes) {
  char out[LOG_TEXT_SIZE];
  ASSERT_EQ(get_evelog_text(0, 16, out), 0);
  EXPECT_STREQ(out, "Video Loss CH[16]");
  ASSERT_EQ(get_evelog_text(1, 1, out), 0);
  EXPECT_STREQ(out, "Alarm Detection Sensor[1]");
  ASSERT_EQ(get_evelog_text(2, 3, out), 0);
  EXPECT_STREQ(out, "Motion Detection CH[3]");
  std::strcpy(out, "unchanged");
  EXPECT_EQ(get_evelog_text(3, 1, out), -1);
  EXPECT_EQ(get_evelog_text(-1, 1, out), -1);
  EXPECT_STREQ(out, "unchanged");
}

TEST(Logs, WithoutAFirstDiskStayClosed) {
  open_logs l(false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_syslog(0), -1);
  EXPECT_EQ(write_evelog(0, 1), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("### system log write fail : dbp(null)"), std::string::npos) << err;
  EXPECT_EQ(read_syslog_all(), 0);
  EXPECT_EQ(read_evelog_all(), 0);
  EXPECT_EQ(open_syslog(), -1);
  EXPECT_EQ(open_evelog(), -1);
  EXPECT_FALSE(plat_exists("/mnt/hda1/log/system_log_qyv.db2"));
}

TEST(Logs, UnusableDatabaseLeavesTheLogClosed) {
  test_sandbox sb;
  first_hdd_init();
  // A file of other sizes is refused by the engine: the log stays closed.
  const std::string bad = sb.host("/mnt/hda1/log/system_log_qyv.db2");
  std::string header;
  for (uint32_t w : {32u, 8u, 16u, 0u, 0u, 0u, 8u, 0x12345678u})
    for (int i = 0; i < 4; ++i) header += static_cast<char>(w >> (8 * i));
  test_sandbox::write_file(bad, header);
  EXPECT_EQ(open_syslog(), -1);
  EXPECT_EQ(write_syslog(0), -1);
  EXPECT_EQ(open_evelog(), 0);
  EXPECT_EQ(write_evelog(0, 0), 0);
  close_log_dbs();
}

// A write the disk refuses, because the first disk's partition is full
// (ENOSPC: the entry would take a new block) or failing (EIO): the writer
// answers -1 and the ring on the disk holds the entries before it, whole.
// Once the disk takes writes again, the refused entry reaches it with the
// next one: nothing is lost.
TEST(Logs, ARefusedWriteLeavesTheRingWholeAndIsWrittenLater) {
  DVR_REQUIRE_HOST_TOOL("python3");
  struct kind {
    const char* file;
    uint32_t item;  // bytes of key and data
    int (*write)(int);
  };
  const kind kinds[] = {
      {"/mnt/hda1/log/system_log_qyv.db2", 12, [](int i) { return write_syslog(i % 71); }},
      {"/mnt/hda1/log/event_log_qyv.db2", 16, [](int i) { return write_evelog(i % 3, i % 16); }},
  };
  for (const kind& k : kinds) {
    for (const bool full : {true, false}) {
      SCOPED_TRACE(std::string(k.file) + (full ? " ENOSPC" : " EIO"));
      plat_fs_fault_scope faults;
      open_logs l;
      // Entries that fill the file's first 4 KiB block.
      const int fit = static_cast<int>((4096 - 32) / k.item);
      for (int i = 0; i < fit; ++i) ASSERT_EQ(k.write(i), 0);
      const std::string filler = l.sb.host("/mnt/hda1/filler");
      if (full) {
        struct statfs st {};
        ASSERT_EQ(plat_statfs("/mnt/hda1", &st), 0);
        test_sandbox::write_file(filler, "");
        ASSERT_EQ(::truncate(filler.c_str(), static_cast<off_t>(st.f_bavail) * 4096), 0);
      } else {
        plat_fs_add_fault({plat_fs_op::write, k.file, 1, EIO, true});
      }
      testing::internal::CaptureStderr();
      EXPECT_EQ(k.write(fit), -1);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("log write fail"), std::string::npos) << err;
      auto header = [&](int count) {
        return "header 32 4 " + std::to_string(k.item - 4) + " " + std::to_string(count) + " 2000 0 0 305419896";
      };
      auto key_of = [](const std::string& line) { return std::atoi(line.c_str() + 6); };
      auto lines = log_dump(l.sb.host(k.file));
      ASSERT_EQ(lines.size(), static_cast<size_t>(fit) + 1);
      EXPECT_EQ(lines[0], header(fit));
      EXPECT_EQ(key_of(lines.back()), fit);

      if (full) {
        ASSERT_EQ(::unlink(filler.c_str()), 0);
      } else {
        plat_fs_clear_faults();
      }
      l.clock.advance_us(1'000'000);
      EXPECT_EQ(k.write(fit + 1), 0);
      lines = log_dump(l.sb.host(k.file));
      ASSERT_EQ(lines.size(), static_cast<size_t>(fit) + 3);
      EXPECT_EQ(lines[0], header(fit + 2));
      EXPECT_EQ(key_of(lines[static_cast<size_t>(fit) + 1]), fit + 1) << "the refused entry";
      EXPECT_EQ(key_of(lines.back()), fit + 2);
    }
  }
}

// Writers on several threads: every entry lands once.
TEST(LogConcurrency, WritersOnSeveralThreads) {
  open_logs l;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(write_syslog(t), 0);
        EXPECT_EQ(write_evelog(t % 3, i % 16), 0);
      }
    });
  for (auto& w : writers) w.join();
  ASSERT_EQ(read_syslog_all(), 400);
  ASSERT_EQ(read_evelog_all(), 400);
  int per_code[4] = {};
  for (int i = 0; i < 400; ++i) per_code[get_syslog_entry(i)->code]++;
  for (int c : per_code) EXPECT_EQ(c, 100);
}

}  // namespace
