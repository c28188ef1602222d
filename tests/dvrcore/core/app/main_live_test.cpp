// Live-view keys: for a state of the status record and a message, the status
// changes, the multiplexer requests (microcontroller frames "CC b1 b2 b3"),
// the screen calls and the PTZ and keyboard commands, in order.
#include <cstring>
#include <string>
#include <vector>

#include "hal_mux_micom.h"
#include "hal_skbd.h"
#include "live_fixture.h"
#include "main_autoseq.h"
#include "main_live.h"
#include "main_live_testing.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_ptz_popup.h"
#include "mid_osg_live.h"
#include "plat_fs.h"
#include "ptz_control.h"
#include "sim_commdev.h"

namespace {

using S = std::vector<std::string>;
// Named once so that each expected draw_live_tile call for the AUDIO key can carry the tile-update
// flag in its last argument.
constexpr long long kAudioIcon = TILE_UPD_AUDIO;

// Fixture for the live-key tests. Each test writes the status record and the configuration
// directly, presses a message, and compares the calls and multiplexer frames that follow with
// strings built by call(), split() and frame().
class live_keys : public live_test {
 protected:
  // The tests write status fields through this pointer to set up a state. The getstat_ functions
  // are used to read the results.
  sysstat* st() { return getstat_ptr(); }
  // Camera configuration by zero-based index. The tests use key minus one as the index, so number
  // key 3 is cams[2].
  camera_cam& cam(int c) { return getconf_camera_ptr()->m_camera_config.cams[c]; }
  // The split frame of a layout with its first tile: "21 <layout> <tiles> <first>".
  static std::string split(int layout, int tiles, int first) {
    // split() formats the layout, the tile count and the first camera index as two-digit hex, so
    // split(3, 4, 0) gives "21 03 04 00". Eleven characters and the terminator fit in the 16-byte
    // buffer; a value above 0xff would print more digits and be cut off by snprintf instead of
    // overrunning.
    char b[16];
    std::snprintf(b, sizeof b, "21 %02x %02x %02x", layout, tiles, first);
    return b;
  }
  // Any frame with its code byte and up to three parameter bytes, unused ones zero: frame(0x24, 4)
  // gives "24 04 00 00". The expectations compare these strings with what frames() reports after a
  // press.
  static std::string frame(int code, int b1 = 0, int b2 = 0, int b3 = 0) {
    char b[16];
    std::snprintf(b, sizeof b, "%02x %02x %02x %02x", code, b1, b2, b3);
    return b;
  }
};

// ---- MODE ------------------------------------------------------------------------

TEST_F(live_keys, ModeCyclesThroughTheLayoutsAndTheSequence) {
  // 16, 9, 4, 6, 7, 8 and 2 tiles, the full-screen sequence, back to 16.
  const int tiles[] = {0, 16, 9, 4, 6, 7, 8, 2};
  // Starts at sixteen tiles, mode 1, so that six MODE presses step through modes 2 to 7. tiles[]
  // is indexed by the mode, and tiles[0] only pads it: for next = 3 the expected frame is split(3,
  // 4, 0).
  st()->mux_mode = DISPLAY_16;
  for (int next = 2; next <= 7; ++next) {
    SCOPED_TRACE(next);
    press(msg_key_mode);
    EXPECT_EQ(getstat_mux_mode(), next);
    EXPECT_EQ(frames(), S({split(next, tiles[next], 0)}));
    EXPECT_EQ(calls(), S({call("draw_live_layout", {next, 0})}));
    EXPECT_EQ(live_last_multi_mode(), next);
  }
  // No frame and no draw call at this step. Only start_autoseq is expected, because the sequence
  // thread draws the tiles itself.
  press(msg_key_mode);  // 7 -> the full-screen sequence: its thread draws
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_SEQUENCE);
  EXPECT_EQ(frames(), S());
  EXPECT_EQ(calls(), S({call("start_autoseq")}));
  // The order is checked: the sequence icon is cleared before the sequence stops, and only then is
  // the sixteen-tile layout drawn and its split frame sent.
  press(msg_key_mode);  // 8 -> 16 tiles: the sequence stops, its icon goes
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_16);
  EXPECT_EQ(calls(), S({call("draw_autoseq_icon", {0}), call("stop_autoseq"), call("draw_live_layout", {1, 0})}));
  EXPECT_EQ(frames(), S({split(1, 16, 0)}));
}

// MODE from single view goes back to the layout that MODE chose last, which is recorded apart from
// the single-view selection made by a number key.
TEST_F(live_keys, ModeFromSingleViewReturnsToTheLastLayoutModeChose) {
  // At power-up that is sixteen tiles.
  st()->mux_mode = DISPLAY_SINGLE;
  press(msg_key_mode);
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_16);
  EXPECT_EQ(calls(), S({call("draw_live_layout", {1, 0})}));
  // 16 -> 9 -> 4 makes four tiles the last MODE layout. Number key 5 then moves to single view
  // without changing that record, so the next MODE sends split(3, 4, 0).
  press(msg_key_mode);  // 16 -> 9
  press(msg_key_mode);  // 9 -> 4
  press(msg_key_num5);  // camera 5 full screen
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_SINGLE);
  forget();
  press(msg_key_mode);
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_4);
  EXPECT_EQ(frames(), S({split(3, 4, 0)}));

  // Back to single view and MODE again, the last layout being the sequence:
  // it starts once.
  st()->mux_mode = DISPLAY_2;
  press(msg_key_mode);
  press(msg_key_num1);
  forget();
  press(msg_key_mode);
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_SEQUENCE);
  EXPECT_EQ(calls(), S({call("start_autoseq")}));
}

// With a multi-tile dwell set and both the nine-tile and the four-tile layouts on their auto page,
// moving from 9 to 4 keeps the running sequence. There is no stop, no restart and no frame; only
// the last multi mode changes to 4.
TEST_F(live_keys, ModeKeepsTheMultiTileSequenceWhenBothLayoutsStandOnTheirAutoPage) {
  getconf_monitoring_ptr()->multi_channel = 2;
  st()->mux_mode = DISPLAY_9;
  st()->page9 = STAT_PAGE9_AUTO;
  st()->page4 = STAT_PAGE4_AUTO;
  press(msg_key_mode);
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_4);
  EXPECT_EQ(calls(), S());  // no stop, no second start, nothing drawn: the thread follows
  EXPECT_EQ(frames(), S());
  EXPECT_EQ(live_last_multi_mode(), DISPLAY_4);

  // With the four-tile layout on a page of its own the sequence stops.
  st()->mux_mode = DISPLAY_9;
  // Page 1 is a fixed page, so the four-tile layout cannot be sequenced. MODE clears the icon,
  // stops the sequence and draws layout 3.
  st()->page4 = 1;
  press(msg_key_mode);
  EXPECT_EQ(calls(), S({call("draw_autoseq_icon", {0}), call("stop_autoseq"), call("draw_live_layout", {3, 0})}));
}

// MODE first releases the freeze and leaves cursor mode, then draws nine tiles. Two FREEZE states
// reach the keyboard. The frame list shows the zoom and freeze frame (0x23) sent with both bytes
// zero before split(2, 9, 0).
TEST_F(live_keys, ModeReleasesZoomAndFreezeAndLeavesCursorMode) {
  st()->mux_mode = DISPLAY_16;
  st()->freeze = 1;
  st()->cursor_mode = 1;
  press(msg_key_mode);
  EXPECT_EQ(getstat_freeze(), 0);
  EXPECT_EQ(getstat_cursor_mode(), 0);
  EXPECT_EQ(calls(), S({call("skbd_send_state", {SKBD_ITEM_FREEZE, 0}), call("skbd_send_state", {SKBD_ITEM_FREEZE, 0}),
                        call("draw_live_layout", {2, 0})}));
  EXPECT_EQ(frames(), S({frame(0x23, 0, 0), split(2, 9, 0)}));
}

