// The backup-data search in the whole recorder, as an operator at the front
// panel (720 x 480): a USB stick holds a native backup of cameras 1 and 3
// (written by the test's own backup writer, test_backup_medium.h).  From the
// live view SEARCH asks for a password and opens the search menu; "Backup"
// lists the devices, the stick is chosen, the backup-data search lists its
// file; ticking it shows the info box (four white lines on the box), and
// Start makes the decoder take channels 0 and 2 alone, from the file's
// first second.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "play_program_fixture.h"
#include "sim_disks.h"
#include "sim_display.h"
#include "test_backup_medium.h"
#include "test_key_codes.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

constexpr int kAdminFactory[] = {7, 10, 8, 5};  // "7085": the digits 1-9 and 0 are codes 1-10
constexpr uint64_t kMiBSearchBackup = 1 << 20;
const std::string kTwinSearchBackup = "/sim/storage/sdb1.files";  // the stick's partition while not mounted
const std::string kNameSearchBackup = "20240313/BK0001";
constexpr int kGroupsSearchBackup = 3;  // of 13 pictures a camera
constexpr int kRateSearchBackup = 10;   // pictures a second of each camera

// White ink in each of the info box's four 20-line bands (the box at
// x0 = 72, y = 290, 576 wide on a 720 x 480 screen), python PIL reading
// the saved picture.
const char* const kInfoCheck =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1]).convert('RGB')\n"
    "px = im.load()\n"
    "out = []\n"
    "for k in range(4):\n"
    "    n = sum(1 for y in range(290 + 20 * k, 310 + 20 * k) for x in range(72, 648)\n"
    "            if px[x, y] == (255, 255, 255))\n"
    "    out.append(str(n))\n"
    "box = px[73, 291] == (0x14, 0x28, 0x69)\n"
    "print(' '.join(out), 'box' if box else 'nobox')\n";

class DvrcoreSearchBackup : public play_program_test {
 protected:
  void SetUp() override {
    DVR_REQUIRE_HOST_TOOL("python3");
    if (test_emulated()) GTEST_SKIP() << "plays a backup in real time: the host builds only";
    test_write_record_schedule(sb_.root(), 0);  // nothing records: the decoder plays only the backup
    sim_disk_spec stick;
    stick.node = "sdb";
    stick.bytes = 64 * kMiBSearchBackup;
    stick.fs = "fat32";
    ASSERT_EQ(sim_disk_add(stick), 0);
    t0_ = static_cast<uint32_t>(test_local_time(2024, 3, 13, 9, 0, 0));
    backup_ = bkfx::make_backup({0, 2}, kGroupsSearchBackup, t0_, kRateSearchBackup);
    ASSERT_FALSE(backup_.pictures.empty()) << "no clips of the simulated codec";
    bkfx::write_backup(backup_, kTwinSearchBackup + "/" + kNameSearchBackup);
  }

  uint32_t t0_ = 0;
  bkfx::backup_file backup_;
};

TEST_F(DvrcoreSearchBackup, TheTickedFilePlaysItsCamerasFromItsStart) {
  ASSERT_TRUE(start(t0_ + 86400));
  // Live view: SEARCH, Admin's factory password, the search menu; UP wraps
  // to "Backup", whose ENTER lists the devices: the stick alone.
  press(kKeySearch);
  ASSERT_TRUE(wait_menu(1)) << rec_.output();
  for (int code : kAdminFactory) press(code);
  press(kKeyEnter);
  press(kKeyUp);
  press(kKeyEnter);
  // Tick the stick, DOWN to " All", RIGHT to "OK", ENTER.
  press(kKeyEnter);
  press(kKeyDown);
  press(kKeyRight);
  press(kKeyEnter);
  // The backup-data search lists the one file, focused: ENTER ticks it.
  press(kKeyEnter);

  if (sim_png_available()) {
    std::string report;
    bool ok = false;
    for (int i = 0; i < 40 && !ok; ++i) {
      const std::string png = screen("search_backup_info");
      test_run({"python3", "-c", kInfoCheck, png}, &report);
      int n[4] = {};
      char box[8] = {};
      ok = std::sscanf(report.c_str(), "%d %d %d %d %7s", &n[0], &n[1], &n[2], &n[3], box) == 5 && n[0] > 20 &&
           n[1] > 20 && n[2] > 20 && n[3] > 20 && std::string(box) == "box";
      if (!ok) sleep_ms(250);
    }
    EXPECT_TRUE(ok) << report;
  }

  // DOWN: past the only file to the field, DOWN: "Prev", RIGHT twice:
  // "Start" (a file is ticked), ENTER.
  press(kKeyDown);
  press(kKeyDown);
  press(kKeyRight);
  press(kKeyRight);
  take();
  press(kKeyEnter);
  ASSERT_TRUE(wait_menu(0)) << rec_.output();

  const std::vector<decoded_piece> got = collect(
      [](const std::vector<decoded_piece>& all) {
        std::map<int, int> per;
        for (const decoded_piece& p : decoded_video_only(all)) ++per[p.ch];
        return per[0] >= 4 && per[2] >= 4;
      },
      60);
  const std::vector<decoded_piece> video = decoded_video_only(got);
  ASSERT_FALSE(video.empty()) << rec_.output();
  // Playback begins at the I-picture the file's index gives for its start
  // (the file's first second), and both cameras show from that second on.
  EXPECT_EQ(video.front().kind, 'I') << seen_;
  EXPECT_EQ(video.front().tc, t0_) << seen_;
  std::map<int, decoded_piece> first;
  for (const decoded_piece& p : video) {
    EXPECT_TRUE(p.ch == 0 || p.ch == 2) << "channel " << p.ch << "\n" << seen_;
    first.emplace(p.ch, p);
  }
  for (int ch : {0, 2}) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    ASSERT_EQ(first.count(ch), 1u) << seen_ << rec_.output();
    EXPECT_EQ(first[ch].tc, t0_) << seen_;  // the file's start
  }
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

}  // namespace
