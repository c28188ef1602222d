// The display multiplexer's snapshot: what build_mux_state takes from the
// configuration and the status, the page rule of the paged layouts, and the
// frame each request sends.
#include <cstring>
#include <vector>

#include "hal_mux_micom.h"
#include "hal_mux_micom_api.h"
#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "test_micom.h"

namespace {

// Each test starts from zeroed configuration and status records with fill() applied on top, so
// every field the snapshot reads holds a known value and every other field reads zero.
class mux_state_test : public micom_test {
 protected:
  void SetUp() override {
    micom_test::SetUp();
    // The records are cleared before fill() so fields it does not set read zero instead of
    // whatever an earlier test left; the cast to void* lets memset write over the record types.
    std::memset(static_cast<void*>(getconf_ptr()), 0, sizeof(*getconf_ptr()));
    std::memset(static_cast<void*>(getstat_ptr()), 0, sizeof(*getstat_ptr()));
    fill();
  }
  void TearDown() override {
    // Clearing again afterwards keeps the filled values away from later tests, which use the same
    // process-wide records.
    std::memset(static_cast<void*>(getconf_ptr()), 0, sizeof(*getconf_ptr()));
    std::memset(static_cast<void*>(getstat_ptr()), 0, sizeof(*getstat_ptr()));
  }

  // Distinct values in every field the snapshot reads.
  static void fill() {
    // The values differ from camera to camera and from block to block (bright 10..25, contrast
    // 40..55, color 70..85), so a value taken from the wrong camera or the wrong block fails its
    // check.
    camera_conf* cam = getconf_camera_ptr();
    event_conf* ev = getconf_event_ptr();
    live_order_conf* lo = getconf_live_order_ptr();
    for (int i = 0; i < 16; ++i) {
      cam->m_camera_config.cams[i].video = i % 3;
      cam->m_camera_config.cams[i].audio = i % 2;
      cam->m_camera_config.cams[i].auto_seq = i % 7;
      cam->m_screen.cams[i].bright = 10 + i;
      cam->m_screen.cams[i].contrast = 40 + i;
      cam->m_screen.cams[i].color = 70 + i;
      ev->m_event_alarm.sensor[i].state = i % 3;
      ev->m_event_motion.cams[i].state = i % 2;
      ev->m_event_motion.cams[i].sens = 2 - i % 3;
      // Area byte k of camera i holds i*80+k, cast to uint8_t so it wraps: camera 3, byte 79 is
      // 319 and is stored as 63.
      for (int k = 0; k < 80; ++k) ev->m_event_motion.cams[i].area[k] = static_cast<uint8_t>(i * 80 + k);
      // fold16 counts down (camera 0 holds 15), so a copy in the wrong order is caught.
      lo->fold16[i] = 15 - i;
    }
    // Nine-tile page p, tile t holds p*9+t, and four-tile page p holds 100+p*4+t; the page test
    // below uses these same formulas to tell which page was copied.
    for (int p = 0; p < 2; ++p)
      for (int t = 0; t < 9; ++t) lo->fold9[p][t] = p * 9 + t;
    for (int p = 0; p < 4; ++p)
      for (int t = 0; t < 4; ++t) lo->fold4[p][t] = 100 + p * 4 + t;
    for (int t = 0; t < 6; ++t) lo->fold6[t] = 20 + t;
    for (int t = 0; t < 7; ++t) lo->fold7[t] = 30 + t;
    for (int t = 0; t < 8; ++t) lo->fold8[t] = 40 + t;
    lo->fold2[0] = 4;
    lo->fold2[1] = 9;
    getconf_monitoring_ptr()->spot_out = 16;
    getconf_monitoring_ptr()->spot_eve_dur = 2;
    getconf_monitoring_ptr()->pb_channel = 1;
    getconf_system_ptr()->m_remote_control.remocon_id = 12;
    getconf_system_ptr()->m_remote_control.remocon_onoff = 1;

    sysstat* st = getstat_ptr();
    st->op_mode = 2;
    st->mux_mode = 3;
    st->event_screen = 1;
    st->single_channel = 6;
    st->two_tile_pos = 4;
    st->seq_audio = 1;
    st->audio_single = 6;
    // A negative value checks that the copy keeps the sign.
    st->audio_split = -1;
    // 0x0300 has bits 8 and 9 set, the same two numbers the event-split rows expect after their
    // first three bytes.
    st->event_ch_mask = 0x0300;
    st->event_audio_ch = 8;
    st->pb_two_tile_pos = 1;
    st->pb_live_ch = 11;
    for (int i = 0; i < 5; ++i) st->pb_live5[i] = 50 + i;
    for (int i = 0; i < 8; ++i) st->pb_live8[i] = 60 + i;
    for (int i = 0; i < 12; ++i) st->pb_live12[i] = 70 + i;
    for (int i = 0; i < 15; ++i) st->pb_live15[i] = 80 + i;
    st->vloss_mask = 0x00F0;
    st->freeze = 1;
    st->zoom = 1;
    st->zoom_box = 0;
    st->video_std = 1;
  }
};

}  // namespace