// Each row sets all three of op_mode, event_screen and only_one_channel, so a row does not inherit
// the blocking state of the row before it.
TEST_F(live_keys, ModeIsIgnoredOutsideTheIdleLiveView) {
  struct row {
    const char* what;
    int op_mode, event_screen, only_one;
  } const rows[] = {
      {"playback", OP_MODE_PLAYBACK, 0, 0},
      {"PTZ", OP_MODE_PTZ, 0, 0},
      {"event screen", OP_MODE_LIVE, 1, 0},
      {"only one channel", OP_MODE_LIVE, 0, 1},
  };
  // In every row MODE must leave sixteen tiles in place and send no frame.
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    st()->mux_mode = DISPLAY_16;
    st()->op_mode = r.op_mode;
    st()->event_screen = r.event_screen;
    getconf_monitoring_ptr()->only_one_channel = r.only_one;
    press(msg_key_mode);
    EXPECT_EQ(getstat_mux_mode(), DISPLAY_16);
    EXPECT_EQ(frames(), S());
  }
}

// ---- spot-out quick selection ----------------------------------------------------

TEST_F(live_keys, StopThenANumberKeyWithinTwoSecondsChoosesTheSpotCamera) {
  st()->mux_mode = DISPLAY_16;
  // STOP stores the current time in seconds, truncated to int32, in stop_key_time. That opens the
  // window in which a number key chooses the spot-out camera instead of the view.
  press(msg_key_stop);
  EXPECT_EQ(st()->stop_key_time.load(), static_cast<int32_t>(plat_time()));
  // 1.9 s lies inside the two-second window. Key 3 therefore sets spot_out to index 2, clears
  // stop_key_time and keeps the layout.
  clock_->advance_ms(1900);
  press(msg_key_num3);
  EXPECT_EQ(getconf_monitoring_ptr()->spot_out, 2);
  EXPECT_EQ(st()->stop_key_time.load(), 0);
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_16);  // the live layout stays
  const S f = frames();
  ASSERT_EQ(f.size(), 1u);
  // Only the first byte is checked: the spot-out choice travels in the frame that starts with code
  // 10.
  EXPECT_EQ(f[0].substr(0, 2), "10");  // the spot output travels in the camera and sensor frame
  EXPECT_EQ(calls(), S());
  // Saved with the configuration.
  getconf_monitoring_ptr()->spot_out = 0;
  // Clearing spot_out in memory and loading the configuration file brings back 2, which shows that
  // the choice was written to the file.
  ASSERT_EQ(load_sysconf_from_file(1), 1);
  EXPECT_EQ(getconf_monitoring_ptr()->spot_out, 2);

  // MODE in the window: the spot-out sequence.
  press(msg_key_stop);
  // MODE inside a fresh STOP window sets spot_out to 16, the spot-out sequence, without touching
  // the live layout.
  press(msg_key_mode);
  EXPECT_EQ(getconf_monitoring_ptr()->spot_out, 16);
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_16);
}

TEST_F(live_keys, ANumberKeyAfterTheWindowSelectsTheCamera) {
  st()->mux_mode = DISPLAY_16;
  getconf_monitoring_ptr()->spot_out = 7;
  press(msg_key_stop);
  // Three seconds is past the window. Key 3 acts as a plain number key: camera index 2 in single
  // view, with spot_out left at 7.
  clock_->advance_ms(3000);
  press(msg_key_num3);
  EXPECT_EQ(getconf_monitoring_ptr()->spot_out, 7);
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_SINGLE);
  EXPECT_EQ(getstat_single_channel(), 2);
}

TEST_F(live_keys, AClockSetBackDoesNotKeepTheSpotWindowOpen) {
  st()->mux_mode = DISPLAY_16;
  getconf_monitoring_ptr()->spot_out = 7;
  // Setting the clock back an hour after STOP makes the elapsed time negative. The test expects
  // this to count as outside the window, so key 3 selects the view.
  press(msg_key_stop);
  struct timeval back;
  plat_gettimeofday(&back);
  back.tv_sec -= 3600;
  plat_settimeofday(&back);
  press(msg_key_num3);
  EXPECT_EQ(getconf_monitoring_ptr()->spot_out, 7);
  EXPECT_EQ(getstat_single_channel(), 2);
}

// ---- number keys and AUDIO ---------------------------------------------------------

TEST_F(live_keys, NumberKeysShowOneCameraAndOnlyCameras1To4BringTheirAudio) {
  // Rows give the key, the camera's video and audio settings and the expected audio_single. Key 4
  // with audio gives 3. Key 5 and key 16 give -1 although audio is on, video 2 gives -1, and audio
  // 0 gives -1.
  struct row {
    uint32_t key;
    int video, audio;
    int audio_single;  // expected
  } const rows[] = {
      {msg_key_num2, 1, 1, 1},  {msg_key_num4, 1, 1, 3},  {msg_key_num5, 1, 1, -1},  {msg_key_num6, 1, 1, -1},
      {msg_key_num3, 2, 1, -1}, {msg_key_num1, 1, 0, -1}, {msg_key_num16, 1, 1, -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(get_msg_name(r.key));
    // The key value minus one is the camera index; each row touches a different camera, so
    // settings left by earlier rows do not matter.
    const int c = static_cast<int>(r.key) - 1;
    st()->mux_mode = DISPLAY_16;
    cam(c).video = r.video;
    cam(c).audio = r.audio;
    press(r.key);
    EXPECT_EQ(getstat_mux_mode(), DISPLAY_SINGLE);
    EXPECT_EQ(getstat_single_channel(), c);
    EXPECT_EQ(getstat_audio_single(), r.audio_single);
    // Every row ends in single view with split(0, 1, c): for key 4 that is "21 00 01 03".
    EXPECT_EQ(frames(), S({split(0, 1, c)}));
    EXPECT_EQ(calls(), S({call("draw_live_layout", {0, 0})}));
  }
}

// Camera index 4 is already shown. Its key 5 sends nothing, draws nothing and leaves the freeze
// on, because nothing is redrawn.
TEST_F(live_keys, TheNumberKeyOfTheCameraShownDoesNothing) {
  st()->mux_mode = DISPLAY_SINGLE;
  st()->single_channel = 4;
  st()->freeze = 1;
  press(msg_key_num5);
  EXPECT_EQ(frames(), S());
  EXPECT_EQ(calls(), S());
  EXPECT_EQ(getstat_freeze(), 1);
}

// AUDIO in single view on a camera with audio sets audio_single to that camera and redraws tile 0
// with the audio flag. The one frame is a MICOM_SPLIT_25 frame whose byte 20 must be non-zero.
TEST_F(live_keys, AudioTogglesTheSingleViewCameraWhenItHasVideoAndAudio) {
  st()->mux_mode = DISPLAY_SINGLE;
  st()->single_channel = 5;
  cam(5).audio = 1;
  press(msg_key_audio);
  EXPECT_EQ(getstat_audio_single(), 5);
  EXPECT_EQ(calls(), S({call("draw_live_tile", {0, 0, 5, 0, 0, kAudioIcon})}));
  const std::vector<std::vector<uint8_t>> f = frame_bytes();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0][0], MICOM_SPLIT_25);
  EXPECT_NE(f[0][20], 0);  // the audio tile bit
  // A second AUDIO turns the sound off again, back to -1.
  press(msg_key_audio);
  EXPECT_EQ(getstat_audio_single(), -1);

  struct row {
    const char* what;
    int mode, channel, video, audio;
  } const refused[] = {
      {"no audio", DISPLAY_SINGLE, 5, 1, 0},
      {"covert video", DISPLAY_SINGLE, 5, 2, 1},
      {"split layout", DISPLAY_16, 5, 1, 1},
      {"empty tile", DISPLAY_SINGLE, 255, 1, 1},
      {"sequence found none", DISPLAY_SINGLE, -1, 1, 1},
  };
  // Each refused row starts from audio_single -1 and empty records. Camera index 5 with video 2,
  // without audio, in a split layout, or a single channel of 255 or -1 must all leave it unchanged
  // and send nothing.
  for (const row& r : refused) {
    SCOPED_TRACE(r.what);
    forget();
    st()->mux_mode = r.mode;
    st()->single_channel = r.channel;
    st()->audio_single = -1;
    cam(5).video = r.video;
    cam(5).audio = r.audio;
    press(msg_key_audio);
    EXPECT_EQ(getstat_audio_single(), -1);
    EXPECT_EQ(calls(), S());
    EXPECT_EQ(frames(), S());
  }
}

