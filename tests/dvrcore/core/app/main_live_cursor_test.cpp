// Live cursor and tile maps: cursor movement over every layout, the cameras
// of the tiles, camera placement (saved for the live layouts), AUDIO and PTZ
// on the cursor camera, and the live tiles of the playback layouts.  Screen
// calls are recorded, multiplexer requests are microcontroller frames.
#include "main_live_cursor.h"

#include <cstring>
#include <string>
#include <vector>

#include "live_fixture.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "menu_popup_passwd2.h"
#include "mid_osg_live.h"

namespace {

using S = std::vector<std::string>;
constexpr int kL = msg_key_left, kR = msg_key_right, kU = msg_key_up, kD = msg_key_down;

class live_cursor : public live_test {
 protected:
  sysstat* st() { return getstat_ptr(); }
  live_order_conf* order() { return getconf_live_order_ptr(); }
  camera_cam& cam(int c) { return getconf_camera_ptr()->m_camera_config.cams[c]; }

  // Live tiles of the playback layouts with cameras that tell them apart.
  void number_pb_tiles() {
    st()->pb_live_ch = 9;
    for (int i = 0; i < 5; ++i) st()->pb_live5[i] = 10 + i;
    for (int i = 0; i < 8; ++i) st()->pb_live8[i] = 8 + i;
    for (int i = 0; i < 12; ++i) st()->pb_live12[i] = 4 + i;
    for (int i = 0; i < 15; ++i) st()->pb_live15[i] = 15 - i;
  }
  // The cursor position of a mode (of the page shown for 2 and 3).
  stat_word& cursor(int mode) {
    if (mode == DISPLAY_9) return st()->cursor9[st()->page9];
    if (mode == DISPLAY_4) return st()->cursor4[st()->page4];
    return st()->cursor_pos[mode];
  }
  void key(int id, int mode) {
    dvr_message m{};
    m.id = static_cast<uint32_t>(id);
    handle_cursor_key(&m, mode);
  }
  static std::string tile(int mode, int t, int camera, int frame, int clear = 0, long long flags = 0) {
    return call("draw_live_tile", {mode, t, camera, frame, clear, flags});
  }
};

// ---- movement ------------------------------------------------------------------

struct move_case {
  int mode, page, pb_channel, from, key, to;
};

// Every row of the movement rules, the refusals onto the playback picture
// and the layouts and pages that do not move.
// clang-format off
const move_case kMoves[] = {
    // sixteen tiles: no wrap at the edges
    {1, 0, 0, 5, kL, 4}, {1, 0, 0, 4, kL, 4}, {1, 0, 0, 2, kR, 3}, {1, 0, 0, 3, kR, 3},
    {1, 0, 0, 6, kU, 2}, {1, 0, 0, 2, kU, 2}, {1, 0, 0, 9, kD, 13}, {1, 0, 0, 13, kD, 13},
    // nine tiles, pages 0 and 1; the auto page does not move
    {2, 0, 0, 4, kL, 3}, {2, 0, 0, 3, kL, 3}, {2, 1, 0, 4, kR, 5}, {2, 1, 0, 5, kR, 5},
    {2, 0, 0, 4, kU, 1}, {2, 0, 0, 1, kU, 1}, {2, 0, 0, 4, kD, 7}, {2, 0, 0, 7, kD, 7},
    {2, 2, 0, 4, kR, 4},
    // four tiles, pages 0 to 3; the auto page does not move
    {3, 1, 0, 1, kL, 0}, {3, 1, 0, 0, kL, 0}, {3, 3, 0, 0, kR, 1}, {3, 3, 0, 1, kR, 1},
    {3, 0, 0, 3, kU, 1}, {3, 0, 0, 1, kU, 1}, {3, 0, 0, 0, kD, 2}, {3, 0, 0, 2, kD, 2},
    {3, 4, 0, 0, kR, 0},
    // six tiles: large 0, 1 and 2 beside it, 3 4 5 below
    {4, 0, 0, 1, kL, 0}, {4, 0, 0, 2, kL, 0}, {4, 0, 0, 4, kL, 3}, {4, 0, 0, 5, kL, 4}, {4, 0, 0, 3, kL, 3},
    {4, 0, 0, 0, kR, 1}, {4, 0, 0, 3, kR, 4}, {4, 0, 0, 4, kR, 5}, {4, 0, 0, 1, kR, 1},
    {4, 0, 0, 3, kU, 0}, {4, 0, 0, 4, kU, 0}, {4, 0, 0, 2, kU, 1}, {4, 0, 0, 5, kU, 2}, {4, 0, 0, 1, kU, 1},
    {4, 0, 0, 0, kD, 3}, {4, 0, 0, 1, kD, 2}, {4, 0, 0, 2, kD, 5}, {4, 0, 0, 3, kD, 3},
    // seven tiles
    {5, 0, 0, 1, kL, 0}, {5, 0, 0, 3, kL, 2}, {5, 0, 0, 4, kL, 3}, {5, 0, 0, 6, kL, 5}, {5, 0, 0, 5, kL, 2},
    {5, 0, 0, 2, kL, 2}, {5, 0, 0, 0, kR, 1}, {5, 0, 0, 2, kR, 3}, {5, 0, 0, 3, kR, 4}, {5, 0, 0, 5, kR, 6},
    {5, 0, 0, 4, kR, 4}, {5, 0, 0, 4, kU, 1}, {5, 0, 0, 6, kU, 4}, {5, 0, 0, 3, kU, 1}, {5, 0, 0, 1, kU, 1},
    {5, 0, 0, 0, kD, 2}, {5, 0, 0, 4, kD, 6}, {5, 0, 0, 5, kD, 5},
    // eight tiles: large 0, 1 to 3 beside it, 4 to 7 below
    {6, 0, 0, 3, kL, 0}, {6, 0, 0, 6, kL, 5}, {6, 0, 0, 4, kL, 4}, {6, 0, 0, 0, kR, 1}, {6, 0, 0, 6, kR, 7},
    {6, 0, 0, 1, kR, 1}, {6, 0, 0, 5, kU, 0}, {6, 0, 0, 2, kU, 1}, {6, 0, 0, 7, kU, 3}, {6, 0, 0, 1, kU, 1},
    {6, 0, 0, 0, kD, 4}, {6, 0, 0, 3, kD, 7}, {6, 0, 0, 1, kD, 2}, {6, 0, 0, 7, kD, 7},
    // two tiles: every arrow switches
    {7, 0, 0, 0, kU, 1}, {7, 0, 0, 1, kL, 0}, {7, 0, 0, 1, kD, 0},
    // single, sequence and the playback layouts without a cursor grid
    {0, 0, 0, 0, kR, 0}, {8, 0, 0, 0, kD, 0}, {9, 0, 0, 0, kR, 0}, {14, 0, 0, 0, kD, 0},
    // playback with five live tiles (2, 5, 6, 7, 8)
    {16, 0, 0, 8, kL, 7}, {16, 0, 0, 6, kL, 6}, {16, 0, 0, 6, kR, 7}, {16, 0, 0, 8, kR, 8},
    {16, 0, 0, 0, kU, 2}, {16, 0, 0, 7, kU, 5}, {16, 0, 0, 0, kD, 5}, {16, 0, 0, 2, kD, 5}, {16, 0, 0, 5, kD, 6},
    // playback with twelve live tiles around 5, 6, 9, 10
    {17, 0, 0, 1, kL, 0}, {17, 0, 0, 7, kL, 4}, {17, 0, 0, 11, kL, 8}, {17, 0, 0, 13, kL, 12}, {17, 0, 0, 12, kL, 12},
    {17, 0, 0, 2, kR, 3}, {17, 0, 0, 4, kR, 7}, {17, 0, 0, 8, kR, 11}, {17, 0, 0, 14, kR, 15}, {17, 0, 0, 3, kR, 3},
    {17, 0, 0, 13, kU, 1}, {17, 0, 0, 14, kU, 2}, {17, 0, 0, 12, kU, 8}, {17, 0, 0, 3, kU, 3},
    {17, 0, 0, 1, kD, 13}, {17, 0, 0, 2, kD, 14}, {17, 0, 0, 8, kD, 12}, {17, 0, 0, 13, kD, 13},
    // playback with eight live tiles: the picture on tile 8 or on tile 4
    {18, 0, 0, 5, kD, 5}, {18, 0, 0, 7, kR, 7}, {18, 0, 0, 4, kU, 1}, {18, 0, 0, 4, kR, 5},
    {18, 0, 1, 3, kR, 3}, {18, 0, 1, 1, kD, 1}, {18, 0, 1, 0, kD, 3}, {18, 0, 1, 7, kR, 8},
    // playback with fifteen live tiles: the picture on tile 15
    {19, 0, 0, 14, kR, 14}, {19, 0, 0, 11, kD, 11}, {19, 0, 0, 13, kR, 14}, {19, 0, 0, 4, kU, 0},
};
// clang-format on

TEST_F(live_cursor, ArrowsMoveTheCursorOverEveryLayout) {
  number_pb_tiles();
  for (const move_case& c : kMoves) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " page " + std::to_string(c.page) + " from " +
                 std::to_string(c.from) + " key " + get_msg_name(c.key));
    st()->page9 = c.mode == DISPLAY_9 ? c.page : 0;
    st()->page4 = c.mode == DISPLAY_4 ? c.page : 0;
    getconf_monitoring_ptr()->pb_channel = c.pb_channel;
    st()->mux_mode = c.mode;
    cursor(c.mode) = c.from;
    const int before = get_current_channel();
    forget();
    key(c.key, c.mode);
    EXPECT_EQ(cursor(c.mode), c.to);
    const int now = get_current_channel();
    if (c.to != c.from) {
      EXPECT_EQ(calls(), S({tile(c.mode, c.from, before, 2), tile(c.mode, c.to, now, 1)}));
      // The current camera follows the cursor.
      EXPECT_EQ(getstat_single_channel(), now);
    } else {
      EXPECT_EQ(calls(), S());
    }
  }
}