// Filling the snapshot with 0x5A first means a field that build_mux_state leaves unwritten holds
// that pattern, which none of the expected values equals.
TEST_F(mux_state_test, SnapshotCopiesEveryBlock) {
  mux_state s;
  std::memset(&s, 0x5A, sizeof s);
  build_mux_state(&s);
  EXPECT_EQ(s.op_mode, 2);
  EXPECT_EQ(s.mux_mode, 3);
  EXPECT_EQ(s.event_screen, 1);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.cam.video[i], i % 3);
    EXPECT_EQ(s.cam.audio[i], i % 2);
    EXPECT_EQ(s.cam.auto_seq[i], i % 7);
    EXPECT_EQ(s.cam.alarm_state[i], i % 3);
    EXPECT_EQ(s.hmc.state[i], i % 2);
    EXPECT_EQ(s.hmc.sens[i], 2 - i % 3);
    // The expected bytes wrap the same way fill() stored them: camera 4 gives uint8_t(320), which
    // is 64.
    EXPECT_EQ(s.hmc.area[i][0], uint8_t(i * 80));
    EXPECT_EQ(s.hmc.area[i][79], uint8_t(i * 80 + 79));
    EXPECT_EQ(s.pic.bright[i], 10 + i);
    EXPECT_EQ(s.pic.contrast[i], 40 + i);
    EXPECT_EQ(s.pic.color[i], 70 + i);
    EXPECT_EQ(s.split.order16[i], 15 - i);
  }
  EXPECT_EQ(s.spot.spot_out, 16);
  EXPECT_EQ(s.spot.spot_eve_dur, 2);
  EXPECT_EQ(s.remote.remocon_id, 12);
  EXPECT_EQ(s.remote.remocon_onoff, 1);
  EXPECT_EQ(s.split.mux_mode, 3);
  EXPECT_EQ(s.split.single_channel, 6);
  for (int t = 0; t < 6; ++t) EXPECT_EQ(s.split.order6[t], 20 + t);
  for (int t = 0; t < 7; ++t) EXPECT_EQ(s.split.order7[t], 30 + t);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(s.split.order8[t], 40 + t);
  EXPECT_EQ(s.split.order2[0], 4);
  EXPECT_EQ(s.split.order2[1], 9);
  EXPECT_EQ(s.split.two_tile_pos, 4);
  EXPECT_EQ(s.split.seq_audio, 1);
  EXPECT_EQ(s.split.audio_single, 6);
  // audio_split was set to -1; a copy through an unsigned field would fail here.
  EXPECT_EQ(s.split.audio_split, -1);
  EXPECT_EQ(s.event.mux_mode, 3);
  EXPECT_EQ(s.event.event_ch_mask, 0x0300);
  EXPECT_EQ(s.event.event_audio_ch, 8);
  EXPECT_EQ(s.pb.mux_mode, 3);
  EXPECT_EQ(s.pb.pb_two_tile_pos, 1);
  EXPECT_EQ(s.pb.pb_live_ch, 11);
  EXPECT_EQ(s.pb.pb_live5[4], 54);
  EXPECT_EQ(s.pb.pb_live8[7], 67);
  EXPECT_EQ(s.pb.pb_live12[11], 81);
  EXPECT_EQ(s.pb.pb_live15[14], 94);
  EXPECT_EQ(s.pb.pb_channel, 1);
  EXPECT_EQ(s.vloss_mask, 0x00F0);
  EXPECT_EQ(s.freeze, 1);
  EXPECT_EQ(s.zoom, 1);
  EXPECT_EQ(s.zoom_box, 0);
  EXPECT_EQ(s.video_std, 1);
}