// With only one channel, number key 2 and MODE must change neither the channel nor the layout and
// must send no frame. AUDIO still toggles the sound of camera index 0.
TEST_F(live_keys, WithOnlyOneChannelOnlyAudioActs) {
  getconf_monitoring_ptr()->only_one_channel = 1;
  st()->mux_mode = DISPLAY_SINGLE;
  st()->single_channel = 0;
  cam(0).audio = 1;
  press(msg_key_num2);
  press(msg_key_mode);
  EXPECT_EQ(getstat_single_channel(), 0);
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_SINGLE);
  EXPECT_EQ(frames(), S());
  press(msg_key_audio);
  EXPECT_EQ(getstat_audio_single(), 0);
}

TEST_F(live_keys, NumberKeysOnTheEventScreenInCursorModeAndDuringASequence) {
  // Event screen: only AUDIO, which switches its sound.
  st()->mux_mode = DISPLAY_16;
  // On the event screen number key 2 does nothing. AUDIO toggles the event audio and redraws the
  // event screen for event_audio_ch 6, with 0 as the new audio state.
  st()->event_screen = 1;
  st()->event_audio_ch = 6;
  press(msg_key_num2);
  press(msg_key_audio);
  EXPECT_EQ(getstat_event_audio(), 0);
  EXPECT_EQ(calls(), S({call("show_event_screen", {6, 0})}));
  EXPECT_EQ(frames(), S());
  st()->event_screen = 0;

  // Cursor mode: the cursor keys take number keys and AUDIO.
  st()->cursor_mode = 1;
  // In cursor mode both keys go to the cursor handler together with the current mode, 1 for
  // sixteen tiles, and nothing else happens.
  press(msg_key_num2);
  press(msg_key_audio);
  EXPECT_EQ(calls(), S({call("handle_cursor_key", {msg_key_num2, 1}), call("handle_cursor_key", {msg_key_audio, 1})}));
  st()->cursor_mode = 0;

  // The full-screen sequence: AUDIO switches its sound, a number key stops it.
  st()->mux_mode = DISPLAY_SEQUENCE;
  // During the full-screen sequence AUDIO only toggles the sequence sound. Key 7 clears the icon,
  // stops the sequence and shows camera index 6 in single view.
  press(msg_key_audio);
  EXPECT_EQ(calls(), S({call("toggle_seq_audio")}));
  press(msg_key_num7);
  EXPECT_EQ(calls(), S({call("draw_autoseq_icon", {0}), call("stop_autoseq"), call("draw_live_layout", {0, 0})}));
  EXPECT_EQ(getstat_single_channel(), 6);

  // Playback with the playback cursor.
  st()->op_mode = OP_MODE_PLAYBACK;
  // In playback a number key reaches the cursor handler, with playback mode 17, only while
  // pb_enter is set. Without it the key does nothing.
  st()->mux_mode = 17;
  st()->pb_enter = 1;
  press(msg_key_num3);
  EXPECT_EQ(calls(), S({call("handle_cursor_key", {msg_key_num3, 17})}));
  st()->pb_enter = 0;
  press(msg_key_num3);
  EXPECT_EQ(calls(), S());
}

// ---- ENTER -----------------------------------------------------------------------

TEST_F(live_keys, EnterSwitchesTheCursorInSplitLayoutsAndThePlaybackCursor) {
  // In a split layout each ENTER toggles cursor_mode and is also passed to the cursor handler with
  // mode 2.
  st()->mux_mode = DISPLAY_9;
  press(msg_key_enter);
  EXPECT_EQ(getstat_cursor_mode(), 1);
  press(msg_key_enter);
  EXPECT_EQ(getstat_cursor_mode(), 0);
  EXPECT_EQ(calls(), S({call("handle_cursor_key", {msg_key_enter, 2}), call("handle_cursor_key", {msg_key_enter, 2})}));

  // In single view ENTER leaves cursor_mode at 0 but is still handed to the cursor handler with
  // mode 0.
  st()->mux_mode = DISPLAY_SINGLE;  // never set in single view; the cursor keys still see it
  press(msg_key_enter);
  EXPECT_EQ(getstat_cursor_mode(), 0);
  EXPECT_EQ(calls(), S({call("handle_cursor_key", {msg_key_enter, 0})}));

  // Neither the running sequence nor the event screen takes ENTER: no call is expected for either
  // press.
  st()->mux_mode = DISPLAY_SEQUENCE;  // the sequence runs
  press(msg_key_enter);
  st()->mux_mode = DISPLAY_16;
  st()->event_screen = 1;
  press(msg_key_enter);
  EXPECT_EQ(calls(), S());
  st()->event_screen = 0;

  // In playback, mode 11 leaves pb_enter at 0 and makes no call. Mode 15 sets pb_enter and passes
  // the key on with 15.
  st()->op_mode = OP_MODE_PLAYBACK;
  st()->mux_mode = 11;  // playback without live tiles
  press(msg_key_enter);
  EXPECT_EQ(getstat_pb_enter(), 0);
  st()->mux_mode = 15;
  press(msg_key_enter);
  EXPECT_EQ(getstat_pb_enter(), 1);
  EXPECT_EQ(calls(), S({call("handle_cursor_key", {msg_key_enter, 15})}));
}

// In the PTZ mode ENTER is sent to the camera only while the camera's own menu is open. The last
// argument of press passes through as the last argument of ptz_cmd, here 1, with speed 50.
TEST_F(live_keys, EnterInThePtzModeEntersTheCameraMenuOnlyWhileItIsOpen) {
  st()->op_mode = OP_MODE_PTZ;
  st()->mux_mode = DISPLAY_SINGLE;
  st()->single_channel = 3;
  press(msg_key_enter, 0, 0, 1);
  EXPECT_EQ(calls(), S());
  st()->ptz_cam_menu = 1;
  press(msg_key_enter, 0, 0, 1);
  EXPECT_EQ(calls(), S({call("ptz_cmd", {3, PTZ_MENU_ENTER, 50, 1})}));
}

// ---- LEFT and RIGHT --------------------------------------------------------------

