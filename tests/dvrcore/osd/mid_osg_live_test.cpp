// The live OSD drawn on the simulated chip: every live layout in the four
// screen modes checked by an independent model of the layout tables
// (live_screen_check.py), the playback tile and speed marks, and the live OSD
// thread's clock, blink and cursor time-outs on the fake clock.
#include "mid_osg_live.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_live_clock_testing.h"
#include "mid_osg_tvia.h"
#include "osd_fixture.h"
#include "plat_clock.h"
#include "sim_display.h"
#include "test_screen.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// Relative path to the Python checker, which models the layout tables independently of the C++
// code.
const char kChecker[] = "tests/dvrcore/osd/live_screen_check.py";

// One camera's settings; setup copies video, audio and ptz into the configuration and rec straight
// into the record-state status.
struct cam_fixture {
  const char* title;
  int video, audio, ptz, rec;
};

// Titles of 8, 13 and 16 characters, a camera off, one in video loss, one
// Covert2 (with an alarm it must not show), one Covert1, record states 1 to
// 3 with the three size marks, a PTZ camera, audio on.
const cam_fixture kCams[16] = {{"Entrance", 1, 1, 0, 0x001},
                               {"Parking lot A", 1, 0, 0, 0x102},
                               {"Warehouse door 7", 1, 1, 1, 0x203},
                               {"Office", 0, 1, 0, 0x001},
                               {"Loading bay", 1, 1, 0, 0x001},
                               {"Vault", 3, 1, 0, 0x001},
                               {"Lobby camera 2", 2, 1, 0, 0x004},
                               {"Back yard", 1, 0, 0, 0},
                               {"Stairs", 1, 0, 1, 0x101},
                               {"CAM10", 1, 0, 0, 0},
                               {"Garden", 1, 1, 0, 0x002},
                               {"Roof", 1, 0, 0, 0x001},
                               {"Server room 12", 1, 0, 0, 0},
                               {"Hall", 1, 0, 0, 0x003},
                               {"Kitchen", 1, 0, 0, 0},
                               {"Exit east gate", 1, 1, 0, 0x001}};

struct live_fixture {
  int width, height, pal, monitor_out;
  int layout = 1;
  int single_channel = 2;
  int seq_audio = 0;
  int alarm = (1 << 5) | (1 << 1) | (1 << 13);
  int motion = (1 << 7) | (1 << 4) | (1 << 1);
  int vloss = 1 << 4;
};