TEST_F(live_cursor, EachNineTilePageKeepsItsOwnCursor) {
  st()->mux_mode = DISPLAY_9;
  st()->page9 = 1;
  st()->cursor9[1] = 4;
  key(kR, DISPLAY_9);
  EXPECT_EQ(st()->cursor9[1], 5);
  EXPECT_EQ(getstat_single_channel(), 14);  // second page: cameras 9 to 15, then two empty tiles
  st()->page9 = 0;
  EXPECT_EQ(get_current_channel(), 0);
  key(kD, DISPLAY_9);
  EXPECT_EQ(st()->cursor9[0], 3);
  EXPECT_EQ(st()->cursor9[1], 5);
  st()->page9 = 1;
  EXPECT_EQ(get_current_channel(), 14);
  key(kD, DISPLAY_9);  // onto an empty tile: no camera
  EXPECT_EQ(st()->cursor9[1], 8);
  EXPECT_EQ(getstat_single_channel(), 255);
}

// ---- tile maps -----------------------------------------------------------------

TEST_F(live_cursor, CurrentCameraIsTheCameraUnderTheCursor) {
  number_pb_tiles();
  order()->fold16[5] = 11;
  order()->fold4[2][3] = 6;
  getconf_monitoring_ptr()->pb_channel = 1;
  struct row {
    int mode, tile, camera;
  } rows[] = {
      {1, 5, 11},                                                       // "LIVE_16FOLD" entry 5
      {3, 3, 6},                                                        // page 2 of four tiles (set below)
      {6, 7, 7},   {7, 1, 1},    {8, 0, 0},   {10, 3, 0},  {14, 7, 0},  // 8 to 14: 0
      {15, 1, 9},  {16, 0, 0},   {16, 2, 10}, {16, 5, 11}, {16, 8, 14}, {17, 4, 8},
      {17, 7, 9},  {17, 15, 15}, {18, 3, 11}, {18, 5, 12},  // picture on tile 4: later tiles one entry lower
      {19, 14, 1},
  };
  st()->page4 = 2;
  st()->single_channel = 3;
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + "/" + std::to_string(r.tile));
    st()->mux_mode = r.mode;
    cursor(r.mode) = r.tile;
    EXPECT_EQ(get_current_channel(), r.camera);
  }
  st()->mux_mode = DISPLAY_SINGLE;
  EXPECT_EQ(get_current_channel(), 3);
}