// Each row writes page9, page4 and seq_page into the status and names the page the split block
// must carry.
TEST_F(mux_state_test, SplitBlockCarriesThePageOfThePagedLayouts) {
  struct row {
    const char* name;
    int mux_mode, page9, page4, seq_page;
    int page;  // page expected in the split block
  } rows[] = {
      {"nine tiles, second page", 2, 1, 0, 0, 1},
      {"nine tiles, sequence page 0", 2, 2, 0, 0, 0},
      {"nine tiles, sequence page 1", 2, 2, 0, 1, 1},
      {"four tiles, sequence page", 3, 0, 4, 2, 2},
      {"four tiles, page 3 whatever the sequence", 3, 0, 3, 1, 3},
      {"single view: page 0", 0, 1, 3, 1, 0},
      {"nine tiles, unknown page", 2, 7, 0, 0, 0},
      {"nine tiles, sequence page out of range", 2, 2, 0, 3, 0},
      {"four tiles, negative page", 3, 0, -1, 0, 0},
  };
  // In the table, mux_mode 2 reads page9 and mux_mode 3 reads page4. A page9 of 2 or a page4 of 4
  // takes seq_page instead. Out-of-range values (page9 7, page4 -1, seq_page 3) give page 0, and
  // so does mux_mode 0.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    sysstat* st = getstat_ptr();
    st->mux_mode = r.mux_mode;
    st->page9 = r.page9;
    st->page4 = r.page4;
    st->seq_page = r.seq_page;
    mux_state s;
    build_mux_state(&s);
    EXPECT_EQ(s.split.page, r.page);
    // Only the active layout's order comes from the chosen page, and the other layout reads page
    // 0. For example, four tiles on page 3 give order4 = 100+3*4+t = 112..115, while order9 stays
    // 0..8.
    const int p9 = r.mux_mode == 2 ? r.page : 0, p4 = r.mux_mode == 3 ? r.page : 0;
    for (int t = 0; t < 9; ++t) EXPECT_EQ(s.split.order9[t], p9 * 9 + t);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(s.split.order4[t], 100 + p4 * 4 + t);
  }
}