TEST_F(live_keys, PageKeysTurnThePagesOfTheNineAndFourTileLayouts) {
  // Rows give the layout, the starting page, the multi-tile dwell, the key, the page expected and
  // whether the landing page is the auto page that starts the sequence.
  struct row {
    int mode, page, multi;
    uint32_t key;
    int expect_page;
    bool starts_sequence;
  } const rows[] = {
      // nine tiles: LEFT 0 -> 2 -> 1 -> 0, RIGHT 0 -> 1 -> 2 -> 0
      {DISPLAY_9, 0, 2, msg_key_left, 2, true},
      {DISPLAY_9, 2, 2, msg_key_left, 1, false},
      {DISPLAY_9, 1, 2, msg_key_left, 0, false},
      {DISPLAY_9, 0, 2, msg_key_right, 1, false},
      {DISPLAY_9, 1, 2, msg_key_right, 2, true},
      {DISPLAY_9, 2, 2, msg_key_right, 0, false},
      // without a multi-tile dwell the auto page is stepped over
      {DISPLAY_9, 1, 0, msg_key_right, 0, false},
      {DISPLAY_9, 0, 0, msg_key_left, 1, false},
      // four tiles: LEFT 0 -> 4 -> 3 -> 2 -> 1 -> 0, RIGHT the other way
      {DISPLAY_4, 0, 2, msg_key_left, 4, true},
      {DISPLAY_4, 4, 2, msg_key_left, 3, false},
      {DISPLAY_4, 1, 2, msg_key_left, 0, false},
      {DISPLAY_4, 3, 2, msg_key_right, 4, true},
      {DISPLAY_4, 4, 2, msg_key_right, 0, false},
      {DISPLAY_4, 3, 0, msg_key_right, 0, false},
      {DISPLAY_4, 0, 0, msg_key_left, 3, false},
      // a page number outside the layout's pages counts as page 0
      {DISPLAY_9, 7, 2, msg_key_right, 1, false},
      {DISPLAY_4, -1, 2, msg_key_right, 1, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + " page " + std::to_string(r.page) + " " + get_msg_name(r.key));
    // Each row first moves the clock two seconds so that the one-second guard between page keys,
    // tested below, cannot swallow the press.
    clock_->advance_ms(2000);  // past the page-key guard
    getconf_monitoring_ptr()->multi_channel = r.multi;
    st()->mux_mode = r.mode;
    (r.mode == DISPLAY_9 ? st()->page9 : st()->page4) = r.page;
    forget();
    press(r.key);
    EXPECT_EQ((r.mode == DISPLAY_9 ? st()->page9 : st()->page4).load(), r.expect_page);
    // Landing on the auto page stops and restarts the sequence and sends no frame, because the
    // sequence thread draws. Any other page stops the sequence, redraws the layout and sends one
    // MICOM_SPLIT frame whose second byte is the layout.
    if (r.starts_sequence) {
      EXPECT_EQ(calls(), S({call("stop_autoseq"), call("start_autoseq")}));
      EXPECT_EQ(frames(), S());
    } else {
      EXPECT_EQ(calls(), S({call("stop_autoseq"), call("draw_live_layout", {r.mode, 0})}));
      const std::vector<std::vector<uint8_t>> f = frame_bytes();
      ASSERT_EQ(f.size(), 1u);
      EXPECT_EQ(f[0][0], MICOM_SPLIT);
      EXPECT_EQ(f[0][1], r.mode);
    }
  }
}

// The first LEFT turns 0 to 2. At 500 ms a second LEFT is ignored. At 1500 ms after the accepted
// press, 1000 ms after the ignored one, a third LEFT turns 2 to 1.
TEST_F(live_keys, ASecondPageKeyWithinOneSecondIsIgnored) {
  st()->mux_mode = DISPLAY_9;
  press(msg_key_left);
  EXPECT_EQ(getstat_page9(), 2);
  clock_->advance_ms(500);
  press(msg_key_left);
  EXPECT_EQ(getstat_page9(), 2);
  clock_->advance_ms(1000);
  press(msg_key_left);
  EXPECT_EQ(getstat_page9(), 1);
}

// RIGHT on four tiles turns page 0 to 1 and ends the freeze. The keyboard is told, but no 0x23
// frame is sent, and the redraw uses split(3, 4, 4).
TEST_F(live_keys, APageTurnEndsTheFreezeWithoutAFreezeRequest) {
  st()->mux_mode = DISPLAY_4;
  st()->freeze = 1;
  press(msg_key_right);
  EXPECT_EQ(getstat_freeze(), 0);
  EXPECT_EQ(calls(), S({call("stop_autoseq"), call("skbd_send_state", {SKBD_ITEM_FREEZE, 0}),
                        call("draw_live_layout", {3, 0})}));
  EXPECT_EQ(frames(), S({split(3, 4, 4)}));  // page 1 begins with camera 4
}

// In cursor mode RIGHT moves the cursor, not the page. On sixteen tiles LEFT and UP do nothing,
// and on the event screen LEFT leaves page9 at 0.
TEST_F(live_keys, ArrowsMoveTheCursorAndOtherLayoutsKeepTheirPage) {
  st()->mux_mode = DISPLAY_9;
  st()->cursor_mode = 1;
  press(msg_key_right);
  EXPECT_EQ(getstat_page9(), 0);
  EXPECT_EQ(calls(), S({call("handle_cursor_key", {msg_key_right, 2})}));
  st()->cursor_mode = 0;
  st()->mux_mode = DISPLAY_16;
  press(msg_key_left);
  press(msg_key_up);
  EXPECT_EQ(calls(), S());
  EXPECT_EQ(frames(), S());
  st()->event_screen = 1;
  st()->mux_mode = DISPLAY_9;
  press(msg_key_left);
  EXPECT_EQ(getstat_page9(), 0);
}

// Rows give the key, the second press parameter, the camera menu flag and the commands expected
// for camera index 9.
TEST_F(live_keys, ArrowsInThePtzModeSteerTheCamera) {
  st()->op_mode = OP_MODE_PTZ;
  st()->mux_mode = DISPLAY_SINGLE;
  st()->single_channel = 9;
  struct row {
    uint32_t key;
    uintptr_t p2;
    int cam_menu;
    S expect;
  } const rows[] = {
      {msg_key_left, 0, 0, {call("ptz_cmd", {9, PTZ_LEFT, 50, 1})}},
      {msg_key_right, 0, 0, {call("ptz_cmd", {9, PTZ_RIGHT, 50, 1})}},
      {msg_key_up, 0, 0, {call("ptz_cmd", {9, PTZ_UP, 50, 1})}},
      {msg_key_down, 0, 0, {call("ptz_cmd", {9, PTZ_DOWN, 50, 1})}},
      // from the remote control a move goes twice, 30 ms apart
      {msg_key_left,
       2,
       0,
       {call("ptz_cmd", {9, PTZ_LEFT, 50, 1}), call("ptz_key_delay"), call("ptz_cmd", {9, PTZ_LEFT, 50, 1})}},
      {msg_key_down,
       2,
       0,
       {call("ptz_cmd", {9, PTZ_DOWN, 50, 1}), call("ptz_key_delay"), call("ptz_cmd", {9, PTZ_DOWN, 50, 1})}},
      // the camera's own menu: its arrows, once
      {msg_key_left, 2, 1, {call("ptz_cmd", {9, PTZ_MENU_LEFT, 50, 1})}},
      {msg_key_right, 0, 1, {call("ptz_cmd", {9, PTZ_MENU_RIGHT, 50, 1})}},
      {msg_key_up, 2, 1, {call("ptz_cmd", {9, PTZ_MENU_UP, 50, 1})}},
      {msg_key_down, 0, 1, {call("ptz_cmd", {9, PTZ_MENU_DOWN, 50, 1})}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(get_msg_name(r.key)) + " p2 " + std::to_string(r.p2) + " menu " +
                 std::to_string(r.cam_menu));
    // With the camera menu open, the arrows become menu commands sent once, whatever p2 says.
    // Otherwise p2 of 2 sends the move twice with ptz_key_delay between.
    st()->ptz_cam_menu = r.cam_menu;
    const uint64_t before = plat_mono_us();
    press(r.key, 0, r.p2, 1);
    EXPECT_EQ(calls(), r.expect);
    // The double send must take at least 30 000 µs on the monotonic clock, which shows the delay
    // is really waited.
    if (r.expect.size() == 3) {
      EXPECT_GE(plat_mono_us() - before, 30000u);
    }
  }
  // A current camera outside 0 to 15 gets no command.
  st()->single_channel = 255;
  press(msg_key_left);
  EXPECT_EQ(calls(), S());
}

// ---- UP and DOWN -----------------------------------------------------------------

