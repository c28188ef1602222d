// The playback screen as the whole recorder draws it, each screenshot checked
// by live_screen_check.py against the layout tables: cameras 1-4 record
// (camera 2 with audio), a search of the four channels shows four bordered
// tiles with their titles, size marks and camera 2's audio icon, the play
// mark and the recorded time; paused, the pause mark and a time that stands
// still; the camera-2 key shows channel 1 alone with its audio icon selected,
// and MODE puts it beside one, eight, twelve and fifteen live cameras before
// the four tiles come back.  In each of the display's four screen modes, whose
// borders and anchors differ.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "play_program_fixture.h"
#include "sim_display.h"
#include "test_key_codes.h"
#include "test_live_screen.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char kCheckerPlayScreen[] = "tests/dvrcore/osd/live_screen_check.py";

constexpr int kKeyCamera2 = 2;
constexpr int kSearched = 4;  // channels 0-3
constexpr int kAudioChannel = 1;

// What the player holds for one screen (the checker's "play" words).
struct play_words {
  int cls;       // layout class
  int sel_ch;    // the channel shown alone, -1 none
  int audio;     // playback audio on
  int audio_ch;  // the channel heard, -1 none
  int speed;     // the speed mark: 1 playing, 0 paused
};

std::string ints(const int32_t* v, int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

std::string count_list(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(i);
  return s + "]";
}

// Cameras 1-4 record around the clock; camera 2 with its audio.
void record_settings_play_screen(sysconf_record* c) {
  std::memset(c->m_schedule.sched, 0, sizeof c->m_schedule.sched);
  for (int ch = 0; ch < kSearched; ++ch) std::memset(c->m_schedule.sched[ch], 1, sizeof c->m_schedule.sched[ch]);
  c->m_camera.m_camera_config.cams[kAudioChannel].audio = 1;
}

// The resolution code of a picture size: 1 below 704 wide, else 2 below
// 301 lines, else 3.
int resolution_code(int width, int height) { return width < 704 ? 1 : height < 301 ? 2 : 3; }

// A screen mode of the simulated display.
struct screen_mode {
  const char* name;
  const char* desc;  // sim/display.desc
  int width, height, pal;
};

class play_screen : public play_program_test, public ::testing::WithParamInterface<screen_mode> {
 protected:
  void SetUp() override {
    test_sandbox::write_file(sb_.host("/sim/display.desc"), GetParam().desc);
    load_default_sysconf(&conf_);
    record_settings_play_screen(&conf_);
    test_write_settings(sb_.root(), record_settings_play_screen);
  }

  std::string png(const std::string& name) const { return sb_.host("/sim/screens/" + name + ".png"); }

  // The checker's fixture: the settings written, the four recording
  // cameras' record icons unknown (their record marks are the live
  // screen's tests'), no event; the player's words of `w`.
  std::string fixture(const play_words& w) const {
    const monitoring_conf& m = conf_.m_monitoring;
    const screen_mode& sm = GetParam();
    std::string j = "{\"width\":" + std::to_string(sm.width) + ",\"height\":" + std::to_string(sm.height) +
                    ",\"pal\":" + std::to_string(sm.pal) + ",\"monitor_out\":" + std::to_string(m.monitor_out) +
                    ",\"layout\":0,\"page9\":0,\"page4\":0,\"seq_page\":0,\"single_channel\":0,\"audio_single\":0,"
                    "\"audio_split\":0,\"seq_audio\":0,\"alarm\":0,\"motion\":0,\"vloss\":0,\"pip_pos\":0,";
    j += "\"bmp_dir\":\"" + sb_.host("/root/bmp") + "\",\"osg\":{\"date\":" + std::to_string(m.osg_date) +
         ",\"time\":" + std::to_string(m.osg_time) + ",\"title\":" + std::to_string(m.osg_title) +
         ",\"status\":" + std::to_string(m.osg_status) + "},\"cams\":[";
    for (int i = 0; i < 16; ++i) {
      const camera_cam& c = conf_.m_camera.m_camera_config.cams[i];
      j += std::string(i ? "," : "") + "{\"title\":\"" + std::string(c.title, strnlen(c.title, CONF_TITLE_LEN)) +
           "\",\"video\":" + std::to_string(c.video) + ",\"audio\":" + std::to_string(c.audio) +
           ",\"ptz\":" + std::to_string(conf_.m_camera.m_ptz_dev.cams[i].protocol) +
           ",\"rec\":" + (i < kSearched ? "null" : "0") + "}";
    }
    int32_t enc[16];
    for (int i = 0; i < 16; ++i) enc[i] = i < kSearched ? i : -1;
    j += "],\"play\":{\"class\":" + std::to_string(w.cls) + ",\"enc_ch\":" + ints(enc, 16) +
         ",\"sel_ch\":" + std::to_string(w.sel_ch) + ",\"audio\":" + std::to_string(w.audio) +
         ",\"audio_ch\":" + std::to_string(w.audio_ch) + ",\"ch_audio\":" + std::to_string(1 << kAudioChannel) +
         ",\"shown\":" + std::to_string((1 << kSearched) - 1) + ",\"resol\":" + std::to_string(resol_) +
         ",\"cursor_mode\":0,\"cursor_ch\":-1,\"speed\":" + std::to_string(w.speed) +
         ",\"pb_channel\":" + std::to_string(m.pb_channel) +
         ",\"pb_pip_pos\":0,\"pb_live_ch\":0,\"pb_live8\":" + count_list(8) + ",\"pb_live12\":" + count_list(12) +
         ",\"pb_live15\":" + count_list(15) + ",\"backup\":0}}";
    return j;
  }

  // Saves the screen until it passes the checker as `w` (the black screen,
  // the decoder windows and the record icons take their time); the
  // checker's last answer.
  std::string check(const play_words& w, const std::string& name) {
    const std::string fx = sb_.root() + "/" + name + ".json";
    std::ofstream(fx) << fixture(w);
    std::string got;
    test_guard limit{std::chrono::seconds(30)};
    while (!limit.expired()) {
      const std::vector<std::string> lines = test_lines(test_python(kCheckerPlayScreen, {screen(name), fx}));
      got = lines.empty() ? "no answer" : lines[0];
      for (size_t i = 1; i < lines.size() && i < 4; ++i) got += "\n" + lines[i];
      if (got.rfind("ok", 0) == 0) return "ok";
      sleep_ms(300);
    }
    return got;
  }
  // The checker's first line for the screen saved last under `name`, as
  // `w`.
  std::string check_once(const play_words& w, const std::string& name) {
    const std::string fx = sb_.root() + "/" + name + "-other.json";
    std::ofstream(fx) << fixture(w);
    const std::vector<std::string> lines = test_lines(test_python(kCheckerPlayScreen, {png(name), fx}));
    return lines.empty() ? "no answer" : lines[0];
  }

  sysconf_record conf_;
  int resol_ = 0;
};

}  // namespace

