// The backup screen in the whole program, as an operator uses it: REC
// records across an hour; COPY asks for the password and opens the backup
// screen; cameras 1 and 3 chosen, Check, Start; the stick then holds the
// native files of that span ("<date>/<hour><minute>0000.bu" with its
// ".db2"), checked packet for packet against the recording by the
// independent reader, and the screen leaves with ENTER on its result.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup_program_fixture.h"
#include "plat_fs.h"
#include "sim_disks.h"
#include "test_key_codes.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const std::string kCheckerBackupScreen = "tests/dvrcore/backup/bu_check.py";
const char kAdmin[] = "7085";  // the factory settings' administrator password
// Controller messages posted as the keys would be.
constexpr int kMsgCopy = 58;
constexpr int kMsgLeft = 28, kMsgRight = 29, kMsgUp = 30, kMsgDown = 31, kMsgEnter = 32;

int digit_msg(char c) { return c == '0' ? 10 : c - '0'; }

class backup_screen_program : public ::testing::Test {
 protected:
  backup_screen_program() : sb(false) {}
  std::string ctl(const std::string& line) {
    int s = 0;
    return test_dvrctl(sb.root() + "/sim/control.sock", line, &s);
  }
  // Posts a key message as the key would, then waits until the controller
  // has taken it (its key log grew), as an operator waits for the screen:
  // the controller keeps at most two waiting copies of a key.
  void post(int id) {
    const size_t before = test_lines(test_key_log(sb)).size();
    int status = 0;
    const std::string out = test_dvrctl(sb.root() + "/sim/control.sock", "post " + std::to_string(id), &status);
    ASSERT_EQ(status, 0) << "post " << id << ": " << out;
    ASSERT_TRUE(test_eventually([&] { return test_lines(test_key_log(sb)).size() > before; }, std::chrono::seconds(60),
                                std::chrono::milliseconds(50)))
        << "message " << id << " was not taken";
  }
  // The backup's result (128) among what the backup posted.
  bool result(unsigned* code) { return backup_result(ctl("backup-messages"), code); }
  // The span the screen handed to the backup (its size-check trace, second
  // line of the pair).
  bool handed_span(uint32_t* from, uint32_t* to) {
    const std::string& out = run.output();
    size_t at = 0;
    int seen = 0;
    const char* key = "select time start = ";
    while ((at = out.find(key, at)) != std::string::npos) {
      unsigned a, b;
      if (std::sscanf(out.c_str() + at, "select time start = %u end = %u", &a, &b) == 2 && ++seen == 2) {
        *from = a;
        *to = b;
        return true;
      }
      at += std::strlen(key);
    }
    return false;
  }

  test_local_zone utc{"UTC0"};
  test_sandbox sb;
  test_program run{"dvrcore", "dvrcore"};
};