TEST_F(live_keys, UpAndDownMoveTheTwoTileArrangementWithWrapAround) {
  // Two-tile positions run from 0 to 4. UP adds one and DOWN takes one with wrap-around: 4 UP ->
  // 0, 0 DOWN -> 4. A position of 9 UP gives 1, as if 9 were 0.
  st()->mux_mode = DISPLAY_2;
  live_order_conf* lo = getconf_live_order_ptr();
  lo->fold2[0] = 4;
  lo->fold2[1] = 9;
  struct row {
    int from;
    uint32_t key;
    int to;
  } const rows[] = {
      {4, msg_key_up, 0}, {0, msg_key_down, 4}, {2, msg_key_up, 3}, {2, msg_key_down, 1}, {9, msg_key_up, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.from) + " " + get_msg_name(r.key));
    st()->two_tile_pos = r.from;
    press(r.key);
    EXPECT_EQ(getstat_two_tile_pos(), r.to);
    // Both draws use camera 9, from fold2[1]: first with TILE_CLEAR_OSD, then plain. The frame
    // 0x24 carries the new position.
    EXPECT_EQ(calls(),
              S({call("draw_live_tile", {7, 1, 9, 0, 1, TILE_CLEAR_OSD}), call("draw_live_tile", {7, 1, 9, 0, 1, 0})}));
    EXPECT_EQ(frames(), S({frame(0x24, r.to)}));
  }
  // Frozen: nothing moves.
  st()->freeze = 1;
  st()->two_tile_pos = 2;
  press(msg_key_up);
  EXPECT_EQ(getstat_two_tile_pos(), 2);
  EXPECT_EQ(calls(), S());
  EXPECT_EQ(frames(), S());
}

// In playback mode 15 DOWN moves pb_two_tile_pos from 0 to 4. It clears a tile of mode 15, draws
// pb_live_ch 6 and sends 0x24 with 4. With pb_enter set the key goes to the cursor handler and the
// position stays.
TEST_F(live_keys, UpAndDownInThePlaybackTwoTileLayout) {
  st()->op_mode = OP_MODE_PLAYBACK;
  st()->mux_mode = 15;
  st()->pb_live_ch = 6;
  st()->pb_two_tile_pos = 0;
  press(msg_key_down);
  EXPECT_EQ(getstat_pb_two_tile_pos(), 4);
  EXPECT_EQ(calls(),
            S({call("draw_live_tile", {15, 1, 0, 0, 0, TILE_CLEAR_OSD}), call("draw_live_tile", {7, 1, 6, 0, 0, 0})}));
  EXPECT_EQ(frames(), S({frame(0x24, 4)}));
  st()->pb_enter = 1;
  press(msg_key_down);
  EXPECT_EQ(getstat_pb_two_tile_pos(), 4);
  EXPECT_EQ(calls(), S({call("handle_cursor_key", {msg_key_down, 15})}));
}

// ---- ZOOM and FREEZE ---------------------------------------------------------------

TEST_F(live_keys, ZoomTogglesTheZoomBoxInSingleViewOnly) {
  // ZOOM outside single view does nothing.
  st()->mux_mode = DISPLAY_16;
  press(msg_key_zoom);
  EXPECT_EQ(getstat_zoom_box(), 0);
  EXPECT_EQ(calls(), S());

  st()->mux_mode = DISPLAY_SINGLE;
  // In single view ZOOM toggles zoom_box. It draws the zoom icon, tells the keyboard and sends
  // 0x23 with the first byte following the box: 1 on, 0 off.
  press(msg_key_zoom);
  EXPECT_EQ(getstat_zoom_box(), 1);
  EXPECT_EQ(calls(), S({call("draw_zoom_icon", {0, 1}), call("skbd_send_state", {SKBD_ITEM_ZOOM, 1})}));
  EXPECT_EQ(frames(), S({frame(0x23, 1, 0)}));
  press(msg_key_zoom);
  EXPECT_EQ(getstat_zoom_box(), 0);
  EXPECT_EQ(calls(), S({call("draw_zoom_icon", {0, 0}), call("skbd_send_state", {SKBD_ITEM_ZOOM, 0})}));
  EXPECT_EQ(frames(), S({frame(0x23, 0, 0)}));

  // The player's zoom: ZOOM ends both.
  st()->zoom = 1;
  st()->zoom_box = 1;
  press(msg_key_zoom);
  EXPECT_EQ(getstat_zoom(), 0);
  EXPECT_EQ(getstat_zoom_box(), 0);
  EXPECT_EQ(frames(), S({frame(0x23, 0, 0)}));
}

TEST_F(live_keys, FreezeTogglesInTheLiveViewAndZoomsWideInThePtzMode) {
  st()->mux_mode = DISPLAY_16;
  // FREEZE toggles freeze. It draws the icon, tells the keyboard and sends 0x23 with the second
  // byte following the freeze.
  press(msg_key_freeze);
  EXPECT_EQ(getstat_freeze(), 1);
  EXPECT_EQ(calls(), S({call("draw_freeze_icon", {1}), call("skbd_send_state", {SKBD_ITEM_FREEZE, 1})}));
  EXPECT_EQ(frames(), S({frame(0x23, 0, 1)}));
  press(msg_key_freeze);
  EXPECT_EQ(getstat_freeze(), 0);
  EXPECT_EQ(frames(), S({frame(0x23, 0, 0)}));
  forget();

  // In the PTZ mode FREEZE zooms wide and ZOOM zooms tele for camera index 2, each with the fourth
  // press argument. With p2 of 2 both do nothing, and the live freeze stays 0.
  st()->op_mode = OP_MODE_PTZ;
  st()->single_channel = 2;
  press(msg_key_freeze, 0, 0, 1);
  press(msg_key_zoom, 0, 0, 0);
  press(msg_key_freeze, 0, 2, 0);  // the remote's FREEZE and ZOOM do nothing here
  press(msg_key_zoom, 0, 2, 0);
  EXPECT_EQ(calls(), S({call("ptz_cmd", {2, PTZ_ZOOM_WIDE, 50, 1}), call("ptz_cmd", {2, PTZ_ZOOM_TELE, 50, 0})}));
  EXPECT_EQ(getstat_freeze(), 0);
  EXPECT_EQ(frames(), S());
}

// ---- PTZ -------------------------------------------------------------------------

TEST_F(live_keys, ThePtzKeyTakesOnlyASteerableCamera) {
  // Only camera index 3 gets a protocol, so index 4 serves as a camera without one.
  getconf_camera_ptr()->m_ptz_dev.cams[3].protocol = 7;
  struct row {
    const char* what;
    int mode, channel, video, vloss, freeze, zoom, cursor, no_hdd;
    bool taken;
  } const rows[] = {
      {"single view", DISPLAY_SINGLE, 3, 1, 0, 0, 0, 0, 0, true},
      {"split with the cursor", DISPLAY_9, 3, 1, 0, 0, 0, 1, 0, true},
      {"split without the cursor", DISPLAY_9, 3, 1, 0, 0, 0, 0, 0, false},
      {"sequence with the cursor", DISPLAY_SEQUENCE, 3, 1, 0, 0, 0, 1, 0, false},
      {"no protocol", DISPLAY_SINGLE, 4, 1, 0, 0, 0, 0, 0, false},
      {"video loss", DISPLAY_SINGLE, 3, 1, 1 << 3, 0, 0, 0, 0, false},
      {"covert video", DISPLAY_SINGLE, 3, 2, 0, 0, 0, 0, 0, false},
      {"frozen", DISPLAY_SINGLE, 3, 1, 0, 1, 0, 0, 0, false},
      {"zoomed", DISPLAY_SINGLE, 3, 1, 0, 0, 1, 0, 0, false},
      {"empty tile", DISPLAY_SINGLE, 255, 1, 0, 0, 0, 0, 0, false},
      {"no camera found", DISPLAY_SINGLE, -1, 1, 0, 0, 0, 0, 0, false},
      {"no disk", DISPLAY_SINGLE, 3, 1, 0, 0, 0, 0, 1, false},
  };
  // Each row sets every field that it varies. A taken press goes to the cursor handler with the
  // layout; a refused one calls nothing. Video loss is bit 3 of vloss_mask, the bit of index 3. No
  // row sends a frame.
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    st()->mux_mode = r.mode;
    st()->single_channel = r.channel;
    cam(3).video = r.video;
    st()->vloss_mask = r.vloss;
    st()->freeze = r.freeze;
    st()->zoom = r.zoom;
    st()->cursor_mode = r.cursor;
    st()->no_hdd = r.no_hdd;
    press(msg_key_ptz);
    EXPECT_EQ(calls(), r.taken ? S({call("handle_cursor_key", {msg_key_ptz, r.mode})}) : S());
    EXPECT_EQ(frames(), S());
  }
}

