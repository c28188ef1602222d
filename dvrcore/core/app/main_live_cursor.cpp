#include "main_live_cursor.h"

#include <cstdio>

#include "hal_mux_micom_api.h"
#include "main_display_mode.h"
#include "main_live_ops.h"
#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "menu_popup_passwd2.h"
#include "mid_osg_live.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"

namespace {
constexpr int kEmptyTile = 255;
constexpr int kNoTile = -1;
constexpr int kAutoPageTiles9 = 8;  // an auto page of nine tiles counts its first eight

const live_ops& ops() { return live_get_ops(); }

bool is_camera(int c) { return c >= 0 && c < DVR_CHANNELS; }
bool is_live_split(int mode) { return mode >= DISPLAY_16 && mode <= DISPLAY_2; }

// Tiles the cursor can stand on: none in the layouts without live tiles.
int tiles_of_mode(int mode) {
  const display_mode_desc* d = display_mode_get(mode);
  return d && d->kind != DISPLAY_KIND_PLAYBACK ? d->tiles : 0;
}

// The tile of layout 18 that the playback picture takes.
int pb_picture_tile18() { return getconf_monitoring_ptr()->pb_channel == 1 ? 4 : 8; }

// The nine- and four-tile page a mode shows now: the chosen page, or the
// page the multi-tile sequence reached on the auto page; -1 outside.
int shown_page9() {
  int page = getstat_page9();
  if (page == STAT_PAGE9_AUTO) page = getstat_seq_page();
  return page >= 0 && page < STAT_PAGES9 ? page : -1;
}
int shown_page4() {
  int page = getstat_page4();
  if (page == STAT_PAGE4_AUTO) page = getstat_seq_page();
  return page >= 0 && page < STAT_PAGES4 ? page : -1;
}

// Where a playback layout keeps the camera of a live tile, or null for a
// tile of the playback picture.
stat_word* pb_live_entry(int mode, int tile) {
  sysstat* st = getstat_ptr();
  switch (mode) {
    case DISPLAY_PB_1_LIVE_1:
      return tile == 1 ? &st->pb_live_ch : nullptr;
    case DISPLAY_PB_1_LIVE_5:
      if (tile == 2) return &st->pb_live5[0];
      if (tile == 5) return &st->pb_live5[1];
      return tile >= 6 && tile <= 8 ? &st->pb_live5[tile - 4] : nullptr;
    case DISPLAY_PB_1_LIVE_12:
      if (tile >= 0 && tile <= 4) return &st->pb_live12[tile];
      if (tile == 7 || tile == 8) return &st->pb_live12[tile - 2];
      return tile >= 11 && tile <= 15 ? &st->pb_live12[tile - 4] : nullptr;
    case DISPLAY_PB_1_LIVE_8: {
      const int picture = pb_picture_tile18();
      if (tile < 0 || tile > 8 || tile == picture) return nullptr;
      return &st->pb_live8[picture == 4 && tile > 4 ? tile - 1 : tile];
    }
    case DISPLAY_PB_1_LIVE_15:
      return tile >= 0 && tile < 15 ? &st->pb_live15[tile] : nullptr;
    default:
      return nullptr;
  }
}

// Where a live layout keeps the camera of a tile (the page given for the
// nine- and four-tile layouts), or null.
int32_t* live_entry(int mode, int tile, int page) {
  live_order_conf* lo = getconf_live_order_ptr();
  if (tile < 0 || tile >= tiles_of_mode(mode)) return nullptr;
  switch (mode) {
    case DISPLAY_16:
      return &lo->fold16[tile];
    case DISPLAY_9:
      return page >= 0 && page < STAT_PAGES9 ? &lo->fold9[page][tile] : nullptr;
    case DISPLAY_4:
      return page >= 0 && page < STAT_PAGES4 ? &lo->fold4[page][tile] : nullptr;
    case DISPLAY_6:
      return &lo->fold6[tile];
    case DISPLAY_7:
      return &lo->fold7[tile];
    case DISPLAY_8:
      return &lo->fold8[tile];
    case DISPLAY_2:
      return &lo->fold2[tile];
    default:
      return nullptr;
  }
}

// What a tile of a mode shows: its camera entry (kEmptyTile for an empty
// tile), or kNoTile for a tile that shows no live camera (outside the mode,
// the playback picture, a playback layout without live tiles).
int tile_entry(int mode, int tile) {
  switch (mode) {
    case DISPLAY_SINGLE:
    case DISPLAY_SEQUENCE:
      return tile == 0 ? getstat_single_channel() : kNoTile;
    case DISPLAY_9:
    case DISPLAY_4: {
      const int32_t* e = live_entry(mode, tile, mode == DISPLAY_9 ? shown_page9() : shown_page4());
      return e ? *e : kNoTile;
    }
    case DISPLAY_PB_4_LIVE_4:
    case DISPLAY_PB_1_LIVE_4: {
      static const int kTiles[] = {0, 3, 6, 7};
      for (int cam = 0; cam < 4; ++cam)
        if (kTiles[cam] == tile) return cam;
      return kNoTile;
    }
    default:
      break;
  }
  if (mode >= DISPLAY_PB_1_LIVE_1) {
    const stat_word* e = pb_live_entry(mode, tile);
    return e ? e->load() : kNoTile;
  }
  const int32_t* e = live_entry(mode, tile, 0);
  return e ? *e : kNoTile;
}

// The camera of a tile as the cursor keys see it: 0 where no live camera is.
int tile_camera(int mode, int tile) {
  const int c = tile_entry(mode, tile);
  return c == kNoTile ? 0 : c;
}

// The cursor position of a mode (of the page shown for the nine- and
// four-tile layouts), or null.
stat_word* cursor_slot(int mode) {
  sysstat* st = getstat_ptr();
  if (mode == DISPLAY_9) {
    const int page = getstat_page9();
    return page >= 0 && page <= STAT_PAGE9_AUTO ? &st->cursor9[page] : nullptr;
  }
  if (mode == DISPLAY_4) {
    const int page = getstat_page4();
    return page >= 0 && page <= STAT_PAGE4_AUTO ? &st->cursor4[page] : nullptr;
  }
  return display_mode_get(mode) ? &st->cursor_pos[mode] : nullptr;
}

int cursor_tile(int mode) {
  if (mode == DISPLAY_PB_1_LIVE_1) return 1;
  const stat_word* slot = cursor_slot(mode);
  const int tile = slot ? slot->load() : 0;
  return tile >= 0 && tile < tiles_of_mode(mode) ? tile : 0;
}

template <typename F>
void for_each_tile(int mask, F f) {
  for (int t = 0; t < 16; ++t)
    if (mask >> t & 1) f(t);
}

// ---- movement ------------------------------------------------------------------

enum class arrow { left, right, up, down };

// The tile a 4-column (16 tiles) or 3-column (9 tiles) grid moves to; no wrap.
int grid_move(int t, arrow a, int cols, int tiles) {
  switch (a) {
    case arrow::left:
      return t % cols == 0 ? t : t - 1;
    case arrow::right:
      return t % cols == cols - 1 ? t : t + 1;
    case arrow::up:
      return t >= cols ? t - cols : t;
    case arrow::down:
      return t < tiles - cols ? t + cols : t;
  }
  return t;
}

// One row of an irregular layout: the tile each arrow leads to from tile t
// (-1: stays).
struct move_row {
  int left, right, up, down;
};

int row_move(const move_row* rows, int count, int t, arrow a) {
  if (t < 0 || t >= count) return t;
  const move_row& r = rows[t];
  const int to = a == arrow::left ? r.left : a == arrow::right ? r.right : a == arrow::up ? r.up : r.down;
  return to < 0 ? t : to;
}

// One large tile 0, tiles 1 and 2 beside it, 3, 4, 5 below.
constexpr move_row kMoves6[] = {
    {-1, 1, -1, 3}, {0, -1, -1, 2}, {0, -1, 1, 5}, {-1, 4, 0, -1}, {3, 5, 0, -1}, {4, -1, 2, -1},
};
constexpr move_row kMoves7[] = {
    {-1, 1, -1, 2}, {0, -1, -1, 3}, {-1, 3, 0, 4}, {2, 4, 1, 5}, {3, -1, 1, 6}, {2, 6, 3, -1}, {5, -1, 4, -1},
};
// One large tile 0, tiles 1 to 3 beside it, 4 to 7 below.
constexpr move_row kMoves8[] = {
    {-1, 1, -1, 4}, {0, -1, -1, 2}, {0, -1, 1, 3}, {0, -1, 2, 7},
    {-1, 5, 0, -1}, {4, 6, 0, -1},  {5, 7, 0, -1}, {6, -1, 3, -1},
};

// Mode 16: live tiles 2, 5, 6, 7, 8 around the playback picture (0, 1, 3, 4).
int move16(int t, arrow a) {
  switch (a) {
    case arrow::left:
      return t == 7 || t == 8 ? t - 1 : t;
    case arrow::right:
      return t == 6 || t == 7 ? t + 1 : t;
    case arrow::up:
      return t < 6 ? 2 : t <= 8 ? 5 : t;
    case arrow::down:
      return t < 5 ? 5 : t == 5 ? 6 : t;
  }
  return t;
}

// Mode 17: live tiles around the playback picture on 5, 6, 9, 10.
int move17(int t, arrow a) {
  switch (a) {
    case arrow::left:
      return (t >= 1 && t <= 3) || (t >= 13 && t <= 15) ? t - 1 : t == 7 ? 4 : t == 11 ? 8 : t;
    case arrow::right:
      return (t >= 0 && t <= 2) || (t >= 12 && t <= 14) ? t + 1 : t == 4 ? 7 : t == 8 ? 11 : t;
    case arrow::up:
      return t == 13 ? 1 : t == 14 ? 2 : t > 3 ? t - 4 : t;
    case arrow::down:
      return t == 1 ? 13 : t == 2 ? 14 : t < 12 ? t + 4 : t;
  }
  return t;
}

// The tile an arrow leads to from tile t of a mode; t itself when it does
// not move.
int next_tile(int mode, int t, arrow a) {
  switch (mode) {
    case DISPLAY_16:
      return grid_move(t, a, 4, 16);
    case DISPLAY_9:
      return getstat_page9() < STAT_PAGES9 ? grid_move(t, a, 3, 9) : t;
    case DISPLAY_4:
      return getstat_page4() < STAT_PAGES4 ? grid_move(t, a, 2, 4) : t;
    case DISPLAY_6:
      return row_move(kMoves6, 6, t, a);
    case DISPLAY_7:
      return row_move(kMoves7, 7, t, a);
    case DISPLAY_8:
      return row_move(kMoves8, 8, t, a);
    case DISPLAY_2:
      return t == 0 ? 1 : 0;
    case DISPLAY_PB_1_LIVE_5:
      return move16(t, a);
    case DISPLAY_PB_1_LIVE_12:
      return move17(t, a);
    case DISPLAY_PB_1_LIVE_8: {
      const int to = grid_move(t, a, 3, 9);
      return to == pb_picture_tile18() ? t : to;
    }
    case DISPLAY_PB_1_LIVE_15: {
      const int to = grid_move(t, a, 4, 16);
      return to == 15 ? t : to;
    }
    default:
      return t;
  }
}

arrow arrow_of(uintptr_t id) {
  return id == msg_key_left    ? arrow::left
         : id == msg_key_right ? arrow::right
         : id == msg_key_up    ? arrow::up
                               : arrow::down;
}

void move_cursor_in_live(const dvr_message* msg, int mode, int old_camera, int old_tile) {
  const int tile = next_tile(mode, old_tile, arrow_of(msg->id));
  if (tile == old_tile) return;
  stat_word* slot = cursor_slot(mode);
  if (slot == nullptr) return;
  *slot = tile;
  ops().draw_live_tile(mode, old_tile, old_camera, TILE_CURSOR_OFF, 0, 0);
  ops().draw_live_tile(mode, tile, tile_camera(mode, tile), TILE_CURSOR_ON, 0, 0);
}

// ---- ENTER, AUDIO, number keys, PTZ --------------------------------------------

void draw_cursor_tile(int mode, int tile, int camera) {
  const int op = getstat_op_mode();
  if (op == OP_MODE_LIVE)
    ops().draw_live_tile(mode, tile, camera, getstat_cursor_mode() ? TILE_CURSOR_ON : TILE_CURSOR_OFF, 0, 0);
  else if (op == OP_MODE_PLAYBACK)
    ops().draw_live_tile(mode, tile, camera, getstat_pb_enter() ? TILE_CURSOR_ON : TILE_CURSOR_OFF, 0, 0);
}

void redraw_audio_icons(int mode, int camera) {
  for_each_tile(get_tiles_of_channel(mode, camera),
                [&](int t) { ops().draw_live_tile(mode, t, camera, TILE_CURSOR_KEEP, 0, TILE_UPD_AUDIO); });
}

void handle_audio_key_in_live_cursor(int mode, int camera) {
  if (getstat_op_mode() != OP_MODE_LIVE || !is_camera(camera)) return;
  if (getconf_camera_ptr()->m_camera_config.cams[camera].video != 1) return;
  const int split = getstat_audio_split();
  if (split == camera) {
    setstat_audio_split(-1);
  } else {
    if (is_camera(split)) {
      setstat_audio_split(-1);
      redraw_audio_icons(mode, split);
    }
    setstat_audio_split(camera);
  }
  redraw_audio_icons(mode, camera);
  mux_update_display(0);
}

void handle_channel_key_in_live_cursor(const dvr_message* msg, int mode, int old_camera, int tile) {
  const int camera = static_cast<int>(msg->id - msg_key_num1);
  if (camera == old_camera || mode == DISPLAY_16 || mode == DISPLAY_PB_4) return;
  set_tile_channel(mode, tile, camera);
  if (mode == DISPLAY_9 && old_camera == kEmptyTile)
    ops().draw_live_tile(DISPLAY_9, tile, kEmptyTile, TILE_CURSOR_KEEP, 1, TILE_ERASE_LOGO);
  const int layout = mode == DISPLAY_PB_1_LIVE_1    ? DISPLAY_2
                     : mode == DISPLAY_PB_1_LIVE_8  ? DISPLAY_9
                     : mode == DISPLAY_PB_1_LIVE_15 ? DISPLAY_16
                                                    : mode;
  ops().draw_live_tile(layout, tile, camera, TILE_CURSOR_ON, 1, 0);
  if (mode == DISPLAY_2) {
    const int other = tile == 0 ? 1 : 0;
    ops().draw_live_tile(DISPLAY_2, other, tile_camera(DISPLAY_2, other), TILE_CURSOR_KEEP, 1, 0);
  }
  setstat_single_channel(camera);
  const int op = getstat_op_mode();
  if (op == OP_MODE_LIVE)
    mux_update_display(0);
  else if (op == OP_MODE_PLAYBACK)
    mux_update_pb_layout(0);
}

// The camera's tiles after the PTZ mode: in a split layout the cursor tile
// with the cursor bar, the others plain, and cursor mode on; in single view
// the tile plain.  Back to the live view.
void leave_ptz_tiles(int mode, int tile, int camera) {
  if (mode != DISPLAY_SINGLE) {
    for_each_tile(get_tiles_of_channel(mode, camera), [&](int t) {
      ops().draw_live_tile(mode, t, camera, t == tile ? TILE_CURSOR_ON : TILE_CURSOR_OFF, 0, 0);
    });
    setstat_cursor_mode(1);
  } else {
    ops().draw_live_tile(mode, tile, camera, TILE_CURSOR_OFF, 0, 0);
  }
  setstat_op_mode(OP_MODE_LIVE);
}

void mark_ptz_tiles(int mode, int camera) {
  for_each_tile(get_tiles_of_channel(mode, camera),
                [&](int t) { ops().draw_live_tile(mode, t, camera, TILE_CURSOR_OFF, 0, TILE_PTZ_SELECTED); });
}

void handle_ptz_key_in_cursor(int mode, int tile, int camera) {
  const int op = getstat_op_mode();
  if (op == OP_MODE_LIVE) {
    mark_ptz_tiles(mode, camera);
    std::fprintf(stderr, "live: PTZ for camera %d asks for the password\n", camera + 1);
    ops().start_password_popup(PASSWD_PURPOSE_PTZ);
  } else if (op == OP_MODE_PTZ) {
    leave_ptz_tiles(mode, tile, camera);
  }
}
}  // namespace