TEST_F(backup_screen_program, CopyKeyBacksTwoCamerasUpToAStick) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "records minutes of video: the host builds only";
  std::vector<sim_disk_spec> disks;
  ASSERT_EQ(sim_disks_parse("hda:4G,sdb:1G:fat32", &disks), 0);
  ASSERT_EQ(sim_disks_create(sb.root(), disks), 0);
  const uint32_t hour = 1'700'002'800;  // 2023-11-14 23:00 UTC
  run.set_start_time(hour - 90);
  ASSERT_TRUE(run.start(sb.root()));
  ASSERT_TRUE(run.wait_for_output("Safe Shutdown", 180)) << run.output();
  ASSERT_TRUE(run.wait_rec_key_taken()) << run.output();
  ASSERT_EQ(ctl("key " + std::to_string(kKeyRec)).rfind("queued", 0), 0u);
  ASSERT_TRUE(test_eventually([&] { return test_encoders_on(ctl("codec")) != 0; }, std::chrono::seconds(120),
                              std::chrono::milliseconds(300)))
      << "REC did not start the recording\n"
      << run.output();
  const std::string stream = sb.host("/mnt/hda3/MPEG_STREAM");
  std::map<int, std::pair<uint32_t, uint32_t>> rec;
  ASSERT_TRUE(test_eventually(
      [&] {
        rec = backup_recorded_times(stream);
        return rec.count(0) && rec.count(2) && rec[0].second > hour + 90 && rec[2].second > hour + 90;
      },
      std::chrono::seconds(600), std::chrono::milliseconds(2000)))
      << run.output();

  // COPY, the password, ENTER: the backup screen draws its idle page.
  post(kMsgCopy);
  for (char c : std::string(kAdmin)) post(digit_msg(c));
  post(kMsgEnter);
  ASSERT_TRUE(run.wait_for_output("filesize = ", 60)) << run.output();
  ASSERT_NE(ctl("screen backup.png --osd").find(" menu 1 "), std::string::npos);
  // Cameras 1 and 3 (row 2, cells 1 and 3), Check (row 7), Start (row 8).
  for (int id : {kMsgDown, kMsgRight, kMsgEnter, kMsgRight, kMsgRight, kMsgEnter}) post(id);
  for (int id : {kMsgUp, kMsgUp, kMsgUp, kMsgEnter}) post(id);
  uint32_t from = 0, to = 0;
  ASSERT_TRUE(test_eventually([&] { return handed_span(&from, &to); }, std::chrono::seconds(60),
                              std::chrono::milliseconds(250)))
      << run.output();
  // The backup runs on to each camera's next I-frame after the span (at
  // most 14 s on): Start only once the recording is on the disk that far,
  // so the backup is compared with what it could read.
  ASSERT_TRUE(test_eventually(
      [&] {
        rec = backup_recorded_times(stream);
        return rec[0].second > to + 15 && rec[2].second > to + 15;
      },
      std::chrono::seconds(600), std::chrono::milliseconds(2000)))
      << run.output();
  for (int id : {kMsgDown, kMsgRight, kMsgEnter}) post(id);
  unsigned code = 0;
  ASSERT_TRUE(test_eventually([&] { return result(&code); }, std::chrono::seconds(600), std::chrono::milliseconds(250)))
      << run.output();
  EXPECT_EQ(code, 8u) << run.output();
  EXPECT_LE(std::max(rec[0].first, rec[2].first), from + 20);
  EXPECT_GT(to, hour) << "the span crosses the hour";

  // One stream file with its index, named by the start's date and hour and
  // minute.
  std::string found;
  ASSERT_EQ(test_run({"find", sb.host("/sim/storage/sdb1.files"), "-name", "*.bu"}, &found), 0);
  const std::vector<std::string> files = test_lines(found);
  ASSERT_EQ(files.size(), 1u) << found;
  const std::string bu = files[0];
  const std::string db2 = bu.substr(0, bu.size() - 3) + ".db2";
  char folder[16];
  const time_t t = from;
  struct tm tmv;
  gmtime_r(&t, &tmv);
  std::strftime(folder, sizeof folder, "%Y%m%d", &tmv);
  EXPECT_NE(bu.find(std::string("/sdb1.files/") + folder + "/"), std::string::npos) << bu;
  const std::string base = bu.substr(bu.rfind('/') + 1);
  EXPECT_EQ(base.size(), 4u + 4u + 3u) << base;
  EXPECT_EQ(base.substr(4), "0000.bu") << base;
  const std::string walk = test_python(kCheckerBackupScreen, {"walk", bu});
  EXPECT_NE(walk.find("channels 0005 "), std::string::npos) << walk;
  const std::string span =
      test_python(kCheckerBackupScreen, {"span", bu, "0x5", std::to_string(from), std::to_string(to), stream});
  EXPECT_EQ(span.rfind("match ", 0), 0u) << span;
  const std::string indexed = test_python(kCheckerBackupScreen, {"index", bu, db2});
  EXPECT_EQ(indexed.rfind("items ", 0), 0u) << indexed;

  // ENTER on "Backup OK" leaves for the live view.
  post(kMsgEnter);
  EXPECT_TRUE(test_eventually([&] { return ctl("screen s.png --osd").find(" menu 0 ") != std::string::npos; },
                              std::chrono::seconds(60), std::chrono::milliseconds(100)));
}

// A recording written before the start: cameras 1 and 3 for `seconds`,
// thirty pictures a second (I-pictures of 64 KiB in groups of 13, others of
// 16 KiB) and audio.  Its first and last seconds.
std::pair<uint32_t, uint32_t> write_recording_backup_screen(uint32_t t0, int seconds) {
  recfx::recording r("/mnt/hda");
  r.pad_to_units(true);
  r.set_mode(1, 0x5, t0);
  uint32_t s = t0;
  int picture = 0;
  for (; s < t0 + static_cast<uint32_t>(seconds); ++s) {
    for (int c : {0, 2}) r.audio(c, s, 1000 + c, 512);
    for (int p = 0; p < 30; ++p, ++picture)
      for (int c : {0, 2})
        r.video(c, s, static_cast<uint32_t>(p * 33000 + 100 + c), picture % 13 == 0 ? 1 : 2,
                picture % 13 == 0 ? 64 * 1024 : 16 * 1024);
  }
  r.close(s);
  r.write();
  return {t0, s - 1};
}