// Writes n values as a JSON array; with n = 0 the result is "[]".
std::string json_ints(const int32_t* v, int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

class live_test : public osd_test {
 protected:
  // Resets the live OSD state so that no counters or blink state carry over into the next test.
  void TearDown() override { live_osd_reset(); }

  // The screen, the configuration and the status of the fixture.
  void setup(const live_fixture& f) {
    // Defaults are loaded after start and then partly overwritten, so only the fields set here
    // differ from the default configuration.
    start(f.width, f.height, f.pal, f.monitor_out);
    load_default_sysconf(getconf_ptr());
    setstat_video_std(f.pal);
    sysconf_record* c = getconf_ptr();
    c->m_monitoring.monitor_out = f.monitor_out;
    c->m_monitoring.osg_date = c->m_monitoring.osg_time = c->m_monitoring.osg_title = c->m_monitoring.osg_status = 1;
    c->m_monitoring.multi_channel = 0;
    c->m_system.rec_lock = 0;
    for (int i = 0; i < 16; ++i) {
      camera_cam& k = c->m_camera.m_camera_config.cams[i];
      std::memset(k.title, 0, sizeof k.title);
      // The copy is limited to the field size, and the memset supplies any terminator. A title
      // that fills the field, like the 16-character one, is left unterminated on purpose.
      std::memcpy(k.title, kCams[i].title, std::min<size_t>(std::strlen(kCams[i].title), sizeof k.title));
      k.video = kCams[i].video;
      k.audio = kCams[i].audio;
      c->m_camera.m_ptz_dev.cams[i].protocol = kCams[i].ptz;
      getstat_rec_state_ptr()[i] = kCams[i].rec;
    }
    live_order_conf& o = c->m_live_order;
    for (int p = 0; p < 2; ++p)
      for (int t = 0; t < 9; ++t) o.fold9[p][t] = (p * 9 + t) % 16;
    o.fold9[0][8] = TILE_EMPTY;  // an empty nine-split entry
    for (int p = 0; p < 4; ++p)
      for (int t = 0; t < 4; ++t) o.fold4[p][t] = p * 4 + t;
    o.fold4[1][2] = TILE_EMPTY;
    const int32_t six[6] = {3, 4, 5, 200, 6, 7};  // 200: outside the channels, an empty tile
    std::memcpy(o.fold6, six, sizeof six);
    for (int t = 0; t < 7; ++t) o.fold7[t] = t + 8;
    for (int t = 0; t < 8; ++t) o.fold8[t] = 15 - t;
    o.fold2[0] = 0, o.fold2[1] = 2;
    sysstat* st = getstat_ptr();
    st->op_mode = OP_MODE_LIVE;
    st->mux_mode = f.layout;
    st->single_channel = f.single_channel;
    st->audio_single = 0;
    st->audio_split = 2;
    st->seq_audio = f.seq_audio;
    st->alarm_mask = f.alarm;
    st->motion_mask = f.motion;
    st->vloss_mask = f.vloss;
    st->page9 = 0, st->page4 = 1, st->seq_page = 0;
    st->two_tile_pos = 3, st->pb_two_tile_pos = 0;
    st->no_hdd = 0, st->hdd_full = 0, st->fan_ok = 1, st->freeze = 0, st->popup_busy = 0;
    st->hdd_problem = 0, st->pb_backup_media = 0, st->cursor_mode = 0, st->pb_enter = 0;
    // The bitmaps are loaded last, after the configuration and status are in place.
    load_live_bitmaps();
  }

  std::string fixture_json(const live_fixture& f) {
    const sysconf_record* c = getconf_ptr();
    const live_order_conf& o = c->m_live_order;
    std::string j = "{";
    auto num = [&](const char* k, long v) { j += "\"" + std::string(k) + "\":" + std::to_string(v) + ","; };
    num("width", f.width), num("height", f.height), num("pal", f.pal), num("monitor_out", f.monitor_out);
    num("layout", f.layout), num("page9", 0), num("page4", 1), num("seq_page", 0);
    num("single_channel", f.single_channel), num("audio_single", 0), num("audio_split", 2);
    num("seq_audio", f.seq_audio), num("alarm", f.alarm), num("motion", f.motion), num("vloss", f.vloss);
    num("pip_pos", 3), num("clock", 1);
    // The checker reads the same bitmap files through the sandbox's host path.
    j += "\"bmp_dir\":\"" + sb_.host("/root/bmp") + "\",";
    j += "\"osg\":{\"date\":1,\"time\":1,\"title\":1,\"status\":1},\"cams\":[";
    for (int i = 0; i < 16; ++i)
      j += std::string(i ? "," : "") + "{\"title\":\"" + kCams[i].title +
           "\",\"video\":" + std::to_string(kCams[i].video) + ",\"audio\":" + std::to_string(kCams[i].audio) +
           ",\"ptz\":" + std::to_string(kCams[i].ptz) + ",\"rec\":" + std::to_string(kCams[i].rec) + "}";
    j += "],\"orders\":{\"fold9\":[" + json_ints(o.fold9[0], 9) + "," + json_ints(o.fold9[1], 9) + "],\"fold4\":[";
    for (int p = 0; p < 4; ++p) j += (p ? "," : "") + json_ints(o.fold4[p], 4);
    j += "],\"fold6\":" + json_ints(o.fold6, 6) + ",\"fold7\":" + json_ints(o.fold7, 7) +
         ",\"fold8\":" + json_ints(o.fold8, 8) + ",\"fold2\":" + json_ints(o.fold2, 2) + "}}";
    return j;
  }

  // Draws the layout and runs the checker; its lines ("ok" and the title
  // widths, or the faults).
  std::vector<std::string> draw_and_check(const live_fixture& f) {
    setup(f);
    draw_live_layout(f.layout, 0);
    // The counter gives every call in the process its own PNG and JSON names, so earlier files are
    // not overwritten.
    static int n = 0;
    const std::string png = png_path("live" + std::to_string(++n) + ".png");
    const std::string fx = png_path("live" + std::to_string(n) + ".json");
    std::ofstream(fx) << fixture_json(f);
    std::string answer;
    const auto a = test_screen_probe(png, {"size"}, 0, &answer);
    // The size probe confirms the screenshot exists; otherwise a single line is returned that is
    // not "ok", so the calling test fails with the probe's answer.
    if (a.empty()) return {"no screenshot: " + answer};
    return test_lines(test_python(kChecker, {png, fx}));
  }
};

struct screen_mode {
  int w, h, pal;
};
const screen_mode kModesOsgLive[] = {{640, 480, 0}, {720, 480, 0}, {720, 576, 1}, {800, 600, 1}};

// The checker reads PNG files, which the board build does not write.
#define REQUIRE_CHECKER()                                                 \
  do {                                                                    \
    DVR_REQUIRE_HOST_TOOL("python3");                                     \
    if (!sim_png_available()) GTEST_SKIP() << "this build writes no PNG"; \
  } while (0)

TEST_F(live_test, EveryLiveLayoutInEveryScreenModeMatchesTheTables) {
  REQUIRE_CHECKER();
  // Filled from the checker's "title tile width" lines, keyed as "WxH layout tile".
  std::map<std::string, std::string> widths;  // "mode layout tile" -> width
  for (const screen_mode& m : kModesOsgLive)
    for (int layout = 0; layout <= 8; ++layout) {
      live_fixture f{m.w, m.h, m.pal, 0};
      f.layout = layout;
      if (layout == 8) f.single_channel = -1;  // no camera in the sequence
      const auto lines = draw_and_check(f);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0], "ok") << m.w << "x" << m.h << " layout " << layout << ": " << lines[0]
                                << (lines.size() > 1 ? "\n" + lines[1] : "");
      for (size_t i = 1; i < lines.size(); ++i) {
        char tile[16];
        int t = 0, w = 0;
        if (std::sscanf(lines[i].c_str(), "title %d %d", &t, &w) == 2) {
          std::snprintf(tile, sizeof tile, "%d %d", layout, t);
          widths[std::to_string(m.w) + "x" + std::to_string(m.h) + " " + tile] = std::to_string(w);
        }
      }
    }
  // Short titles: "Parking lot A" (13) is cut in the sixteen-split (tile 1)
  // and whole in the nine-split (tile 1); "Entrance" (8) is never cut;
  // "Warehouse door 7" (16, no ending 0) is cut too.
  for (const screen_mode& m : kModesOsgLive) {
    const std::string s = std::to_string(m.w) + "x" + std::to_string(m.h) + " ";
    // Both the sixteen-split (layout 1) and the nine-split (layout 2) widths must have been
    // reported before they can be compared.
    ASSERT_TRUE(widths.count(s + "1 1") && widths.count(s + "2 1")) << s;
    EXPECT_LT(std::stoi(widths[s + "1 1"]), std::stoi(widths[s + "2 1"])) << s;
    EXPECT_EQ(widths[s + "1 0"], widths[s + "2 0"]) << s;
    EXPECT_LT(std::stoi(widths[s + "1 2"]), std::stoi(widths[s + "2 2"])) << s;
  }
}