TEST_F(live_keys, ThePtzKeyInThePtzModeLeavesIt) {
  st()->op_mode = OP_MODE_PTZ;
  st()->mux_mode = DISPLAY_4;
  st()->ptz_active = 1;
  // The fake cursor handler stands for what leaving the PTZ mode does. It sets op_mode so the test
  // can see which frame follows.
  fakes().cursor_key = [](dvr_message*, int) { setstat_op_mode(OP_MODE_LIVE); };
  press(msg_key_ptz);
  // ptz_active is cleared, the key reaches the cursor handler with mode 3, and a 0x30 frame
  // follows with 0 as its last byte after the return to live.
  EXPECT_EQ(st()->ptz_active.load(), 0);
  EXPECT_EQ(calls(), S({call("handle_cursor_key", {msg_key_ptz, 3})}));
  EXPECT_EQ(frames(), S({frame(0x30, 0, 0)}));

  // When the cursor keys leave it for a PTZ screen, the multiplexer is told so.
  st()->op_mode = OP_MODE_PTZ;
  // When the handler moves to the PTZ popup instead, the same frame carries 1 as its last byte.
  fakes().cursor_key = [](dvr_message*, int) { setstat_op_mode(OP_MODE_PTZ_POPUP); };
  press(msg_key_ptz);
  EXPECT_EQ(frames(), S({frame(0x30, 0, 1)}));
}

TEST_F(live_keys, KeysOfThePtzModeOpenThePtzScreensAndZoomTheCamera) {
  st()->op_mode = OP_MODE_PTZ;
  st()->mux_mode = DISPLAY_SINGLE;
  st()->single_channel = 5;
  st()->ptz_active = 1;
  // TELE with p2 of 2 is sent twice with the delay between, and WIDE with p2 of 0 once. Each
  // command's last argument is the press's fourth argument.
  press(msg_key_tele, 0, 2, 0);
  press(msg_key_wide, 0, 0, 1);
  EXPECT_EQ(calls(), S({call("ptz_cmd", {5, PTZ_ZOOM_TELE, 50, 0}), call("ptz_key_delay"),
                        call("ptz_cmd", {5, PTZ_ZOOM_TELE, 50, 0}), call("ptz_cmd", {5, PTZ_ZOOM_WIDE, 50, 1})}));

  // PRESET: the PTZ popup; the live modes end first.
  st()->freeze = 1;
  // PRESET ends the live modes before the popup opens: the clock stops, the screen clears, the
  // freeze is released and the sequence stops. The frames follow: 0x23 0 0, then 0x30 0 1.
  press(msg_key_preset);
  EXPECT_EQ(getstat_op_mode(), OP_MODE_PTZ_POPUP);
  EXPECT_EQ(st()->ptz_active.load(), 0);
  EXPECT_EQ(menu_get_current(), get_ptz_popup_menu());
  EXPECT_EQ(calls(),
            S({call("set_live_clock_run", {0}), call("osg_clear_screen"),
               call("skbd_send_state", {SKBD_ITEM_FREEZE, 0}), call("stop_autoseq"), "menu_change(ptz_popup)"}));
  EXPECT_EQ(frames(), S({frame(0x23, 0, 0), frame(0x30, 0, 1)}));
  // Leaving the popup sends 0x31 0.
  menu_exit();
  EXPECT_EQ(frames(), S({frame(0x31, 0)}));  // the menu left

  // MENU with the camera's own menu open: that menu ends, the popup opens.
  st()->op_mode = OP_MODE_PTZ;
  st()->ptz_cam_menu = 1;
  // MENU with the camera's menu open first ends that menu, with PTZ_MENU_END at speed 0, then
  // opens the popup. It sends no frame, since no live mode is active.
  press(msg_key_menu, 0, 0, 1);
  EXPECT_EQ(getstat_op_mode(), OP_MODE_PTZ_POPUP);
  EXPECT_EQ(getstat_ptz_cam_menu(), 0);
  EXPECT_EQ(calls(), S({call("ptz_cmd", {5, PTZ_MENU_END, 0, 1}), "menu_change(ptz_popup)"}));
  EXPECT_EQ(frames(), S());
  menu_exit();
  EXPECT_EQ(frames(), S({frame(0x31, 0)}));

  // SEARCH and VIEW: the PTZ function bar.
  st()->op_mode = OP_MODE_PTZ;
  // SEARCH opens the PTZ function bar after the same clock, screen and sequence steps. No freeze
  // release is expected, because the freeze was already released above.
  press(msg_key_search);
  EXPECT_EQ(getstat_op_mode(), OP_MODE_PTZ_FUNCTION);
  EXPECT_EQ(calls(), S({call("set_live_clock_run", {0}), call("osg_clear_screen"), call("stop_autoseq"),
                        "menu_change(ptz_function)"}));
  EXPECT_EQ(frames(), S({frame(0x30, 0, 1)}));
  menu_exit();

  // From the remote, MENU and SEARCH do not open them; in a split layout
  // nothing opens.
  st()->op_mode = OP_MODE_PTZ;
  // With p2 of 2, MENU and SEARCH open nothing. In a split layout VIEW and PRESET open nothing
  // either, and op_mode stays PTZ.
  press(msg_key_menu, 0, 2, 0);
  press(msg_key_search, 0, 2, 0);
  st()->mux_mode = DISPLAY_4;
  press(msg_key_view);
  press(msg_key_preset);
  EXPECT_EQ(getstat_op_mode(), OP_MODE_PTZ);
  EXPECT_EQ(calls(), S());
  // Outside the PTZ mode these keys do nothing here.
  st()->op_mode = OP_MODE_LIVE;
  press(msg_key_tele);
  EXPECT_EQ(calls(), S());
}

TEST_F(live_keys, EnterPtzModeAndItsReturnThroughTheLiveScreen) {
  // Entering the PTZ mode leaves cursor mode, sets ptz_active, tells the keyboard and sends 0x30
  // with 1 and 1.
  st()->mux_mode = DISPLAY_SINGLE;
  st()->cursor_mode = 1;
  enter_ptz_mode();
  EXPECT_EQ(getstat_op_mode(), OP_MODE_PTZ);
  EXPECT_EQ(getstat_cursor_mode(), 0);
  EXPECT_EQ(st()->ptz_active.load(), 1);
  EXPECT_EQ(calls(), S({call("skbd_enter_ptz_mode")}));
  EXPECT_EQ(frames(), S({frame(0x30, 1, 1)}));
}

// Rows give the layout, both pages and the dwell, then the expected result of is_autoseq_active
// and the pages afterwards. The call can change a page, not only report.
TEST_F(live_keys, ASequenceIsActiveOnTheSequenceLayoutAndOnAutoPagesWithADwell) {
  struct row {
    int mode, page9, page4, multi;
    int active, page9_after, page4_after;
  } const rows[] = {
      {DISPLAY_SEQUENCE, 0, 0, 0, 1, 0, 0},
      {DISPLAY_9, 2, 0, 3, 1, 2, 0},
      {DISPLAY_4, 0, 4, 1, 1, 0, 4},
      {DISPLAY_9, 1, 4, 3, 0, 1, 4},
      {DISPLAY_16, 2, 4, 3, 0, 2, 4},
      {DISPLAY_SINGLE, 2, 4, 0, 0, 2, 4},
      // without a multi-tile dwell the auto page is left for page 0
      {DISPLAY_9, 2, 4, 0, 0, 0, 4},
      {DISPLAY_4, 2, 4, 0, 0, 2, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + "/" + std::to_string(r.page9) + "/" + std::to_string(r.page4) + "/" +
                 std::to_string(r.multi));
    // Without a dwell, an auto page of the current layout is reset to 0, as in rows 9/2/4/0 and
    // 4/2/4/0. The page of the other layout is left alone.
    st()->mux_mode = r.mode;
    st()->page9 = r.page9;
    st()->page4 = r.page4;
    getconf_monitoring_ptr()->multi_channel = r.multi;
    EXPECT_EQ(is_autoseq_active(), r.active);
    EXPECT_EQ(getstat_page9(), r.page9_after);
    EXPECT_EQ(getstat_page4(), r.page4_after);
  }
}