// Pixels of the popup fill (0xBDBDBD) in a saved screen picture.
long popup_fill_pixels(const std::string& png) {
  std::string out;
  if (test_run({"python3", "-c",
                "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
                "print(sum(1 for p in im.getdata() if p == (0xBD, 0xBD, 0xBD)))\n",
                png},
               &out) != 0)
    return -1;
  return std::atol(out.c_str());
}

// On a recording written before the start: COPY, the password, camera 1,
// Check, Start; the running box is up while the task copies, "Backup OK"
// when it ended (result 8; the system log holds 22 then 23), and ENTER on
// it leaves for the live view.
TEST_F(backup_screen_program, CopyKeyBacksAWrittenRecordingUpToAStick) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "runs the whole recorder: the host builds only";
  std::vector<sim_disk_spec> disks;
  ASSERT_EQ(sim_disks_parse("hda:4G,sdb:1G:fat32", &disks), 0);
  ASSERT_EQ(sim_disks_create(sb.root(), disks), 0);
  test_write_record_schedule(sb.root(), 0);  // nothing records meanwhile
  const uint32_t t0 = 1'700'000'000;
  std::pair<uint32_t, uint32_t> span;
  {
    const std::string old_root = plat_root();
    plat_set_root(sb.root());
    span = write_recording_backup_screen(t0, 180);
    plat_set_root(old_root);
  }
  run.set_start_time(span.second + 600);
  ASSERT_TRUE(run.start(sb.root()));
  ASSERT_TRUE(run.wait_for_output("Safe Shutdown", 180)) << run.output();

  post(kMsgCopy);
  for (char c : std::string(kAdmin)) post(digit_msg(c));
  post(kMsgEnter);
  ASSERT_TRUE(run.wait_for_output("filesize = ", 60)) << run.output();
  // Camera 1 (row 2, cell 1), Check (row 7), Start (row 8); a key at a
  // time, as a hand presses them (the controller drops a key repeated too
  // fast).
  for (int id : {kMsgDown, kMsgRight, kMsgEnter, kMsgDown, kMsgDown, kMsgDown, kMsgDown, kMsgDown, kMsgEnter, kMsgDown,
                 kMsgRight, kMsgEnter}) {
    post(id);
    ASSERT_TRUE(run.board_sleep(0.5));
  }
  unsigned code = 0;
  ASSERT_TRUE(test_eventually([&] { return result(&code); }, std::chrono::seconds(600), std::chrono::milliseconds(250)))
      << run.output();
  EXPECT_EQ(code, 8u) << run.output();
  // The result box: a grey box over the page.
  const std::string png = sb.host("/sim/screens/backup_ok.png");
  ASSERT_TRUE(test_eventually(
      [&] {
        ctl("screen backup_ok.png --osd");
        return run.output().find("var_popup = ") != std::string::npos && popup_fill_pixels(png) > 1000;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(250)))
      << run.output();
  std::string found;
  ASSERT_EQ(test_run({"find", sb.host("/sim/storage/sdb1.files"), "-name", "*.bu"}, &found), 0);
  EXPECT_EQ(test_lines(found).size(), 1u) << found;
  // ENTER on "Backup OK" leaves for the live view.
  post(kMsgEnter);
  EXPECT_TRUE(test_eventually([&] { return ctl("screen s.png --osd").find(" menu 0 ") != std::string::npos; },
                              std::chrono::seconds(60), std::chrono::milliseconds(100)));
  // The system log: the backup's start (22), then its success (23).
  std::string log;
  test_run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/logs/log_dump.py",
            sb.host("/mnt/hda1/log/system_log_qyv.db2")},
           &log);
  std::vector<unsigned> codes;
  for (const std::string& l : test_lines(log)) {
    unsigned key, c, time;
    if (std::sscanf(l.c_str(), "entry %u %u %u", &key, &c, &time) == 3 && (c == 22 || c == 23 || c == 24))
      codes.push_back(c);
  }
  EXPECT_EQ(codes, (std::vector<unsigned>{22, 23})) << log;
}

}  // namespace