TEST_F(live_test, VgaOutputAndSequenceAudioStillMatch) {
  REQUIRE_CHECKER();
  // Monitor output 1: the same sixteen-split drawn for the VGA output.
  live_fixture f{720, 480, 0, 1};
  f.layout = 1;
  EXPECT_EQ(draw_and_check(f).at(0), "ok");
  f.layout = 8;
  f.single_channel = 0;
  f.seq_audio = 1;
  EXPECT_EQ(draw_and_check(f).at(0), "ok");
}

// Pixels of a cached bitmap as drawn at (x, y) against the cache area.
bool cached_at(const sim_display& chip, int number, int x, int y) {
  std::vector<uint8_t> osd, cache;
  chip.snapshot_rgb(OSG_AREA_OSD, &osd);
  chip.snapshot_rgb(OSG_AREA_BITMAPS, &cache);
  const bmp_rect& r = bmp_cache_rect[number];
  const int w = osg_screen_width();
  if (r.width <= 0) return false;
  for (int j = 0; j < r.height; ++j)
    if (std::memcmp(&osd[(size_t(y + j) * w + x) * 3], &cache[(size_t(r.y + j) * w + r.x) * 3], size_t(r.width) * 3))
      return false;
  return true;
}

TEST_F(live_test, PlaySpeedMarksAndTexts) {
  struct c {
    int speed, mark;
    const char* text;
  };
  // Rewind speeds use mark 67 and forward speeds above 1 use mark 68, each with an "xN" text; -1,
  // 0 and 1 have their own marks and no text.
  const c cases[] = {{-64, 67, "x64"}, {-8, 67, "x8"}, {-2, 67, "x2"},  {-1, 66, nullptr}, {0, 69, nullptr},
                     {1, 70, nullptr}, {2, 68, "x2"},  {16, 68, "x16"}, {64, 68, "x64"}};
  for (const screen_mode& m : {kModesOsgLive[0], kModesOsgLive[3]}) {  // the two placements
    setup(live_fixture{m.w, m.h, m.pal, 0});
    setstat_op_mode(OP_MODE_PLAYBACK);
    // The 640 screen places the mark at (520, 20); the other screens place it at twice the left
    // margin plus 550, row 25.
    const int x = m.w == 640 ? 520 : 2 * osg_left_margin() + 550, y = m.w == 640 ? 20 : 25;
    for (const c& k : cases) {
      osg_clear_screen();
      draw_play_speed(k.speed);
      EXPECT_TRUE(cached_at(*chip_, k.mark, x, y)) << m.w << " speed " << k.speed;
      // The first count is taken where the speed text sits, 34 pixels right of and 6 below the
      // mark.
      const auto a = probe({"count " + std::to_string(x + 34) + " " + std::to_string(y + 6) + " 62 32 c0c0c0",
                            "count 0 0 " + std::to_string(m.w) + " " + std::to_string(m.h) + " eeeeee"});
      ASSERT_EQ(a.size(), 2u);
      if (k.text)
        EXPECT_GT(std::stoi(a[0]), 10) << k.speed;
      else
        EXPECT_EQ(a[0], "0") << k.speed;
    }
    // Outside playback and for speeds not in the table nothing is drawn.
    osg_clear_screen();
    // Speed 3 has no table entry, and in live mode even speed 2 draws nothing, so the whole screen
    // stays clear.
    draw_play_speed(3);
    setstat_op_mode(OP_MODE_LIVE);
    draw_play_speed(2);
    const auto a = probe({"count 0 0 " + std::to_string(m.w) + " " + std::to_string(m.h) + " eeeeee"});
    EXPECT_EQ(a.at(0), std::to_string(m.w * m.h));
  }
}

