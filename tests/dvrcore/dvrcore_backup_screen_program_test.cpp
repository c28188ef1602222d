// The backup screen in the whole program, as an operator uses it: REC
// records across an hour; COPY asks for the password and opens the backup
// screen; cameras 1 and 3 chosen, Check, Start; the stick then holds the
// native files of that span ("<date>/<hour><minute>0000.bu" with its
// ".db2"), checked packet for packet against the recording by the
// independent reader, and the screen leaves with ENTER on its result.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup_program_fixture.h"
#include "sim_disks.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const std::string kChecker = "tests/dvrcore/backup/bu_check.py";
const char kAdmin[] = "7085";  // the factory settings' administrator password
constexpr int kKeyRec = 23;    // front-panel code of REC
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
  bool result(unsigned* code) {
    for (const std::string& l : test_lines(ctl("backup-messages"))) {
      unsigned long long n;
      double t;
      unsigned id, p1;
      if (std::sscanf(l.c_str(), "%llu %lf %u %u", &n, &t, &id, &p1) == 4 && id == 128) {
        *code = p1;
        return true;
      }
    }
    return false;
  }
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
  ASSERT_EQ(ctl("key " + std::to_string(kKeyRec)).rfind("queued", 0), 0u);
  const std::string stream = sb.host("/mnt/hda3/MPEG_STREAM");
  std::map<int, std::pair<uint32_t, uint32_t>> rec;
  ASSERT_TRUE(test_eventually(
      [&] {
        rec = backup_recorded_times(stream);
        return rec.count(0) && rec.count(2) && rec[0].second > hour + 90 && rec[2].second > hour + 90;
      },
      std::chrono::seconds(600), std::chrono::milliseconds(1000)))
      << run.output();

  // COPY, the password, ENTER: the backup screen draws its idle page.
  post(kMsgCopy);
  for (char c : std::string(kAdmin)) post(digit_msg(c));
  post(kMsgEnter);
  ASSERT_TRUE(run.wait_for_output("filesize = ", 60)) << run.output();
  ASSERT_NE(ctl("screen backup.png").find(" menu 1 "), std::string::npos);
  // Cameras 1 and 3 (row 2, cells 1 and 3), Check (row 7), Start (row 8).
  for (int id : {kMsgDown, kMsgRight, kMsgEnter, kMsgRight, kMsgRight, kMsgEnter}) post(id);
  for (int id : {kMsgUp, kMsgUp, kMsgUp, kMsgEnter}) post(id);
  for (int id : {kMsgDown, kMsgRight, kMsgEnter}) post(id);
  unsigned code = 0;
  ASSERT_TRUE(test_eventually([&] { return result(&code); }, std::chrono::seconds(600), std::chrono::milliseconds(250)))
      << run.output();
  EXPECT_EQ(code, 8u) << run.output();
  uint32_t from = 0, to = 0;
  ASSERT_TRUE(handed_span(&from, &to)) << run.output();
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
  const std::string walk = test_python(kChecker, {"walk", bu});
  EXPECT_NE(walk.find("channels 0005 "), std::string::npos) << walk;
  const std::string span = test_python(kChecker, {"span", bu, "0x5", std::to_string(from), std::to_string(to), stream});
  EXPECT_EQ(span.rfind("match ", 0), 0u) << span;
  const std::string indexed = test_python(kChecker, {"index", bu, db2});
  EXPECT_EQ(indexed.rfind("items ", 0), 0u) << indexed;

  // ENTER on "Backup OK" leaves for the live view.
  post(kMsgEnter);
  EXPECT_TRUE(test_eventually([&] { return ctl("screen s.png").find(" menu 0 ") != std::string::npos; },
                              std::chrono::seconds(60), std::chrono::milliseconds(100)));
}

}  // namespace