// Each row runs one request alone against the filled records and names the single frame it must
// send, or no frame at all.
TEST_F(mux_state_test, EveryRequestSendsItsFrameAndChangesNeitherRecord) {
  struct row {
    const char* name;
    // The calls are captureless lambdas, so each one converts to this plain function pointer.
    int (*call)();
    // Several expected frames repeat values from fill(). Brightness 10..25 and contrast 40..55 are
    // the per-camera tables. Contrast of camera 3 sends 43 (40+3) and not the 80 it is given.
    // Colour of camera 2 sends 72. The display frames end with 100..103, which is fold4 page 0.
    std::vector<uint8_t> expect;  // empty: nothing is sent
  } rows[] = {
      {"full channel", [] { return mux_show_full_channel(5); }, bytes({{0, 0x21}, {1, 0}, {2, 1}, {3, 5}})},
      {"update display", [] { return mux_update_display(1); },
       bytes({{0, 0x21}, {1, 3}, {2, 4}, {3, 100}, {4, 101}, {5, 102}, {6, 103}})},
      {"update display, no flag", [] { return mux_update_display(0); },
       bytes({{0, 0x25}, {1, 3}, {2, 4}, {3, 100}, {4, 101}, {5, 102}, {6, 103}})},
      {"refresh", [] { return mux_refresh_display(); },
       bytes({{0, 0x25}, {1, 3}, {2, 4}, {3, 100}, {4, 101}, {5, 102}, {6, 103}})},
      {"event config", [] { return mux_update_event_config(); },
       bytes({{0, 0x10},  {1, 0x92},  {2, 0x24},  {3, 0xAA},  {4, 0xB6},  {5, 0x6D},  {6, 0x92},
              {7, 0x24},  {8, 16},    {9, 2},     {10, 0xF0}, {11, 0},    {12, 0x10}, {13, 0x32},
              {14, 0x54}, {15, 0x06}, {16, 0x21}, {17, 0x43}, {18, 0x65}, {19, 0x10}})},
      {"motion config", [] { return mux_update_md_config(); },
       bytes({{0, 0x11},
              {1, 0xAA},
              {2, 0xAA},
              {3, 1},
              {4, 18},
              {5, 36},
              {6, 1},
              {7, 18},
              {8, 36},
              {9, 1},
              {10, 18},
              {11, 36},
              {12, 1},
              {13, 18},
              {14, 36},
              {15, 1},
              {16, 18},
              {17, 36},
              {18, 1}})},
      {"board init", [] { return mux_board_init(); }, {}},
      {"zoom", [] { return mux_set_zoom(0); }, bytes({{0, 0x23}, {1, 0}, {2, 1}})},
      {"two tiles", [] { return mux_set_two_tile_pos(1, 2, 3); }, bytes({{0, 0x24}, {1, 3}})},
      {"freeze", [] { return mux_set_freeze(0); }, bytes({{0, 0x23}, {1, 1}, {2, 0}})},
      {"first live", [] { return mux_first_live(); }, {}},
      {"event notice", [] { return mux_event_notice(1); }, {}},
      {"event split", [] { return mux_show_event_split(0); }, bytes({{0, 0x21}, {1, 3}, {2, 2}, {3, 8}, {4, 9}})},
      {"event split, blanked", [] { return mux_show_event_split(1); },
       bytes({{0, 0x21}, {1, 3}, {2, 2}, {3, 8}, {4, 9}})},
      {"playback layout in a live mode", [] { return mux_update_pb_layout(0); }, bytes({{0, 0x26}, {1, 1}})},
      {"playback layout on", [] { return mux_show_pb_layout(1, 2, 3); }, bytes({{0, 0x22}, {1, 1}})},
      {"motion view off", [] { return mux_set_motion_view(-1); }, bytes({{0, 0x29}})},
      {"one channel", [] { return mux_show_channel(7, 1); }, bytes({{0, 0x21}, {1, 0}, {2, 1}, {3, 7}})},
      {"brightness table", [] { return mux_set_brightness(-1, 0, 0); },
       bytes({{0, 0x50},
              {1, 0},
              {2, 10},
              {3, 11},
              {4, 12},
              {5, 13},
              {6, 14},
              {7, 15},
              {8, 16},
              {9, 17},
              {10, 18},
              {11, 19},
              {12, 20},
              {13, 21},
              {14, 22},
              {15, 23},
              {16, 24},
              {17, 25}})},
      {"contrast table", [] { return mux_set_contrast(-1, 0, 0); },
       bytes({{0, 0x50},
              {1, 1},
              {2, 40},
              {3, 41},
              {4, 42},
              {5, 43},
              {6, 44},
              {7, 45},
              {8, 46},
              {9, 47},
              {10, 48},
              {11, 49},
              {12, 50},
              {13, 51},
              {14, 52},
              {15, 53},
              {16, 54},
              {17, 55}})},
      {"contrast of camera 3: the stored value", [] { return mux_set_contrast(3, 80, 0x5E); },
       bytes({{0, 0x51}, {1, 1}, {2, 3}, {3, 43}, {4, 0x5E}})},
      {"colour of camera 2", [] { return mux_set_color(2, 0, 1); },
       bytes({{0, 0x51}, {1, 2}, {2, 2}, {3, 72}, {4, 1}})},
  };
  // Byte copies of both records are taken once, before the rows run. Each row is compared against
  // them, so a request that wrote either record fails its own row and every later one.
  std::vector<uint8_t> conf_before(reinterpret_cast<uint8_t*>(getconf_ptr()),
                                   reinterpret_cast<uint8_t*>(getconf_ptr()) + sizeof(*getconf_ptr()));
  std::vector<uint8_t> stat_before(reinterpret_cast<uint8_t*>(getstat_ptr()),
                                   reinterpret_cast<uint8_t*>(getstat_ptr()) + sizeof(*getstat_ptr()));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Clearing the log for each row makes frames() hold only this row's output.
    micom_->clear_log();
    EXPECT_EQ(r.call(), 0);
    auto frames = micom_->frames();
    if (r.expect.empty()) {
      EXPECT_TRUE(frames.empty());
    } else {
      // A failing ASSERT returns from the whole test body, so a row that sent no frame or several
      // frames ends the test before frames[0] is read.
      ASSERT_EQ(frames.size(), 1u);
      // Comparing hex strings makes a mismatch print readable bytes.
      EXPECT_EQ(hex(frames[0]), hex(r.expect));
    }
    EXPECT_EQ(std::memcmp(conf_before.data(), getconf_ptr(), conf_before.size()), 0);
    EXPECT_EQ(std::memcmp(stat_before.data(), getstat_ptr(), stat_before.size()), 0);
  }
}