TEST_F(live_test, PlaybackTileShowsSizeMarkAudioAndTitleWhateverTheTitleSwitch) {
  setup(live_fixture{720, 480, 0, 0});
  getconf_monitoring_ptr()->osg_title = 0;
  setstat_op_mode(OP_MODE_PLAYBACK);
  osg_clear_screen();
  // Mark 93 is expected at the tile anchor. The title is checked although osg_title was set to 0
  // above, and the top 60 rows must stay untouched.
  draw_play_tile_osd(12, 4, 1, 2, 0, 1, 2, 0);  // nine-split playback, tile 4: anchor (262, 266)
  EXPECT_TRUE(cached_at(*chip_, 93, 262, 266));
  auto a = probe({"count 262 286 200 19 b2b2b2", "count 326 266 16 16 eeeeee", "count 0 0 720 60 eeeeee"});
  EXPECT_GT(std::stoi(a.at(0)), 20);   // the title
  EXPECT_LT(std::stoi(a.at(1)), 256);  // the selected audio icon
  EXPECT_EQ(a.at(2), std::to_string(720 * 60));
  // Forced: no size mark; from backup media the search mark; mode -1 erases.
  getstat_ptr()->pb_backup_media = 1;
  draw_play_tile_osd(12, 4, 1, 2, 0, 0, 0, 1);
  a = probe({"count 262 266 17 16 eeeeee", "count 50 25 16 16 eeeeee"});
  EXPECT_EQ(a.at(0), std::to_string(17 * 16));
  EXPECT_LT(std::stoi(a.at(1)), 256);
  // Mode -1 erases rows 68 to 479 across the whole width.
  draw_play_tile_osd(-1, 0, 0, 0, 0, 0, 0, 0);
  a = probe({"count 0 68 720 412 eeeeee"});
  EXPECT_EQ(a.at(0), std::to_string(720 * 412));
  // Not in playback: nothing.
  setstat_op_mode(OP_MODE_LIVE);
  getstat_ptr()->pb_backup_media = 0;
  osg_clear_screen();
  draw_play_tile_osd(12, 4, 1, 2, 0, 1, 2, 0);
  EXPECT_EQ(probe({"count 0 0 720 480 eeeeee"}).at(0), std::to_string(720 * 480));
}