// ---- AUTOSEQ and the system messages -----------------------------------------------

TEST_F(live_keys, AutoseqStartsTheFullScreenSequence) {
  // The autoseq message turns nine tiles into the sequence. A second message while it runs, one
  // during a busy popup and one in playback must each call nothing.
  st()->mux_mode = DISPLAY_9;
  press(msg_autoseq);
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_SEQUENCE);
  EXPECT_EQ(calls(), S({call("start_autoseq")}));
  press(msg_autoseq);  // already running
  st()->mux_mode = DISPLAY_16;
  st()->popup_busy = 1;
  press(msg_autoseq);
  st()->popup_busy = 0;
  st()->op_mode = OP_MODE_PLAYBACK;
  press(msg_autoseq);
  EXPECT_EQ(calls(), S());
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_16);
}

TEST_F(live_keys, SearchDisplayReopensTheSearchOverPlaybackOrRefusesIt) {
  // In playback, the search display message reopens the search menu, keeps pb_on set and clears
  // pb_enter. With search_menu_kind 1 it opens the event search instead.
  st()->op_mode = OP_MODE_PLAYBACK;
  st()->pb_enter = 1;
  press(msg_search_display);
  EXPECT_EQ(getstat_op_mode(), OP_MODE_SEARCH);
  EXPECT_EQ(getstat_pb_on(), 1);
  EXPECT_EQ(getstat_pb_enter(), 0);
  EXPECT_EQ(calls(), S({"menu_change(search)"}));
  menu_exit();
  st()->op_mode = OP_MODE_PLAYBACK;
  st()->search_menu_kind = 1;
  press(msg_search_display);
  EXPECT_EQ(calls(), S({"menu_change(search_event)"}));
  menu_exit();

  // Live view, nothing in the way: nothing (the search login is the menu's).
  st()->op_mode = OP_MODE_LIVE;
  press(msg_search_display);
  // The wait for icon threads comes before the checks, so the calls of any icon thread are
  // recorded when calls() is read.
  ASSERT_EQ(live_wait_icon_threads(), 0);
  EXPECT_EQ(calls(), S());
  // A backup runs: "cannot play" for two seconds.
  st()->backup_run = 1;
  // While a backup runs, the "cannot play" icon is shown and cleared at least two seconds later,
  // measured on plat_time.
  const time_t before = plat_time();
  press(msg_search_display);
  ASSERT_EQ(live_wait_icon_threads(), 0);
  EXPECT_GE(plat_time() - before, 2);
  EXPECT_EQ(calls(), S({call("draw_state_icon", {STATE_ICON_CANNOT_PLAY, 1}),
                        call("draw_state_icon", {STATE_ICON_CANNOT_PLAY, 0})}));
  // Without a disk the message does nothing.
  st()->no_hdd = 1;
  press(msg_search_display);
  ASSERT_EQ(live_wait_icon_threads(), 0);
  EXPECT_EQ(calls(), S());
}

TEST_F(live_keys, MenuUpdatesOfTheWebBridgeRedrawTheLiveView) {
  st()->mux_mode = DISPLAY_4;
  const S restore = {call("draw_live_layout", {3, 0}), call("set_live_clock_run", {1}),
                     call("osg_set_layout_regs", {0, 1})};
  // Rows give the category, item and origin of a menu update. A redraw clears the live clock and
  // then draws the layout again; origin 0 never redraws.
  struct row {
    uintptr_t category, item, origin;
    bool redraws;
  } const rows[] = {
      {0, 0, 1, true}, {0, 1, 1, true},  {0, 8, 1, true},  {1, 0, 1, true},  {1, 1, 1, true},
      {2, 5, 1, true}, {0, 2, 1, false}, {1, 2, 1, false}, {3, 0, 1, false}, {2, 0, 0, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.category) + "/" + std::to_string(r.item) + " from " + std::to_string(r.origin));
    press(msg_menu_update, r.category, r.item, r.origin);
    S expect;
    if (r.redraws) {
      expect = {call("clear_live_clock")};
      expect.insert(expect.end(), restore.begin(), restore.end());
    }
    EXPECT_EQ(calls(), expect);
    // Each row's frames are read without being checked, so only the calls are compared.
    frames();
  }
  // With the event screen only the clock is cleared; with a system popup nothing.
  st()->event_screen = 1;
  // On the event screen only the clock is cleared; with a system popup busy the update does
  // nothing at all.
  press(msg_menu_update, 2, 0, 1);
  EXPECT_EQ(calls(), S({call("clear_live_clock")}));
  st()->event_screen = 0;
  st()->popup_busy = 1;
  press(msg_menu_update, 2, 0, 1);
  EXPECT_EQ(calls(), S());
  st()->popup_busy = 0;

  // In the PTZ mode the view is drawn again and the PTZ mode left.
  st()->op_mode = OP_MODE_PTZ;
  st()->mux_mode = DISPLAY_SINGLE;
  // In the PTZ mode single view is redrawn with TILE_PTZ_SELECTED. Then a PTZ key with mode 0 goes
  // to the cursor handler, which leaves the PTZ mode.
  press(msg_menu_update, 1, 0, 1);
  EXPECT_EQ(calls(), S({call("draw_live_layout", {0, TILE_PTZ_SELECTED}), call("set_live_clock_run", {1}),
                        call("osg_set_layout_regs", {0, 1}), call("handle_cursor_key", {msg_key_ptz, 0})}));

  // The disk-end setting: overwriting makes the disk-full icon go.
  st()->op_mode = OP_MODE_LIVE;
  // With disk_end_mode 1, item 7 of category 0 clears the disk-full icon. With 0 it draws nothing.
  getconf_system_ptr()->m_disk_mode.disk_end_mode = 1;
  press(msg_menu_update, 0, 7, 1);
  EXPECT_EQ(calls(), S({call("draw_full_icon", {0})}));
  getconf_system_ptr()->m_disk_mode.disk_end_mode = 0;
  press(msg_menu_update, 0, 7, 1);
  EXPECT_EQ(calls(), S());
}

TEST_F(live_keys, PlaybackDisplayModesReachTheLiveTilesOfPlayback) {
  press(msg_play_display_mode, 6);
  EXPECT_EQ(calls(), S({call("show_pb_live_tiles", {6})}));
}

// ---- returning to the live view ------------------------------------------------------

TEST_F(live_keys, RestoreLiveScreenByOperatingMode) {
  // Every row restores with channel 3 and cursor mode on. Each ends with the clock started and the
  // layout registers set. Cursor mode is cleared only on a return to the live mode, and exactly
  // one frame, a MICOM_SPLIT_25, is sent.
  struct row {
    const char* what;
    int op_mode, mux_mode;
    int expect_op;
    S expect;
  } const rows[] = {
      {"PTZ popup closes",
       OP_MODE_PTZ_POPUP,
       DISPLAY_SINGLE,
       OP_MODE_PTZ,
       {call("draw_live_tile", {0, 0, 3, TILE_CURSOR_OFF, 0, TILE_PTZ_SELECTED})}},
      {"PTZ function bar closes",
       OP_MODE_PTZ_FUNCTION,
       DISPLAY_SINGLE,
       OP_MODE_PTZ,
       {call("draw_live_tile", {0, 0, 3, TILE_CURSOR_OFF, 0, TILE_PTZ_SELECTED})}},
      {"PTZ single view", OP_MODE_PTZ, DISPLAY_SINGLE, OP_MODE_PTZ, {call("draw_live_layout", {0, TILE_PTZ_SELECTED})}},
      {"PTZ split",
       OP_MODE_PTZ,
       DISPLAY_6,
       OP_MODE_PTZ,
       {call("draw_live_layout", {DISPLAY_6, 0}), call("ptz_tile_mark", {1})}},
      {"setup screen", OP_MODE_SETUP, DISPLAY_9, OP_MODE_LIVE, {call("draw_live_layout", {DISPLAY_9, 0})}},
      {"sequence layout", OP_MODE_SETUP, DISPLAY_SEQUENCE, OP_MODE_LIVE, {call("start_autoseq")}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    st()->op_mode = r.op_mode;
    st()->mux_mode = r.mux_mode;
    st()->single_channel = 3;
    st()->cursor_mode = 1;
    restore_live_screen();
    EXPECT_EQ(getstat_op_mode(), r.expect_op);
    S expect = r.expect;
    expect.push_back(call("set_live_clock_run", {1}));
    expect.push_back(call("osg_set_layout_regs", {0, 1}));
    EXPECT_EQ(calls(), expect);
    EXPECT_EQ(getstat_cursor_mode(), r.expect_op == OP_MODE_LIVE ? 0 : 1);
    const std::vector<std::vector<uint8_t>> f = frame_bytes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0][0], MICOM_SPLIT_25);
  }
}

