// dvrcore_bdb as a whole program makes a native backup to a USB stick: the
// stick gets "<HHMM>0000.bu" with its index "<HHMM>0000.db" beside it (no
// ".db2"), which Berkeley DB's own dump reads with the times rising within
// the span asked for; the backup-data search then plays the file from the
// medium, camera 1's I-pictures decoded from the time asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "backup_program_fixture.h"
#include "sim_disks.h"
#include "test_key_codes.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

// Runs dvrcore_bdb with a 4 GB disk and a 1 GB FAT32 stick, presses REC, and waits until cameras 1
// and 3 have recorded past start + 100 s. It posts a native backup of a 50 s span, then checks the
// ".bu" and ".db" names, the dump of the index, and playback from the stick. The checker script
// reads the recording's per-camera times, and the recorded map it fills decides the span.
const std::string kCheckerBdbBackup = "tests/dvrcore/backup/bu_check.py";

// access with F_OK only tests that the path exists, not whether it can be read.
bool host_file(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

TEST(DvrcoreBdbBackup, NativeBackupWithABerkeleyDbIndexPlaysFromTheStick) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("db5.3_dump");
  if (test_emulated()) GTEST_SKIP() << "records and copies a minute of video: the host builds only";
  // The variant binary is optional, so its absence skips the test rather than failing it.
  if (!host_file(test_sim_program("dvrcore", "dvrcore_bdb"))) GTEST_SKIP() << "dvrcore_bdb is not built";
  test_local_zone utc{"UTC0"};
  test_sandbox sb(false);
  std::vector<sim_disk_spec> disks;
  ASSERT_EQ(sim_disks_parse("hda:4G,sdb:1G:fat32", &disks), 0);
  ASSERT_EQ(sim_disks_create(sb.root(), disks), 0);
  const std::string sock = sb.root() + "/sim/control.sock";
  auto ctl = [&](const std::string& line) {
    int s = 0;
    return test_dvrctl(sock, line, &s);
  };
  test_program run("dvrcore", "dvrcore_bdb");
  const uint32_t start = 1'700'002'800 + 600;  // 2023-11-14 23:10 UTC
  run.set_start_time(start);
  ASSERT_TRUE(run.start(sb.root()));
  ASSERT_TRUE(run.wait_for_output("start notice opened", 180)) << run.output();
  // ENTER answers the notice shown after start-up; only after it and a short board pause does the
  // test wait for the REC key to be taken.
  ctl("key " + std::to_string(kKeyEnter));  // the notice after start-up
  ASSERT_TRUE(run.board_sleep(0.6));
  ASSERT_TRUE(run.wait_rec_key_taken()) << run.output();
  ASSERT_EQ(ctl("key " + std::to_string(kKeyRec)).rfind("queued", 0), 0u);

  // A minute and a half of recording of cameras 1 and 3.
  const std::string stream = sb.host("/mnt/hda3/MPEG_STREAM");
  std::map<int, std::pair<uint32_t, uint32_t>> rec;
  // Each call rebuilds rec from the checker's "<ch> <first> <last>" lines. It is true once both
  // channel 0 and channel 2 reach more than 100 s past start.
  auto recorded = [&] {
    rec.clear();
    for (const std::string& l : test_lines(test_python(kCheckerBdbBackup, {"times", stream}))) {
      int ch;
      unsigned first, last;
      if (std::sscanf(l.c_str(), "%d %u %u", &ch, &first, &last) == 3) rec[ch] = {first, last};
    }
    return rec.count(0) && rec.count(2) && rec[0].second > start + 100 && rec[2].second > start + 100;
  };
  ASSERT_TRUE(test_eventually(recorded, std::chrono::seconds(600), std::chrono::milliseconds(1000))) << run.output();
  // The span starts 20 s after the later camera's first second: firsts of 3410 and 3412 past the
  // hour give a from of 3432 and a to of 3482.
  const uint32_t from = std::max(rec[0].first, rec[2].first) + 20;
  const uint32_t to = from + 50;

  // Mask 0x0005 sets bits 0 and 2, the channels of cameras 1 and 3.
  ASSERT_EQ(ctl("backup native /dev/sdb 0x0005 " + std::to_string(from) + " " + std::to_string(to)), "posted 99\n");
  unsigned result = 0;
  ASSERT_TRUE(test_eventually([&] { return backup_result(ctl("backup-messages"), &result); }, std::chrono::seconds(600),
                              std::chrono::milliseconds(250)))
      << run.output();
  EXPECT_EQ(result, 8u) << run.output();

  // name needs five bytes for "HHMM" and its NUL. A from at 23:11:05 UTC gives the stem
  // "20231114/23110000".
  char folder[16], name[8];
  const time_t t = from;
  struct tm tmv;
  gmtime_r(&t, &tmv);
  std::strftime(folder, sizeof folder, "%Y%m%d", &tmv);
  std::strftime(name, sizeof name, "%H%M", &tmv);
  const std::string stem = std::string(folder) + "/" + name + "0000";
  const std::string bu = sb.host("/sim/storage/sdb1.files/" + stem + ".bu");
  const std::string db = sb.host("/sim/storage/sdb1.files/" + stem + ".db");
  ASSERT_TRUE(host_file(bu));
  ASSERT_TRUE(host_file(db));
  EXPECT_FALSE(host_file(sb.host("/sim/storage/sdb1.files/" + stem + ".db2")));

  // The index's items by Berkeley DB's dump: "<sec> <order> <channel>
  // <accu> <offset>", times rising, cameras 1 and 3 only.
  struct item {
    unsigned long long sec, order, ch, off;
  };
  std::vector<item> items;
  for (const std::string& l : test_lines(test_python("tests/dvrcore/bdb/bdb_dump.py", {"items", db}))) {
    unsigned long long sec, order, ch, accu, off;
    if (std::sscanf(l.c_str(), "%llu %llu %llu %llu %llu", &sec, &order, &ch, &accu, &off) == 5)
      items.push_back({sec, order, ch, off});
  }
  ASSERT_GT(items.size(), 10u);
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(items[i].ch == 0 || items[i].ch == 2);
    // Items may lie up to 5 s outside the span on either side.
    EXPECT_GE(items[i].sec + 5, from);
    EXPECT_LE(items[i].sec, to + 5);
    if (i > 0) {
      EXPECT_GE(items[i].sec, items[i - 1].sec);
      // Within one second, order must strictly rise.
      if (items[i].sec == items[i - 1].sec) {
        EXPECT_GT(items[i].order, items[i - 1].order);
      }
    }
  }

  // Played from the medium: from a second that starts with an I-frame of
  // camera 1.
  uint32_t play_from = 0;
  // The loop looks for camera 1's first item of a second, at least 10 s into the span, after a gap
  // of more than one second. Play then starts from the second before it; failing that, it starts
  // at the middle item's second.
  for (size_t i = 1; i < items.size() && !play_from; ++i)
    if (items[i].ch == 0 && items[i].order == 0 && items[i].sec >= from + 10 && items[i - 1].sec + 1 < items[i].sec)
      play_from = static_cast<uint32_t>(items[i].sec - 1);
  if (!play_from) play_from = static_cast<uint32_t>(items[items.size() / 2].sec);
  const std::string words = storage_device_words(run.output(), "sdb");
  // Clearing first and setting pace 0 leaves only this playback's pictures in the decoded log.
  ctl("decoded clear");
  ctl("decoded pace 0");
  ASSERT_EQ(ctl("search-backup " + words + " " + stem + " " + std::to_string(play_from) + " 0 2"), "posted 78\n");
  std::vector<unsigned> iframes;
  ASSERT_TRUE(test_eventually(
      [&] {
        // Each poll drains the log with "decoded clear" and keeps the timecode of each camera 1
        // I-picture marked "first"; lines that do not parse into all seven fields are skipped.
        for (const std::string& l : test_lines(ctl("decoded clear"))) {
          unsigned long long n, pts;
          double ms;
          char ch[8] = "", first[8] = "";
          char kind = '?';
          unsigned tc = 0;
          if (std::sscanf(l.c_str(), "%llu %lf %7s %c %7s pts %llu tc %u", &n, &ms, ch, &kind, first, &pts, &tc) != 7)
            continue;
          int c = -1;
          if (std::sscanf(ch, "ch%d", &c) == 1 && c == 0 && std::string(first) == "first" && kind == 'I')
            iframes.push_back(tc);
        }
        return iframes.size() >= 5;
      },
      std::chrono::seconds(300), std::chrono::milliseconds(250)))
      << run.output();
  // The first decoded I-picture may be at most one second before play_from.
  EXPECT_GE(iframes.front() + 1, play_from);
  for (size_t i = 1; i < iframes.size(); ++i) EXPECT_GE(iframes[i], iframes[i - 1]);
  // The program must not have printed that trace and must still be running before it is stopped.
  EXPECT_EQ(run.output().find("DB_dst->close"), std::string::npos);
  EXPECT_FALSE(run.ended()) << run.output();
  run.stop();
}