TEST_F(live_test, TileEdgeCases) {
  setup(live_fixture{720, 480, 0, 0});
  struct c {
    const char* what;
    int mode, tile, channel;
    uint32_t flags;
    int status, title;
    bool drawn;
  };
  const c cases[] = {
      {"Covert2 with an alarm", 1, 5, 5, 0, 1, 1, false},
      {"channel outside 0-15", 1, 3, 16, 0, 1, 1, false},
      {"empty four-split entry", 3, 0, TILE_EMPTY, 0, 1, 1, false},
      {"empty nine-split entry without the logo flag", 2, 8, TILE_EMPTY, 0, 1, 1, false},
      {"status off, title off", 1, 0, 0, 0, 0, 0, false},
      {"icon update of a Covert2 camera", 1, 5, 5, TILE_UPD_ALARM | TILE_UPD_REC, 1, 1, false},
      {"icon update with the status off", 1, 0, 0, TILE_UPD_REC | TILE_UPD_AUDIO, 0, 1, false},
      {"tile outside the layout", 4, 6, 0, 0, 1, 1, false},
      {"Covert1 shows its icons", 1, 6, 6, 0, 1, 0, true},
      {"status off, title on", 1, 0, 0, 0, 0, 1, true},
      {"empty nine-split entry with the logo flag", 2, 8, TILE_EMPTY, TILE_DRAW_LOGO, 1, 1, true},
      {"missing sequence channel", 8, 0, -1, 0, 1, 1, true},
  };
  // Every case starts on a cleared screen; drawn means that any pixel differs from the clear
  // colour.
  for (const c& k : cases) {
    getconf_monitoring_ptr()->osg_status = k.status;
    getconf_monitoring_ptr()->osg_title = k.title;
    osg_clear_screen();
    draw_live_tile(k.mode, k.tile, k.channel, TILE_CURSOR_KEEP, 0, k.flags);
    const bool clean = probe({"count 0 0 720 480 eeeeee"}).at(0) == std::to_string(720 * 480);
    EXPECT_EQ(!clean, k.drawn) << k.what;
  }
  // With the status off a live tile shows only its title (text colours only).
  getconf_monitoring_ptr()->osg_status = 0;
  getconf_monitoring_ptr()->osg_title = 1;
  osg_clear_screen();
  draw_live_tile(1, 1, 1, TILE_CURSOR_KEEP, 0, 0);  // alarm and motion bits set
  // Channel 1 has both alarm and motion bits set, yet with the status off no magenta appears.
  EXPECT_EQ(probe({"colours 0 0 720 480"}).at(0).find("ff00ff"), std::string::npos);
  const auto a = probe({"colours 0 0 720 480"});
  for (const char* part : {"000000", "b2b2b2", "eeeeee"}) EXPECT_NE(a.at(0).find(part), std::string::npos);
  // The answer lists exactly three colours, counted by its separators: black, grey and the clear
  // colour.
  EXPECT_EQ(test_count(a.at(0), ":"), 3) << a.at(0);
}