int get_current_channel() {
  const int mode = getstat_mux_mode();
  if (mode >= DISPLAY_SEQUENCE && mode <= DISPLAY_PB_1_LIVE_4) return 0;
  return tile_camera(mode, cursor_tile(mode));
}

int get_tiles_of_channel(int mode, int camera) {
  if (!is_camera(camera)) return 0;
  // On the nine-tile auto page the first eight tiles of the page count.
  const int tiles = mode == DISPLAY_9 && getstat_page9() == STAT_PAGE9_AUTO ? kAutoPageTiles9 : tiles_of_mode(mode);
  int mask = 0;
  for (int t = 0; t < tiles; ++t)
    if (tile_entry(mode, t) == camera) mask |= 1 << t;
  return mask;
}

void handle_cursor_key(dvr_message* msg, int mode) {
  if (msg == nullptr || !display_mode_get(mode)) return;
  const int tile = cursor_tile(mode);
  const int camera = tile_camera(mode, tile);
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right:
    case msg_key_up:
    case msg_key_down:
      move_cursor_in_live(msg, mode, camera, tile);
      break;
    case msg_key_enter:
      draw_cursor_tile(mode, tile, camera);
      break;
    case msg_key_audio:
      handle_audio_key_in_live_cursor(mode, camera);
      break;
    case msg_key_ptz:
      handle_ptz_key_in_cursor(mode, tile, camera);
      break;
    default:
      if (msg->id >= msg_key_num1 && msg->id <= msg_key_num16)
        handle_channel_key_in_live_cursor(msg, mode, camera, tile);
      break;
  }
  setstat_single_channel(tile_camera(mode, cursor_tile(mode)));
}

