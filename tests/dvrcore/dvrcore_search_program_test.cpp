// A search plays what the whole recorder wrote: cameras 1-4 record on two
// small disks until the writer has moved to the second disk, the hour has
// changed and both disks are full; a search for 10:59:30 then plays the four
// cameras on the screen, at normal speed across the disk change and through
// 11:00, as the simulated decoder's log shows; the decoder's capture of
// camera 2 decodes with ffmpeg, picture for picture.  The camera-2 key then
// plays that camera alone, MODE keeps it alone beside live cameras and at
// last returns to the four tiles.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysconf_file.h"
#include "mid_util_first_hdd.h"
#include "play_program_fixture.h"
#include "sim_disks.h"
#include "sim_display.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// Two small recording disks; cameras 1-4 record all day at the highest rate
// and the writer stops when the disks are full.
class DvrcoreSearch : public play_program_test {
 protected:
  DvrcoreSearch() : play_program_test(false) {}
  void SetUp() override {
    std::vector<sim_disk_spec> d;
    ASSERT_EQ(sim_disks_parse("hda:hddsize=16M,hdb:hddsize=32M", &d), 0);
    ASSERT_EQ(sim_disks_create(sb_.root(), d), 0);
    first_hdd_init();
    load_default_sysconf(getconf_ptr());
    sysconf_record* c = getconf_ptr();
    c->m_system.m_disk_mode.disk_end_mode = 0;
    std::memset(c->m_schedule.sched, 0, sizeof c->m_schedule.sched);
    for (int ch = 0; ch < 4; ++ch) std::memset(c->m_schedule.sched[ch], 1, sizeof c->m_schedule.sched[ch]);
    c->m_record.m_record_video.rec_size = 0;
    for (int ch = 0; ch < CONF_CAMS; ++ch) {
      c->m_record.m_record_mode.cams[ch].quality = 0;
      c->m_record.m_record_mode.cams[ch].rate = 0;
    }
    ASSERT_EQ(save_sysconf(), 0);
  }
};

const char kCheckerSearch[] = "tests/dvrcore/osd/live_screen_check.py";

}  // namespace