TEST_P(play_screen, FourTilesThenChannelTwoAloneAndBesideLiveCameras) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("ffprobe");
  if (test_emulated()) GTEST_SKIP() << "records and plays in real time: the host builds only";
  if (!sim_png_available()) GTEST_SKIP() << "this build writes no PNG";
#if DVR_TEST_ASAN || DVR_TEST_TSAN
  // The modes differ in their tables' rows, not in the code that reads
  // them: the sanitizer builds check the one mode the normal tree leaves
  // them (test.sh runs the other three there; each takes minutes).
  if (std::string(GetParam().name) != "pal720x576") GTEST_SKIP() << "one screen mode in the sanitizer builds";
#endif
  ASSERT_TRUE(start(test_local_time(2024, 3, 13, 10, 20, 0)));
  ASSERT_TRUE(encoders_on(0x000F));
  // The cameras record on while their recording plays half a minute behind
  // them: the playback never reaches the end of what was recorded (where
  // the player pauses), however long the screens below take to check.
  const time_t from = static_cast<time_t>(board_now()) + 2;
  record_until(from + 30);

  // The search; the size mark follows the size of the pictures played,
  // as ffprobe reads it from what the decoder took of camera 2.
  EXPECT_EQ(ctl("decoded capture on"), "capture " + sb_.root() + "/sim/decoded\n");
  EXPECT_EQ(ctl("search " + std::to_string(from) + " 0 1 2 3"), "posted 77\n");
  const std::string es = sb_.root() + "/sim/decoded/ch01.m4v";
  int width = 0, height = 0;
  ASSERT_TRUE(test_eventually(
      [&] {
        std::string out;
        if (::access(es.c_str(), R_OK) != 0) return false;
        test_run({"ffprobe", "-v", "error", "-f", "m4v", "-select_streams", "v:0", "-show_entries",
                  "stream=width,height", "-of", "csv=p=0", es},
                 &out);
        return std::sscanf(out.c_str(), "%d,%d", &width, &height) == 2 && width > 0;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(500)))
      << rec_.output();
  ctl("decoded capture off");
  resol_ = resolution_code(width, height);

  const play_words quad{0, -1, 0, -1, 1};
  EXPECT_EQ(check(quad, "quad"), "ok") << rec_.output();
  // The monitor: each decoder window shows its camera's recorded pictures;
  // the checker sees two windows' pictures swapped.
  const screen_mode& sm = GetParam();
  const std::string monitor =
      test_monitor_check(sb_.root() + "/sim/control.sock", sb_.root(), "quad-monitor", "play4", {0, 1, 2, 3}, sm.pal);
  EXPECT_EQ(test_lines(monitor).at(0), "ok") << monitor;
  const int frame_h = sm.pal ? 576 : 480;
  auto screen_rect = [&](int x, int y) {
    return std::to_string(x * sm.width / 720) + "," + std::to_string(y * sm.height / frame_h) + "," +
           std::to_string(352 * sm.width / 720) + "," + std::to_string((frame_h / 2) * sm.height / frame_h);
  };
  const std::string swapped = png("quad-swapped");
  ASSERT_TRUE(test_monitor_swap(png("quad-monitor"), swapped, screen_rect(0, 0), screen_rect(352, 0)));
  const std::string verdict =
      test_monitor_verdict(swapped, png("quad-monitor-osd"), sb_.root(), "play4", {0, 1, 2, 3}, sm.pal);
  EXPECT_NE(verdict.find("tile 0: camera 2's picture"), std::string::npos) << verdict;
  EXPECT_NE(verdict.find("tile 1: camera 1's picture"), std::string::npos) << verdict;

  // PLAY pauses: the pause mark, and the recorded time stands still.
  key(kKeyPlay);
  EXPECT_EQ(check({0, -1, 0, -1, 0}, "paused"), "ok");
  // The pictures in flight at the pause may still move the time on once;
  // then two shots 2.2 s apart are the same.
  std::vector<std::string> diff;
  std::string before = png("paused");
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(board_sleep(2.2)) << rec_.output();
    const std::string after = screen("paused" + std::to_string(i + 2));
    diff = test_lines(test_python(kCheckerPlayScreen, {"--diff", before, after}));
    if (diff == std::vector<std::string>{"same"}) break;
    before = after;
  }
  EXPECT_EQ(diff, std::vector<std::string>{"same"}) << "the recorded time runs on while paused";
  key(kKeyPlay);
  EXPECT_EQ(check(quad, "playing"), "ok");

  // The camera-2 key: channel 1 alone, heard, its audio icon selected.
  key(kKeyCamera2);
  EXPECT_EQ(check({3, kAudioChannel, 1, kAudioChannel, 1}, "class3"), "ok");
  EXPECT_NE(check_once({3, kAudioChannel, 0, kAudioChannel, 1}, "class3"), "ok") << "the plain audio icon";
  // On the monitor its window covers the whole frame (and the windows of
  // the four tiles).
  const std::string alone = test_monitor_check(sb_.root() + "/sim/control.sock", sb_.root(), "class3-monitor", "play1",
                                               {kAudioChannel}, sm.pal);
  EXPECT_EQ(test_lines(alone).at(0), "ok") << alone;
  // MODE: beside one live camera, then in one tile of nine, of sixteen
  // (the centre) and of sixteen (the last), then the four tiles again.
  for (int cls : {4, 6, 7, 8}) {
    key(kKeyMode);
    EXPECT_EQ(check({cls, kAudioChannel, 1, kAudioChannel, 1}, "class" + std::to_string(cls)), "ok") << "class " << cls;
  }
  key(kKeyMode);
  EXPECT_EQ(check(quad, "quad2"), "ok");
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

INSTANTIATE_TEST_SUITE_P(ScreenModes, play_screen,
                         ::testing::Values(screen_mode{"ntsc720x480", "mode=720x480\n", 720, 480, 0},
                                           screen_mode{"ntsc640x480", "mode=640x480\nstandard=ntsc\n", 640, 480, 0},
                                           screen_mode{"pal720x576", "mode=720x576\nstandard=pal\n", 720, 576, 1},
                                           screen_mode{"pal800x600", "mode=800x600\nstandard=pal\n", 800, 600, 1}),
                         [](const ::testing::TestParamInfo<screen_mode>& i) { return std::string(i.param.name); });