void set_tile_channel(int mode, int tile, int camera) {
  if (mode >= DISPLAY_PB_1_LIVE_1) {
    stat_word* e = pb_live_entry(mode, tile);
    if (e) *e = camera;
    return;
  }
  if (!is_live_split(mode)) return;
  const int page = mode == DISPLAY_9 ? getstat_page9() : mode == DISPLAY_4 ? getstat_page4() : 0;
  int32_t* e = live_entry(mode, tile, page);
  if (e) {
    if (mode == DISPLAY_2) {
      int32_t* other = live_entry(DISPLAY_2, tile == 0 ? 1 : 0, 0);
      if (*other == camera) *other = *e;
    }
    *e = camera;
  }
  // A live layout is saved even when the page stored nothing.
  save_sysconf();
}

void ptz_tile_mark(int on) {
  const int mode = getstat_mux_mode();
  const int camera = getstat_single_channel();
  if (on) {
    mark_ptz_tiles(mode, camera);
    setstat_op_mode(OP_MODE_PTZ);
    ops().skbd_enter_ptz_mode();
    setstat_cursor_mode(0);
    setstat_ptz_active(1);
    TRACE_FAILURE(mux_cmd_30(2));
  } else {
    leave_ptz_tiles(mode, cursor_tile(mode), camera);
  }
}