TEST_F(DvrcoreSearch, FourCamerasPlayAcrossTheDiskChangeAndTheHourThenOneAlone) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("ffprobe");
  if (test_emulated()) GTEST_SKIP() << "records and plays four cameras in real time: the host builds only";
  // Four cameras at the highest rate fill a 16 MiB disk in about half a
  // minute: recording from about 10:59:15, the writer moves to the second
  // disk (32 MiB) before 11:00 and stops, both disks full, near 11:01.
  const time_t searched = test_local_time(2024, 3, 13, 10, 59, 30);
  const time_t hour = test_local_time(2024, 3, 13, 11, 0, 0);
  ASSERT_TRUE(start(test_local_time(2024, 3, 13, 10, 59, 0)));
  ASSERT_TRUE(rec_.wait_for_output("Next stream file : /mnt/hdb3/MPEG_STREAM,(ret:0)", 600)) << rec_.output();
  ASSERT_TRUE(rec_.wait_for_output("Next stream file : /mnt/hda3/MPEG_STREAM,(ret:-1)", 600)) << rec_.output();
  ASSERT_GE(board_now(), static_cast<double>(hour) + 10) << "the recording did not reach past 11:00\n" << rec_.output();
  const bool pngs = sim_png_available();
  const std::string live = pngs ? screen("live") : "";

  // The search: four cameras from 10:59:30, at normal speed through the
  // disk change and 11:00.
  ctl("decoded clear");
  EXPECT_EQ(ctl("decoded capture on"), "capture " + sb_.root() + "/sim/decoded\n");
  EXPECT_EQ(ctl("search " + std::to_string(searched) + " 0 1 2 3"), "posted 77\n");
  const std::vector<decoded_piece> normal = collect(
      [&](const std::vector<decoded_piece>& all) {
        std::map<int, unsigned> last;
        for (const decoded_piece& p : decoded_iframes(all)) last[p.ch] = std::max(last[p.ch], p.tc);
        if (last.size() < 4) return false;
        for (const auto& l : last)
          if (l.second < hour + 5) return false;
        return true;
      },
      120);
  std::map<int, std::vector<unsigned>> times;
  for (const decoded_piece& p : decoded_iframes(normal)) times[p.ch].push_back(p.tc);
  ASSERT_EQ(times.size(), 4u) << rec_.output();
  for (const auto& t : times) {
    SCOPED_TRACE("channel " + std::to_string(t.first));
    EXPECT_GE(t.second.front(), searched - 1);
    EXPECT_LE(t.second.front(), searched + 5);
    EXPECT_TRUE(std::is_sorted(t.second.begin(), t.second.end())) << "I-frame times rise";
    EXPECT_GE(t.second.back(), hour + 5) << "on through the second disk and 11:00";
  }
  for (const decoded_piece& p : normal) {
    if (p.ch < 0) continue;  // no packet header where one was due: no channel
    EXPECT_TRUE(p.ch >= 0 && p.ch < 4) << "channel " << p.ch << " was not searched";
    EXPECT_EQ(p.trick, normal.front().trick) << "normal play throughout";
  }
  EXPECT_NE(rec_.output().find("next hdd  is /mnt/hdb3/MPEG_STREAM"), std::string::npos) << "the reader went on to "
                                                                                            "the second disk";
  // The decoder's log is read on at once after the picture is saved: it
  // keeps only the latest pieces, and the playback runs on meanwhile.  The
  // picture is compared once the count below is done.
  std::vector<decoded_piece> played = normal;
  const std::string play_png = pngs ? screen("play") : "";
  for (const decoded_piece& p : take()) played.push_back(p);

  // PLAY pauses; the capture of camera 2 so far decodes without an error,
  // every picture the decoder took; PLAY plays on.  The capture ends once
  // the paused decoder has gone quiet: a picture taken after it would be
  // logged but not captured.
  ctl("key 29");
  for (const decoded_piece& p : settle()) played.push_back(p);
  ctl("decoded capture off");
  for (const decoded_piece& p : decoded_pieces(ctl("decoded clear"))) played.push_back(p);
  size_t taken = 0;
  for (const decoded_piece& p : played) taken += p.first && p.ch == 1 && p.kind != 'A';
  EXPECT_GT(taken, 100u);
  {
    const std::string es = sb_.root() + "/sim/decoded/ch01.m4v";
    std::string out;
    EXPECT_EQ(test_run({"ffmpeg", "-v", "error", "-xerror", "-f", "m4v", "-i", es, "-f", "null", "-"}, &out), 0) << out;
    out.clear();
    EXPECT_EQ(test_run({"ffprobe", "-v", "error", "-f", "m4v", "-count_frames", "-select_streams", "v:0",
                        "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", es},
                       &out),
              0)
        << out;
    EXPECT_EQ(dropped_, 0u) << "the decoder's log dropped entries: pictures went uncounted";
    EXPECT_EQ(out, std::to_string(taken) + "\n") << breaks_;
  }
  if (pngs) {
    const std::string box = test_python(kCheckerSearch, {"--diff", live, play_png});
    EXPECT_NE(box.rfind("same", 0), 0u) << "the playback screen differs from the live one";
  }
  ctl("key 29");
  // A channel key is refused while a split is paused: wait until it plays.
  ASSERT_TRUE(playing()) << rec_.output();

  // The camera-2 key shows channel 1 alone; MODE steps it beside live
  // cameras (one, eight, fifteen and fifteen of them), still the one
  // channel, then back to the four tiles.
  auto only = [&](const std::string& what) {
    EXPECT_TRUE(board_sleep(1.5)) << rec_.output();
    ctl("decoded clear");
    EXPECT_TRUE(board_sleep(2)) << rec_.output();
    std::map<int, int> seen;
    for (const decoded_piece& p : decoded_pieces(ctl("decoded clear")))
      if (p.first && p.kind != 'A') ++seen[p.ch];
    std::string chs;
    for (const auto& c : seen) chs += " ch" + std::to_string(c.first) + "x" + std::to_string(c.second);
    SCOPED_TRACE(what + ":" + chs);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_GT(seen[1], 0);
  };
  ctl("key 2");
  only("camera-2 key");
  for (int i = 0; i < 4; ++i) {
    ctl("key 17");
    only("MODE " + std::to_string(i + 1));
  }
  ctl("key 17");
  const std::vector<decoded_piece> back = collect(
      [](const std::vector<decoded_piece>& all) {
        std::map<int, int> seen;
        for (const decoded_piece& p : decoded_iframes(all)) ++seen[p.ch];
        return seen.size() == 4;
      },
      10);
  std::map<int, int> seen;
  for (const decoded_piece& p : decoded_iframes(back)) ++seen[p.ch];
  EXPECT_EQ(seen.size(), 4u) << "the four tiles again";
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}
