// dvrcore_bdb's backup screen in the whole program, with a DVD writer as the
// only backup device: REC records a little; COPY, the password and ENTER open
// the screen, whose AVI cell sits at the left margin + 552; camera 1 and Check
// put the estimate on the size line with no disc share added (the size the
// screen hands to the backup is the one it showed); then the disc in the
// drive turns out smaller than the recorder was told, growisofs refuses the
// burn, and the screen ends in "Backup Fail" (result 9, the result box up).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "backup_program_fixture.h"
#include "sim_disks.h"
#include "test_key_codes.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char kAdminBdbBackupScreen[] = "7085";  // the factory settings' administrator password
// Controller messages posted as the keys would be.
constexpr int kMsgCopyBdbBackupScreen = 58;
constexpr int kMsgRightBdbBackupScreen = 29, kMsgDownBdbBackupScreen = 31, kMsgEnterBdbBackupScreen = 32;
constexpr unsigned kBackupFail = 9;
constexpr int kAviCellLeft = 552;  // from the left margin, on a 720-wide page
constexpr int kAviRowMid = 304 + 15;
constexpr unsigned kPageFill = 0x142869;

int digit_msg_bdb_backup_screen(char c) { return c == '0' ? 10 : c - '0'; }
bool host_file_bdb_backup_screen(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The number after the last `key` before `limit` in `text` (-1 if none).
long long last_number_before(const std::string& text, const std::string& key, size_t limit) {
  const size_t at = text.rfind(key, limit);
  if (at == std::string::npos) return -1;
  return std::atoll(text.c_str() + at + key.size());
}

// Colours (0xRRGGBB) of a saved screen picture at the offsets asked from the
// left margin, on a line `y` below the top margin; the picture's width first.
std::vector<unsigned> picture_points(const std::string& png, const std::vector<int>& offsets, int y) {
  std::string args;
  for (const int o : offsets) args += std::to_string(o) + " ";
  std::string out;
  if (test_run({"python3", "-c",
                "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
                "w, h = im.size\nlm = (w - 720) // 2 if w > 720 else 0\ntm = 30 if h == 600 else 0\n"
                "y = int(sys.argv[2]) + tm\nprint(w, h)\n"
                "for dx in sys.argv[3].split():\n"
                "  r, g, b = im.getpixel((lm + int(dx), y))\n  print(r << 16 | g << 8 | b)\n",
                png, std::to_string(y), args},
               &out) != 0)
    return {};
  std::vector<unsigned> v;
  for (const std::string& l : test_lines(out)) v.push_back(static_cast<unsigned>(std::strtoul(l.c_str(), nullptr, 10)));
  return v;
}

// Pixels of the popup fill (0xBDBDBD) in a saved screen picture.
long popup_fill_pixels_bdb_backup_screen(const std::string& png) {
  std::string out;
  if (test_run({"python3", "-c",
                "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
                "print(sum(1 for p in im.getdata() if p == (0xBD, 0xBD, 0xBD)))\n",
                png},
               &out) != 0)
    return -1;
  return std::atol(out.c_str());
}

}  // namespace