TEST_F(live_test, CursorBarAndBlockErase) {
  setup(live_fixture{720, 480, 0, 0});
  osg_clear_screen();
  draw_live_tile(2, 4, 4, TILE_CURSOR_ON, 0, 0);  // anchor (262, 266), width 183
  // The bar covers x 252 to 434 on rows 286 to 305. More than half of it must be cursor blue, and
  // the columns just outside it on either side must have none.
  auto a = probe({"count 252 286 183 20 6a82d0", "count 251 286 1 20 6a82d0", "count 435 286 1 20 6a82d0"});
  EXPECT_GT(std::stoi(a.at(0)), 183 * 20 / 2);
  EXPECT_EQ(a.at(1), "0");
  EXPECT_EQ(a.at(2), "0");
  // Cursor off with TILE_CLEAR_OSD erases a 183 × 40 block from the anchor.
  draw_live_tile(2, 4, 4, TILE_CURSOR_OFF, 1, TILE_CLEAR_OSD);
  EXPECT_EQ(probe({"count 262 266 183 40 eeeeee"}).at(0), std::to_string(183 * 40));
}

// ---- the OSD thread on the fake clock ------------------------------------------

class live_thread_test : public live_test {
 protected:
  void SetUp() override {
    setup(live_fixture{720, 480, 0, 0});
    // The queue is reset and opened so that enters() can read the messages the thread posts.
    msg_queue_reset();
    ASSERT_EQ(msg_queue_open(), 0);
    live_osd_reset();
  }
  void TearDown() override {
    live_osd_reset();
    msg_queue_reset();
  }
  // ENTER messages posted so far.
  int enters() {
    // Drains the queue without waiting, counts only ENTER keys and acknowledges each one with
    // msg_key_taken. Any other message is dropped.
    int n = 0;
    dvr_message m;
    while (msg_take(&m, 0) == 0)
      if (m.id == msg_key_enter) {
        ++n;
        msg_key_taken(m.id);
      }
    return n;
  }
  void passes(int n) {
    // Each live_osd_pass is one tick of the OSD thread on the fake clock.
    for (int i = 0; i < n; ++i) live_osd_pass();
  }
  // The 20 × 10 patch is 200 pixels; all of them red means the clock has not been drawn over it.
  bool clock_red() { return probe({"count 400 30 20 10 ff0000"}).at(0) == "200"; }
};