void show_pb_live_tiles(dvr_message* msg) {
  const int op = getstat_op_mode();
  if (op != OP_MODE_PLAYBACK && op != OP_MODE_DIAG_TEST) return;
  const int code = static_cast<int>(msg->p1);
  const int mode = display_mode_of_play_class(code);
  if (mode < 0) return;
  setstat_pb_enter(0);
  ops().draw_split_borders(0, code);
  setstat_mux_mode(mode);
  auto tile = [](int layout, int t, int camera) { ops().draw_live_tile(layout, t, camera, TILE_CURSOR_KEEP, 0, 0); };
  switch (mode) {
    case DISPLAY_PB_1_LIVE_1:
      tile(DISPLAY_2, 1, getstat_pb_live_ch());
      break;
    case DISPLAY_PB_1_LIVE_5:
    case DISPLAY_PB_1_LIVE_8:
      for (int t = 0; t < 9; ++t)
        if (const stat_word* e = pb_live_entry(mode, t)) tile(DISPLAY_9, t, e->load());
      break;
    case DISPLAY_PB_1_LIVE_12:
    case DISPLAY_PB_1_LIVE_15:
      for (int t = 0; t < 16; ++t)
        if (const stat_word* e = pb_live_entry(mode, t)) tile(DISPLAY_16, t, e->load());
      break;
    case DISPLAY_PB_4_LIVE_4:
    case DISPLAY_PB_1_LIVE_4:
      for (int t = 0; t < 9; ++t)
        if (tile_entry(mode, t) != kNoTile) tile(DISPLAY_9, t, tile_entry(mode, t));
      ops().draw_live_tile(DISPLAY_PB_9, 8, 0, TILE_CURSOR_KEEP, 0, TILE_DRAW_LOGO);
      break;
    default:
      break;
  }
}