TEST(DvrcoreBdbBackupScreen, DvdBackupShowsTheSizeWithoutDiscShareAndAFailedBurnFails) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "records and burns: the host builds only";
  if (!host_file_bdb_backup_screen(test_sim_program("dvrcore", "dvrcore_bdb")))
    GTEST_SKIP() << "dvrcore_bdb is not built";
  test_local_zone utc{"UTC0"};
  test_sandbox sb(false);
  std::vector<sim_disk_spec> disks;
  ASSERT_EQ(sim_disks_parse("hda:4G,hdc:dvd", &disks), 0);
  ASSERT_EQ(sim_disks_create(sb.root(), disks), 0);
  const std::string sock = sb.root() + "/sim/control.sock";
  auto ctl = [&](const std::string& line) {
    int s = 0;
    return test_dvrctl(sock, line, &s);
  };
  // Posts a key message, then waits until the controller took it (its key
  // log grew) and a little board time passed, as a hand presses keys.
  test_program run("dvrcore", "dvrcore_bdb");
  auto post = [&](int id) {
    const size_t before = test_lines(test_key_log(sb)).size();
    ASSERT_EQ(ctl("post " + std::to_string(id)).rfind("posted", 0), 0u) << id;
    ASSERT_TRUE(test_eventually([&] { return test_lines(test_key_log(sb)).size() > before; }, std::chrono::seconds(60),
                                std::chrono::milliseconds(50)))
        << "message " << id << " was not taken";
    ASSERT_TRUE(run.board_sleep(0.5));
  };
  const uint32_t start = 1'700'002'800 + 600;  // 2023-11-14 23:10 UTC
  run.set_start_time(start);
  ASSERT_TRUE(run.start(sb.root()));
  ASSERT_TRUE(run.wait_for_output("start notice opened", 180)) << run.output();
  ctl("key " + std::to_string(kKeyEnter));  // the notice after start-up
  ASSERT_TRUE(run.board_sleep(0.6));
  ASSERT_TRUE(run.wait_rec_key_taken()) << run.output();
  ASSERT_EQ(ctl("key " + std::to_string(kKeyRec)).rfind("queued", 0), 0u);
  const std::string stream = sb.host("/mnt/hda3/MPEG_STREAM");
  std::map<int, std::pair<uint32_t, uint32_t>> rec;
  ASSERT_TRUE(test_eventually(
      [&] {
        rec = backup_recorded_times(stream);
        return rec.count(0) && rec[0].second > rec[0].first + 20;
      },
      std::chrono::seconds(600), std::chrono::milliseconds(2000)))
      << run.output();

  // COPY, the password, ENTER: the idle page, its AVI cell at L + 552.
  post(kMsgCopyBdbBackupScreen);
  for (char c : std::string(kAdminBdbBackupScreen)) post(digit_msg_bdb_backup_screen(c));
  post(kMsgEnterBdbBackupScreen);
  ASSERT_TRUE(run.wait_for_output("filesize = ", 60)) << run.output();
  ASSERT_NE(ctl("screen backup.png --osd").find(" menu 1 "), std::string::npos);
  const std::vector<unsigned> px =
      picture_points(sb.host("/sim/screens/backup.png"), {kAviCellLeft - 2, kAviCellLeft + 3}, kAviRowMid);
  ASSERT_EQ(px.size(), 3u);
  EXPECT_EQ(px[1], kPageFill) << "left of the AVI cell";
  EXPECT_NE(px[2], kPageFill) << "inside the AVI cell";

  // Camera 1 (row 2, cell 1), Check (row 7): the size line's estimate.
  const size_t before_check = run.output().size();
  for (int id : {kMsgDownBdbBackupScreen, kMsgRightBdbBackupScreen, kMsgEnterBdbBackupScreen, kMsgDownBdbBackupScreen,
                 kMsgDownBdbBackupScreen, kMsgDownBdbBackupScreen, kMsgDownBdbBackupScreen, kMsgDownBdbBackupScreen,
                 kMsgEnterBdbBackupScreen})
    post(id);
  long long shown = 0;
  ASSERT_TRUE(test_eventually(
      [&] {
        const std::string out = run.output();
        if (out.find("select time start = ", before_check) == std::string::npos) return false;
        shown = last_number_before(out, "filesize = ", std::string::npos);
        return out.rfind("filesize = ") > out.find("select time start = ", before_check) && shown > 0;
      },
      std::chrono::seconds(120), std::chrono::milliseconds(100)))
      << run.output();

  // The disc in the drive has room for 16 blocks only: growisofs refuses.
  const std::string medium = sb.host("/sim/storage/hdc.medium");
  std::stringstream was;
  was << std::ifstream(medium).rdbuf();
  const std::string text = was.str();
  std::string changed;
  for (const std::string& l : test_lines(text))
    changed += (l.rfind("free_blocks=", 0) == 0 ? "free_blocks=16" : l) + "\n";
  ASSERT_NE(changed.find("free_blocks=16"), std::string::npos) << text;
  {
    std::ofstream f(medium, std::ios::trunc);
    f << changed;
    ASSERT_TRUE(f.good());
  }

  // Start (row 8, cell 2).
  for (int id : {kMsgDownBdbBackupScreen, kMsgRightBdbBackupScreen, kMsgEnterBdbBackupScreen}) post(id);
  unsigned result = 0;
  ASSERT_TRUE(test_eventually([&] { return backup_result(ctl("backup-messages"), &result); }, std::chrono::seconds(600),
                              std::chrono::milliseconds(250)))
      << run.output();
  EXPECT_EQ(result, kBackupFail) << run.output();
  const std::string out = run.output();
  // The size handed to the backup is the size the line showed: no share.
  const size_t handed = out.find("FILESIZE : ");
  ASSERT_NE(handed, std::string::npos) << out;
  EXPECT_EQ(std::atoll(out.c_str() + handed + 11), shown) << out;
  EXPECT_EQ(last_number_before(out, "filesize = ", handed), shown) << out;
  const long long status = last_number_before(out, "growisofs ret : ", std::string::npos);
  EXPECT_NE(status, 0) << out;
  EXPECT_NE(status, -1) << "growisofs did not run\n" << out;
  const std::string png = sb.host("/sim/screens/backup_fail.png");
  EXPECT_TRUE(test_eventually(
      [&] {
        ctl("screen backup_fail.png --osd");
        return popup_fill_pixels_bdb_backup_screen(png) > 1000;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(250)))
      << run.output();
  // ENTER on "Backup Fail" leaves for the live view.
  post(kMsgEnterBdbBackupScreen);
  EXPECT_TRUE(test_eventually([&] { return ctl("screen s.png --osd").find(" menu 0 ") != std::string::npos; },
                              std::chrono::seconds(60), std::chrono::milliseconds(100)));
  EXPECT_FALSE(run.ended()) << run.output();
  run.stop();
}