TEST_F(live_thread_test, TheClockIsRedrawnOncePerNewSecond) {
  struct timeval tv;
  plat_gettimeofday(&tv);
  // Starting at the top of a second lets five 200 ms passes fall within the same second.
  plat_usleep(1000000 - uint64_t(tv.tv_usec));  // to the start of a second
  set_live_clock_run(1);
  passes(1);  // draws the second and sleeps 200 ms
  osg_fill_rect(400, 30, 20, 10, 0xFF0000, 1);
  passes(4);  // still the same second
  EXPECT_TRUE(clock_red());
  passes(1);  // the next second
  EXPECT_FALSE(clock_red());
  osg_fill_rect(400, 30, 20, 10, 0xFF0000, 1);
  // With 0 the red patch survives, with 1 the clock is drawn over it.
  update_live_clock(0);
  EXPECT_TRUE(clock_red());
  update_live_clock(1);
  EXPECT_FALSE(clock_red());
  // The clock area is erased whole.
  clear_live_clock();
  EXPECT_EQ(probe({"count 230 0 310 61 eeeeee"}).at(0), std::to_string(310 * 61));
}

TEST_F(live_thread_test, DateAndTimeLinePlacement) {
  struct c {
    int date, time, playback;
    int date_x;  // -1: not drawn; -2: centred
    int time_x;
  };
  // The date is drawn at x 230 and the time at x 390. When only one is on it is centred inside 250
  // to 469. In playback both are drawn whatever the switches say.
  const c cases[] = {{1, 1, 0, 230, 390}, {0, 1, 0, -1, -2}, {1, 0, 0, -2, -1}, {0, 0, 0, -1, -1}, {0, 0, 1, 230, 390}};
  for (const c& k : cases) {
    getconf_monitoring_ptr()->osg_date = k.date;
    getconf_monitoring_ptr()->osg_time = k.time;
    osg_clear_screen();
    setstat_op_mode(k.playback ? OP_MODE_PLAYBACK : OP_MODE_LIVE);
    if (k.playback)
      draw_play_clock(1178143860);
    else
      draw_date_time_osd(1178143860, 0);
    const auto a = probe({"count 229 29 150 21 c0c0c0", "count 389 29 150 21 c0c0c0", "count 250 29 220 21 c0c0c0",
                          "count 0 0 720 480 c0c0c0"});
    const std::string what = std::to_string(k.date) + std::to_string(k.time) + std::to_string(k.playback);
    if (k.date_x == 230) {
      EXPECT_GT(std::stoi(a.at(0)), 20) << what;
    }
    if (k.time_x == 390) {
      EXPECT_GT(std::stoi(a.at(1)), 20) << what;
    }
    if (k.date_x == -2 || k.time_x == -2) {
      EXPECT_EQ(a.at(2), a.at(3)) << what;  // all ink in the middle
      EXPECT_GT(std::stoi(a.at(3)), 20) << what;
    }
    if (k.date_x == -1 && k.time_x == -1) {
      EXPECT_EQ(a.at(3), "0") << what;
    }
  }
}

TEST_F(live_thread_test, NoDiskIconBlinksEvery200ms) {
  set_live_clock_run(1);
  getstat_ptr()->hdd_problem = 1;
  auto icon_shown = [&] { return probe({"count 130 30 16 16 eeeeee"}).at(0) != "256"; };
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    passes(1);
    // The blink state flips on every pass, and the icon is shown exactly when the state is 1.
    seen.push_back(live_osd_blink_state());
    EXPECT_EQ(icon_shown(), live_osd_blink_state() == 1);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
  passes(1);
  EXPECT_TRUE(icon_shown());
  getstat_ptr()->hdd_problem = 0;
  // Clearing hdd_problem while the icon is shown erases it at the next pass and leaves the state
  // 0.
  passes(1);  // cleared while shown: erased at the next tick
  EXPECT_FALSE(icon_shown());
  EXPECT_EQ(live_osd_blink_state(), 0);
}