// Two calls are made with the status changed between them, so the second frame must reflect the
// new status and not a snapshot kept from the first call.
TEST_F(mux_state_test, EachRequestSeesTheStatusOfItsMoment) {
  getstat_ptr()->mux_mode = 1;
  mux_update_display(1);
  getstat_ptr()->mux_mode = 0;
  getstat_ptr()->single_channel = -1;  // a sequence with no camera to show
  mux_update_display(1);
  auto frames = micom_->frames();
  ASSERT_EQ(frames.size(), 2u);
  // The first call, with mux_mode 1, sends 1 and then 16 in bytes 1 and 2.
  EXPECT_EQ(frames[0][1], 1);
  EXPECT_EQ(frames[0][2], 16);
  EXPECT_EQ(frames[1][1], 0);
  EXPECT_EQ(frames[1][2], 1);
  // A single_channel of -1 cut down to a byte reads 0xFF.
  EXPECT_EQ(frames[1][3], 0xFF);
}

TEST_F(mux_state_test, ResetAndInitSendsTheConfiguredStartValues) {
  // The init prints to stdout; the text is captured and dropped so it stays out of the test
  // output.
  testing::internal::CaptureStdout();
  EXPECT_EQ(mux_reset_and_init(), 0);
  testing::internal::GetCapturedStdout();
  auto log = micom_->log();
  // The init must send exactly 26 logged items, and the first of them is a reset of kind 2.
  ASSERT_EQ(log.size(), 26u);
  EXPECT_TRUE(log[0].reset);
  EXPECT_EQ(log[0].reset_kind, 2);
  // Motion area of camera 2, first group: bytes 160..163 reversed.
  EXPECT_EQ(log[7].bytes[0], 0x12);
  EXPECT_EQ(log[7].bytes[1], 2);
  // fill() gave camera 2 area values 160..163. Byte 2 holds the last of them and byte 5 the first,
  // each passed through bit_reverse_byte.
  EXPECT_EQ(log[7].bytes[2], bit_reverse_byte(163));
  EXPECT_EQ(log[7].bytes[5], bit_reverse_byte(160));
  // The 1 and the 12 are remocon_onoff and remocon_id from fill().
  EXPECT_EQ(hex(log[24].bytes), hex(bytes({{0, 0x32}, {1, 1}, {2, 12}})));
}