TEST_F(live_cursor, TilesOfACamera) {
  number_pb_tiles();
  order()->fold6[4] = 2;     // camera 2 in tiles 2 and 4 of the six-tile layout
  st()->pb_live5[3] = 10;    // camera 10 in tiles 2 and 7 of layout 16
  order()->fold9[1][8] = 9;  // ninth tile of page 1: not part of the auto page
  st()->single_channel = 6;
  st()->seq_page = 1;
  struct row {
    int mode, page9, page4, pb_channel, camera, mask;
  } rows[] = {
      {4, 0, 0, 0, 2, 0x14},  {16, 0, 0, 0, 10, 0x84},    {0, 0, 0, 0, 6, 0x1},    {8, 0, 0, 0, 6, 0x1},
      {0, 0, 0, 0, 5, 0},     {1, 0, 0, 0, 15, 1 << 15},  {2, 1, 0, 0, 9, 0x101},  // page 1: tiles 0 and 8
      {2, 2, 0, 0, 9, 0x1},                          // auto page showing page 1: its first eight tiles
      {2, 0, 0, 0, 255, 0},                          // an empty tile is no camera
      {3, 0, 3, 0, 13, 0x2},  {3, 0, 4, 0, 5, 0x2},  // auto page: page seq_page
      {10, 0, 0, 0, 2, 0x40}, {14, 0, 0, 0, 3, 0x80},     {10, 0, 0, 0, 4, 0},     {15, 0, 0, 0, 9, 0x2},
      {17, 0, 0, 0, 9, 0x80}, {17, 0, 0, 0, 15, 1 << 15}, {18, 0, 0, 0, 15, 0x80}, {18, 0, 0, 1, 15, 0x100},
      {19, 0, 0, 0, 15, 0x1}, {19, 0, 0, 0, 1, 1 << 14},  {9, 0, 0, 0, 0, 0},      {11, 0, 0, 0, 0, 0},
      {12, 0, 0, 0, 1, 0},    {13, 0, 0, 0, 2, 0},        {1, 0, 0, 0, -1, 0},     {1, 0, 0, 0, 16, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("mode " + std::to_string(r.mode) + " camera " + std::to_string(r.camera));
    st()->page9 = r.page9;
    st()->page4 = r.page4;
    getconf_monitoring_ptr()->pb_channel = r.pb_channel;
    EXPECT_EQ(get_tiles_of_channel(r.mode, r.camera), r.mask);
  }
}

// ---- placing cameras -----------------------------------------------------------

TEST_F(live_cursor, SetTileChannelStoresWhereEachModeKeepsItsCameras) {
  getconf_monitoring_ptr()->pb_channel = 1;
  st()->page9 = 1;
  st()->page4 = 3;
  set_tile_channel(1, 15, 3);
  set_tile_channel(2, 8, 3);
  set_tile_channel(3, 2, 3);
  set_tile_channel(4, 5, 3);
  set_tile_channel(5, 6, 3);
  set_tile_channel(6, 7, 3);
  set_tile_channel(15, 1, 3);
  set_tile_channel(16, 2, 1);
  set_tile_channel(16, 5, 2);
  set_tile_channel(16, 8, 3);
  const std::vector<int> five = {st()->pb_live5[0], st()->pb_live5[1], st()->pb_live5[2], st()->pb_live5[3],
                                 st()->pb_live5[4]};
  set_tile_channel(16, 4, 9);  // the playback picture: nothing
  EXPECT_EQ(five, std::vector<int>(
                      {st()->pb_live5[0], st()->pb_live5[1], st()->pb_live5[2], st()->pb_live5[3], st()->pb_live5[4]}));
  set_tile_channel(17, 4, 1);
  set_tile_channel(17, 7, 2);
  set_tile_channel(17, 15, 3);
  set_tile_channel(18, 3, 1);
  set_tile_channel(18, 8, 2);  // picture on tile 4: entry 7
  set_tile_channel(19, 14, 3);
  const std::vector<int32_t> sixteen(order()->fold16, order()->fold16 + 16);
  set_tile_channel(1, 16, 9);  // outside the layout: nothing
  set_tile_channel(1, -1, 9);
  EXPECT_EQ(sixteen, std::vector<int32_t>(order()->fold16, order()->fold16 + 16));
  EXPECT_EQ(order()->fold16[15], 3);
  EXPECT_EQ(order()->fold9[1][8], 3);
  EXPECT_EQ(order()->fold4[3][2], 3);
  EXPECT_EQ(order()->fold6[5], 3);
  EXPECT_EQ(order()->fold7[6], 3);
  EXPECT_EQ(order()->fold8[7], 3);
  EXPECT_EQ(st()->pb_live_ch, 3);
  EXPECT_EQ(st()->pb_live5[0], 1);
  EXPECT_EQ(st()->pb_live5[1], 2);
  EXPECT_EQ(st()->pb_live5[4], 3);
  EXPECT_EQ(st()->pb_live12[4], 1);
  EXPECT_EQ(st()->pb_live12[5], 2);
  EXPECT_EQ(st()->pb_live12[11], 3);
  EXPECT_EQ(st()->pb_live8[3], 1);
  EXPECT_EQ(st()->pb_live8[7], 2);
  EXPECT_EQ(st()->pb_live15[14], 3);

  // The live layouts were saved, the playback tiles are status only.
  order()->fold16[15] = 0;
  order()->fold8[7] = 0;
  st()->pb_live_ch = 0;
  ASSERT_EQ(load_sysconf_from_file(1), 1);
  EXPECT_EQ(order()->fold16[15], 3);
  EXPECT_EQ(order()->fold8[7], 3);
  EXPECT_EQ(order()->fold9[1][8], 3);
}

TEST_F(live_cursor, AutoPageStoresNothingButSavesTheConfiguration) {
  st()->page9 = STAT_PAGE9_AUTO;
  order()->fold16[0] = 7;  // an unsaved change that the save writes
  set_tile_channel(2, 0, 5);
  EXPECT_EQ(order()->fold9[0][0], 0);
  order()->fold16[0] = 0;
  ASSERT_EQ(load_sysconf_from_file(1), 1);
  EXPECT_EQ(order()->fold16[0], 7);
}

TEST_F(live_cursor, NumberKeyInTheTwoTileLayoutSwapsTheTiles) {
  st()->mux_mode = DISPLAY_2;
  st()->cursor_pos[DISPLAY_2] = 0;
  key(msg_key_num2, DISPLAY_2);  // camera 1 is in the other tile
  EXPECT_EQ(order()->fold2[0], 1);
  EXPECT_EQ(order()->fold2[1], 0);
  EXPECT_EQ(calls(), S({tile(7, 0, 1, 1, 1), tile(7, 1, 0, 0, 1)}));
  EXPECT_EQ(frames(), S({"25 07 02 01"}));
  EXPECT_EQ(getstat_single_channel(), 1);
  order()->fold2[0] = 9;
  ASSERT_EQ(load_sysconf_from_file(1), 1);
  EXPECT_EQ(order()->fold2[0], 1);
  EXPECT_EQ(order()->fold2[1], 0);
}

TEST_F(live_cursor, NumberKeyPlacesACameraInTheCursorTile) {
  // Nine tiles, page 1, cursor on the empty tile 7: the empty-tile picture
  // goes first.
  st()->mux_mode = DISPLAY_9;
  st()->page9 = 1;
  st()->cursor9[1] = 7;
  key(msg_key_num3, DISPLAY_9);
  EXPECT_EQ(order()->fold9[1][7], 2);
  EXPECT_EQ(calls(), S({tile(2, 7, 255, 0, 1, TILE_ERASE_LOGO), tile(2, 7, 2, 1, 1)}));
  EXPECT_EQ(frames().size(), 1u);
  EXPECT_EQ(getstat_single_channel(), 2);

  // The camera already in the tile, and the sixteen-tile layout: nothing.
  key(msg_key_num3, DISPLAY_9);
  st()->mux_mode = DISPLAY_16;
  key(msg_key_num9, DISPLAY_16);
  EXPECT_EQ(calls(), S());
  EXPECT_EQ(frames(), S());
  EXPECT_EQ(order()->fold16[0], 0);

  // Playback layouts: the live tile in status, the playback request.
  st()->op_mode = OP_MODE_PLAYBACK;
  st()->mux_mode = 19;
  st()->cursor_pos[19] = 3;
  key(msg_key_num16, 19);
  EXPECT_EQ(st()->pb_live15[3], 15);
  EXPECT_EQ(calls(), S({tile(1, 3, 15, 1, 1)}));
  ASSERT_EQ(frames().size(), 1u);
  st()->mux_mode = 15;
  key(msg_key_num5, 15);
  EXPECT_EQ(st()->pb_live_ch, 4);
  EXPECT_EQ(calls(), S({tile(7, 1, 4, 1, 1)}));
  EXPECT_EQ(getstat_single_channel(), 4);
  st()->mux_mode = 18;
  st()->cursor_pos[18] = 2;
  key(msg_key_num6, 18);
  EXPECT_EQ(calls(), S({tile(2, 2, 5, 1, 1)}));
}

// ---- ENTER, AUDIO, PTZ ---------------------------------------------------------

TEST_F(live_cursor, EnterShowsOrHidesTheCursorTile) {
  st()->mux_mode = DISPLAY_4;
  st()->cursor4[0] = 2;
  st()->cursor_mode = 1;
  key(msg_key_enter, DISPLAY_4);
  st()->cursor_mode = 0;
  key(msg_key_enter, DISPLAY_4);
  EXPECT_EQ(calls(), S({tile(3, 2, 2, 1), tile(3, 2, 2, 2)}));
  st()->op_mode = OP_MODE_PLAYBACK;
  st()->pb_live_ch = 6;
  st()->pb_enter = 1;
  key(msg_key_enter, 15);
  st()->pb_enter = 0;
  key(msg_key_enter, 15);
  EXPECT_EQ(calls(), S({tile(15, 1, 6, 1), tile(15, 1, 6, 2)}));
  st()->op_mode = OP_MODE_SETUP;
  key(msg_key_enter, DISPLAY_4);
  EXPECT_EQ(calls(), S());
}

TEST_F(live_cursor, AudioGivesTheCursorCameraTheSplitAudio) {
  st()->mux_mode = DISPLAY_6;
  order()->fold6[3] = 1;  // camera 1 in tiles 1 and 3
  st()->cursor_pos[DISPLAY_6] = 1;
  st()->audio_split = -1;
  key(msg_key_audio, DISPLAY_6);
  EXPECT_EQ(getstat_audio_split(), 1);
  EXPECT_EQ(calls(), S({tile(4, 1, 1, 0, 0, TILE_UPD_AUDIO), tile(4, 3, 1, 0, 0, TILE_UPD_AUDIO)}));
  EXPECT_EQ(frames().size(), 1u);
  key(msg_key_audio, DISPLAY_6);  // again: off
  EXPECT_EQ(getstat_audio_split(), -1);
  EXPECT_EQ(calls().size(), 2u);
  EXPECT_EQ(frames().size(), 1u);

  // Another camera had the audio: its icons first.
  st()->audio_split = 5;
  key(msg_key_audio, DISPLAY_6);
  EXPECT_EQ(getstat_audio_split(), 1);
  EXPECT_EQ(calls(), S({tile(4, 5, 5, 0, 0, TILE_UPD_AUDIO), tile(4, 1, 1, 0, 0, TILE_UPD_AUDIO),
                        tile(4, 3, 1, 0, 0, TILE_UPD_AUDIO)}));
  forget();

  // A camera whose video setting is not 1, an empty tile, playback: nothing.
  cam(1).video = 2;
  key(msg_key_audio, DISPLAY_6);
  order()->fold6[1] = 255;
  cam(1).video = 1;
  key(msg_key_audio, DISPLAY_6);
  order()->fold6[1] = 1;
  st()->op_mode = OP_MODE_PLAYBACK;
  key(msg_key_audio, DISPLAY_6);
  EXPECT_EQ(getstat_audio_split(), 1);
  EXPECT_EQ(calls(), S());
  EXPECT_EQ(frames(), S());
}

TEST_F(live_cursor, PtzKeyMarksTheCameraAndAsksForThePassword) {
  st()->mux_mode = DISPLAY_16;
  order()->fold16[9] = 4;  // camera 4 in tiles 4 and 9
  st()->cursor_pos[DISPLAY_16] = 4;
  st()->cursor_mode = 1;
  key(msg_key_ptz, DISPLAY_16);
  EXPECT_EQ(calls(), S({tile(1, 4, 4, 2, 0, TILE_PTZ_SELECTED), tile(1, 9, 4, 2, 0, TILE_PTZ_SELECTED),
                        call("start_password_popup", {PASSWD_PURPOSE_PTZ})}));
  EXPECT_EQ(getstat_op_mode(), OP_MODE_LIVE);

  // The popup accepted; PTZ again in the PTZ mode: cursor back on its tile.
  ptz_tile_mark(1);
  EXPECT_EQ(calls(), S({tile(1, 4, 4, 2, 0, TILE_PTZ_SELECTED), tile(1, 9, 4, 2, 0, TILE_PTZ_SELECTED),
                        call("skbd_enter_ptz_mode")}));
  EXPECT_EQ(frames(), S({"30 01 01 00"}));  // the PTZ mode
  EXPECT_EQ(getstat_op_mode(), OP_MODE_PTZ);
  EXPECT_EQ(getstat_cursor_mode(), 0);
  EXPECT_EQ(getstat_ptr()->ptz_active, 1);
  key(msg_key_ptz, DISPLAY_16);
  EXPECT_EQ(calls(), S({tile(1, 4, 4, 1), tile(1, 9, 4, 2)}));
  EXPECT_EQ(getstat_op_mode(), OP_MODE_LIVE);
  EXPECT_EQ(getstat_cursor_mode(), 1);

  // Single view: the tile plain, no cursor mode.
  st()->mux_mode = DISPLAY_SINGLE;
  st()->single_channel = 4;
  st()->cursor_mode = 0;
  key(msg_key_ptz, DISPLAY_SINGLE);
  EXPECT_EQ(calls(), S({tile(0, 0, 4, 2, 0, TILE_PTZ_SELECTED), call("start_password_popup", {PASSWD_PURPOSE_PTZ})}));
  st()->op_mode = OP_MODE_PTZ;
  ptz_tile_mark(0);
  EXPECT_EQ(calls(), S({tile(0, 0, 4, 2)}));
  EXPECT_EQ(getstat_op_mode(), OP_MODE_LIVE);
  EXPECT_EQ(getstat_cursor_mode(), 0);
}

// ---- playback layouts with live tiles ------------------------------------------

TEST_F(live_cursor, PlaybackLayoutsDrawTheirLiveTiles) {
  number_pb_tiles();
  st()->op_mode = OP_MODE_PLAYBACK;
  struct row {
    int code, pb_channel, mode;
    S tiles;
  } rows[] = {
      {0, 0, 9, {}},
      {1, 0, 12, {}},
      {2, 0, 13, {}},
      {3, 0, 11, {}},
      {4, 0, 15, {tile(7, 1, 9, 0)}},
      {5, 0, 16, {tile(2, 2, 10, 0), tile(2, 5, 11, 0), tile(2, 6, 12, 0), tile(2, 7, 13, 0), tile(2, 8, 14, 0)}},
      {6,
       0,
       18,
       {tile(2, 0, 8, 0), tile(2, 1, 9, 0), tile(2, 2, 10, 0), tile(2, 3, 11, 0), tile(2, 4, 12, 0), tile(2, 5, 13, 0),
        tile(2, 6, 14, 0), tile(2, 7, 15, 0)}},
      {6,
       1,
       18,
       {tile(2, 0, 8, 0), tile(2, 1, 9, 0), tile(2, 2, 10, 0), tile(2, 3, 11, 0), tile(2, 5, 12, 0), tile(2, 6, 13, 0),
        tile(2, 7, 14, 0), tile(2, 8, 15, 0)}},
      {7,
       0,
       17,
       {tile(1, 0, 4, 0), tile(1, 1, 5, 0), tile(1, 2, 6, 0), tile(1, 3, 7, 0), tile(1, 4, 8, 0), tile(1, 7, 9, 0),
        tile(1, 8, 10, 0), tile(1, 11, 11, 0), tile(1, 12, 12, 0), tile(1, 13, 13, 0), tile(1, 14, 14, 0),
        tile(1, 15, 15, 0)}},
      {9,
       0,
       10,
       {tile(2, 0, 0, 0), tile(2, 3, 1, 0), tile(2, 6, 2, 0), tile(2, 7, 3, 0), tile(12, 8, 0, 0, 0, TILE_DRAW_LOGO)}},
      {10,
       0,
       14,
       {tile(2, 0, 0, 0), tile(2, 3, 1, 0), tile(2, 6, 2, 0), tile(2, 7, 3, 0), tile(12, 8, 0, 0, 0, TILE_DRAW_LOGO)}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.code);
    getconf_monitoring_ptr()->pb_channel = r.pb_channel;
    st()->pb_enter = 1;
    dvr_message m{};
    m.id = msg_play_display_mode;
    m.p1 = static_cast<uintptr_t>(r.code);
    show_pb_live_tiles(&m);
    EXPECT_EQ(getstat_mux_mode(), r.mode);
    EXPECT_EQ(getstat_pb_enter(), 0);
    S want = {call("draw_split_borders", {0, r.code})};
    want.insert(want.end(), r.tiles.begin(), r.tiles.end());
    EXPECT_EQ(calls(), want);
  }
  // Fifteen live tiles: tiles 0 to 14.
  dvr_message m{};
  m.id = msg_play_display_mode;
  m.p1 = 8;
  show_pb_live_tiles(&m);
  EXPECT_EQ(getstat_mux_mode(), 19);
  const S got = calls();
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got[1], tile(1, 0, 15, 0));
  EXPECT_EQ(got[15], tile(1, 14, 1, 0));

  // Outside playback and the diagnostics test, and unknown codes: nothing.
  st()->mux_mode = DISPLAY_16;
  m.p1 = 11;
  show_pb_live_tiles(&m);
  m.p1 = 4;
  st()->op_mode = OP_MODE_LIVE;
  show_pb_live_tiles(&m);
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_16);
  EXPECT_EQ(calls(), S());
  st()->op_mode = OP_MODE_DIAG_TEST;
  show_pb_live_tiles(&m);
  EXPECT_EQ(getstat_mux_mode(), 15);
}

}  // namespace