TEST_F(live_thread_test, LiveCursorEnterOnThe51stUnchangedTick) {
  set_live_clock_run(1);
  getstat_ptr()->cursor_mode = 1;
  getstat_ptr()->mux_mode = DISPLAY_9;
  // The layout change seen by the first pass restarts the count, so 50 more passes post nothing
  // and the 51st posts one ENTER.
  passes(1);  // the watched channel changes: restart
  passes(50);
  EXPECT_EQ(enters(), 0);
  passes(1);
  EXPECT_EQ(enters(), 1);
  // After posting, the countdown is back at 50.
  EXPECT_EQ(live_osd_live_countdown(), 50);
  // Each change restarts the 51 ticks.
  struct change {
    const char* what;
    void (*apply)();
  };
  // Lambdas without captures convert to plain function pointers.
  const change changes[] = {
      {"channel", [] { getstat_ptr()->single_channel = 5; }},  {"split sound", [] { getstat_ptr()->audio_split = 7; }},
      {"layout", [] { getstat_ptr()->mux_mode = DISPLAY_4; }}, {"page", [] { getstat_ptr()->page4 = 2; }},
      {"cursor tile", [] { getstat_ptr()->cursor4[2] = 3; }},
  };
  for (const change& c : changes) {
    passes(1);   // snapshot
    passes(30);  // part of the time
    c.apply();
    passes(1);  // restart
    passes(50);
    EXPECT_EQ(enters(), 0) << c.what;
    passes(1);
    EXPECT_EQ(enters(), 1) << c.what;
  }
}

TEST_F(live_thread_test, APopupDelaysTheEnterUntilItIsGone) {
  set_live_clock_run(1);
  getstat_ptr()->cursor_mode = 1;
  passes(1);
  setstat_popup_busy(1);
  // While the popup is busy, no ENTER is posted even after more than 51 passes; the first pass
  // after it clears posts one.
  passes(60);
  EXPECT_EQ(enters(), 0);
  setstat_popup_busy(0);
  passes(1);
  EXPECT_EQ(enters(), 1);
  // Without the cursor shown nothing counts.
  getstat_ptr()->cursor_mode = 0;
  passes(100);
  EXPECT_EQ(enters(), 0);
}

TEST_F(live_thread_test, PlaybackCursorEnterAfter11Passes) {
  setstat_op_mode(OP_MODE_PLAYBACK);
  getstat_ptr()->mux_mode = 16;
  getstat_ptr()->pb_enter = 1;
  passes(1);  // restart on the watched channel
  passes(10);
  EXPECT_EQ(enters(), 0);
  passes(1);
  EXPECT_EQ(enters(), 1);
  // Moving the cursor restarts; clearing pb_enter holds the count at 10.
  passes(5);
  // cursor_pos is indexed by the layout, 16 here.
  getstat_ptr()->cursor_pos[16] = 4;
  passes(1);
  passes(10);
  EXPECT_EQ(enters(), 0);
  getstat_ptr()->pb_enter = 0;
  passes(20);
  EXPECT_EQ(enters(), 0);
  // With pb_enter cleared the count stops at 10, and no ENTER is posted however many passes
  // follow.
  EXPECT_EQ(live_osd_playback_countdown(), 10);
}

TEST_F(live_thread_test, TheDateMenuClockIsRefreshedOnceASecond) {
  static int refreshed = 0;
  refreshed = 0;
  // A captureless lambda is needed for the hook, so the counter is a static.
  live_set_date_menu_clock_hook([] { ++refreshed; });
  set_date_menu_clock_run(1);
  const time_t before = plat_time();
  passes(3);
  EXPECT_EQ(refreshed, 3);
  // Each pass advances the fake clock by one second: three passes, three seconds, three refreshes.
  EXPECT_EQ(plat_time() - before, 3);
  set_live_clock_run(1);  // the live clock takes precedence
  passes(1);
  EXPECT_EQ(refreshed, 3);
  live_set_date_menu_clock_hook(nullptr);
}

TEST_F(live_thread_test, TheThreadRunsUntilStopped) {
  start_live_osd_thread();
  // A second start makes no second thread; the test passes as long as live_osd_stop returns.
  start_live_osd_thread();  // once
  set_live_clock_run(1);
  live_osd_stop();
  SUCCEED();
}

}  // namespace