TEST_F(live_keys, RestoreLiveScreenAfterPlaybackWithZoomAndIcons) {
  // After playback the live layout comes back from live_mux_mode: four tiles. The playback and
  // zoom flags are cleared, and the disk-full and fan-fail icons are redrawn from hdd_full and
  // fan_ok.
  st()->op_mode = OP_MODE_PLAYBACK;
  st()->mux_mode = 17;
  st()->live_mux_mode = DISPLAY_4;
  st()->pb_on = 1;
  st()->zoom = 1;
  st()->hdd_full = 1;
  st()->fan_ok = 0;
  st()->video_std = 1;
  restore_live_screen();
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_4);
  EXPECT_EQ(getstat_pb_on(), 0);
  EXPECT_EQ(getstat_zoom(), 0);
  EXPECT_EQ(getstat_op_mode(), OP_MODE_LIVE);
  // Here osg_set_layout_regs gets 0 as its second argument where the other restores, which leave
  // video_std alone, expect 1; this setup sets video_std to 1.
  EXPECT_EQ(calls(), S({call("draw_live_layout", {3, 0}), call("set_live_clock_run", {1}), call("draw_full_icon", {1}),
                        call("draw_fan_fail_icon", {1}), call("osg_set_layout_regs", {0, 0})}));
  const S f = frames();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], split(3, 4, 0));
  EXPECT_EQ(f[1], frame(0x23, 0, 0));
  EXPECT_EQ(f[2].substr(0, 2), "25");
}

TEST_F(live_keys, CancelLiveModesLeavesEveryLiveOverlayInOrder) {
  st()->mux_mode = DISPLAY_SINGLE;
  st()->cursor_mode = 1;
  st()->event_screen = 1;
  st()->event_ch_mask = 0x0030;
  // Every live overlay is active at once so the order of release can be checked. Event channel
  // mask 0x0030 covers camera indices 4 and 5.
  st()->freeze = 1;
  st()->zoom = 1;
  st()->zoom_box = 1;
  cancel_live_modes();
  EXPECT_EQ(getstat_cursor_mode(), 0);
  EXPECT_EQ(getstat_event_screen(), 0);
  EXPECT_EQ(getstat_event_ch_mask(), 0);
  EXPECT_EQ(getstat_freeze(), 0);
  EXPECT_EQ(getstat_zoom(), 0);
  EXPECT_EQ(getstat_zoom_box(), 0);
  EXPECT_EQ(calls(), S({call("set_live_clock_run", {0}), call("osg_clear_screen"),
                        call("skbd_send_state", {SKBD_ITEM_FREEZE, 0}), call("skbd_send_state", {SKBD_ITEM_ZOOM, 0}),
                        call("stop_autoseq")}));
  // event split, freeze off (zoom still on), zoom off, zoom off again for the box
  EXPECT_EQ(frames(), S({split(0, 1, 0), frame(0x23, 1, 0), frame(0x23, 0, 0), frame(0x23, 0, 0)}));
}

TEST_F(live_keys, ReleaseZoomFreezeLeavesTheIcons) {
  st()->zoom_box = 1;
  st()->freeze = 1;
  // release_zoom_freeze clears the box and the freeze and tells the keyboard, but draws no icon.
  // The first frame still carries freeze 1 because the zoom goes first.
  release_zoom_freeze();
  EXPECT_EQ(getstat_zoom_box(), 0);
  EXPECT_EQ(getstat_freeze(), 0);
  EXPECT_EQ(calls(), S({call("skbd_send_state", {SKBD_ITEM_ZOOM, 0}), call("skbd_send_state", {SKBD_ITEM_FREEZE, 0}),
                        call("skbd_send_state", {SKBD_ITEM_FREEZE, 0})}));
  EXPECT_EQ(frames(), S({frame(0x23, 0, 1), frame(0x23, 0, 0)}));
  // With nothing left to release, a second call sends nothing.
  release_zoom_freeze();
  EXPECT_EQ(calls(), S());
  EXPECT_EQ(frames(), S());
}

// ---- the first live screen -----------------------------------------------------------

TEST_F(live_keys, FirstLiveScreenWithEachMarker) {
  // No marker: sixteen tiles, the second indicator off, the live view.
  show_first_live_screen();
  // Without a marker file the first screen loads bitmaps, starts the OSD thread, draws sixteen
  // tiles and sends two frames, split(1, 16, 0) first. The second indicator is set to 0.
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_16);
  EXPECT_EQ(outputs(), S({"second_indicator 0"}));
  EXPECT_EQ(calls(), S({call("load_live_bitmaps"), call("start_live_osd_thread"), call("draw_live_layout", {1, 0}),
                        call("set_live_clock_run", {1}), call("osg_set_layout_regs", {0, 1})}));
  const S f = frames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], split(1, 16, 0));

  // First boot: the indicator on once, the marker gone.
  ASSERT_EQ(plat_touch("/root/FIRST_BOOT"), 0);
  testing::internal::CaptureStderr();
  show_first_live_screen();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("########### FIRST_BOOTING ##########\n"), std::string::npos);
  EXPECT_FALSE(plat_exists("/root/FIRST_BOOT"));
  EXPECT_EQ(outputs(), S({"second_indicator 1"}));
  forget();

  // Diagnostics: the diagnostics screen and nothing else.
  ASSERT_EQ(plat_touch("/root/diag_mode"), 0);
  // With diag_mode present only the diagnostics menu opens after the bitmaps and the thread.
  // FIRST_BOOT is left in place and no indicator output is made.
  ASSERT_EQ(plat_touch("/root/FIRST_BOOT"), 0);
  show_first_live_screen();
  EXPECT_EQ(calls(), S({call("load_live_bitmaps"), call("start_live_osd_thread"), "menu_change(diag)"}));
  EXPECT_TRUE(plat_exists("/root/FIRST_BOOT"));
  EXPECT_EQ(outputs(), S());
  menu_exit();
  plat_unlink("/root/diag_mode");

  // One channel only: camera 1 full screen with its audio.
  forget();
  // With one channel only, the first screen is single view on camera index 0 with its audio on.
  getconf_monitoring_ptr()->only_one_channel = 1;
  show_first_live_screen();
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_SINGLE);
  EXPECT_EQ(getstat_audio_single(), 0);
}

TEST_F(live_keys, NoLiveKeyWhileAScreenIsOpen) {
  // An empty descriptor made current through menu_change stands for any open screen. While it is
  // current, MODE and number key 3 must change nothing and send no frame.
  static menu_desc screen = {};
  menu_change(&screen);
  st()->mux_mode = DISPLAY_16;
  press(msg_key_mode);
  press(msg_key_num3);
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_16);
  EXPECT_EQ(frames(), S());
  menu_exit();
}

}  // namespace
