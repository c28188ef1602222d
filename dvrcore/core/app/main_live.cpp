#include "main_live.h"

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hal_audio_micom.h"
#include "hal_mux_micom_api.h"
#include "hal_skbd.h"
#include "main_autoseq.h"
#include "main_live_ops.h"
#include "main_live_testing.h"
#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "menu_diag.h"
#include "menu_ptz_function.h"
#include "menu_ptz_popup.h"
#include "menu_search.h"
#include "menu_search_event.h"
#include "mid_osg_live.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "plat_thread.h"
#include "plat_wait.h"
#include "ptz_control.h"

namespace {
constexpr int kSpotSequence = 16;             // spot_out: the spot-out auto sequence
constexpr int kQuickSelectSeconds = 2;        // STOP opens the spot-out quick selection this long
constexpr int64_t kPageKeyGuardUs = 1000000;  // a second page key within this is ignored
constexpr unsigned kZoomBoxSettleMs = 20;
constexpr unsigned kCannotPlaySeconds = 2;
constexpr const char* kDiagMarker = "/root/diag_mode";
constexpr const char* kFirstBootMarker = "/root/FIRST_BOOT";

// The layout MODE returns to from single view: the last one MODE chose.
int s_last_multi_mode = DISPLAY_16;
// Time of the last accepted LEFT or RIGHT page key.
struct timeval s_page_key_time = {0, 0};
// Threads now showing the "cannot play" icon.
std::atomic<int> s_icon_threads{0};

const live_ops& ops() { return live_get_ops(); }

// The current camera is a camera only inside 0 to 15 (255 is an empty tile,
// -1 a sequence that found none).
bool is_camera(int c) { return c >= 0 && c < DVR_CHANNELS; }
const camera_cam& camera(int c) { return getconf_camera_ptr()->m_camera_config.cams[c]; }
int ptz_protocol(int c) { return getconf_camera_ptr()->m_ptz_dev.cams[c].protocol; }

bool from_remote(const dvr_message* msg) { return msg->p2 == KEY_SOURCE_REMOTE; }

// A PTZ command for the current camera with the key's held flag as its mode;
// a move is sent a second time after the key delay when it came from the
// remote control.
void ptz_key_command(const dvr_message* msg, int cmd, bool repeat_remote) {
  const int cam = getstat_single_channel();
  if (!is_camera(cam)) return;
  const int mode = static_cast<int>(msg->p3);
  ops().ptz_cmd(cam, cmd, PTZ_KEY_SPEED, mode);
  if (repeat_remote && from_remote(msg)) {
    ops().ptz_key_delay();
    ops().ptz_cmd(cam, cmd, PTZ_KEY_SPEED, mode);
  }
}

// STOP in the live view opens a two-second window in which a number key (or
// MODE, the spot-out sequence) chooses the camera of the spot monitor.  The
// window runs forward only: a clock set back does not keep it open.
bool spot_quick_select(const dvr_message* msg) {
  if (msg->id < msg_key_num1 || msg->id > msg_key_mode) return false;
  if (getstat_op_mode() != OP_MODE_LIVE) return false;
  sysstat* st = getstat_ptr();
  const int32_t stop_time = st->stop_key_time;
  if (stop_time == 0) return false;
  const int64_t since = static_cast<int64_t>(plat_time()) - stop_time;
  if (since < 0 || since > kQuickSelectSeconds) return false;
  getconf_monitoring_ptr()->spot_out =
      msg->id == msg_key_mode ? kSpotSequence : static_cast<int32_t>(msg->id - msg_key_num1);
  save_sysconf();
  mux_update_event_config();
  setstat_stop_key_time(0);
  return true;
}

void note_stop_key(dvr_message*) {
  if (getstat_op_mode() == OP_MODE_LIVE) setstat_stop_key_time(static_cast<int32_t>(plat_time()));
}

// After an arrow in the live view: with zoom (or the zoom box) on and no
// freeze the arrow pans.  Neither request moves the position on this board,
// so zoom_x and zoom_y stay.
void zoom_pan_step() {
  if (getstat_freeze()) return;
  if (getstat_zoom())
    mux_ptz_stub1();
  else if (getstat_zoom_box())
    mux_ptz_stub2();
}

// Zoom and the zoom box off, each told to the multiplexer, then the system
// keyboard; the zoom box gets `box_pause_ms` to close before the request.
void end_zoom(unsigned box_pause_ms) {
  const int zoom = getstat_zoom(), box = getstat_zoom_box();
  if (!zoom && !box) return;
  if (zoom) {
    setstat_zoom(0);
    mux_set_zoom(0);
  }
  if (box) {
    setstat_zoom_box(0);
    mux_live_mode_stub(getstat_zoom_x(), getstat_zoom_y(), 0);
    if (box_pause_ms) plat_msleep(box_pause_ms);
    mux_set_zoom(0);
  }
  ops().skbd_send_state(SKBD_ITEM_ZOOM, 0);
}

// ---- MODE ---------------------------------------------------------------------

void show_layout(int mode) {
  mux_update_display(1);
  ops().draw_live_layout(mode, 0);
}

void handle_msg_key_mode(dvr_message* msg) {
  if (getconf_monitoring_ptr()->only_one_channel) return;
  if (spot_quick_select(msg)) return;
  if (getstat_op_mode() != OP_MODE_LIVE || getstat_event_screen()) return;

  setstat_cursor_mode(0);
  // A multi-tile sequence on the nine-tile auto page goes on into the
  // four-tile layout when that one stands on its auto page too.
  bool sequence_runs = false;
  if (is_autoseq_active()) {
    if (getstat_mux_mode() == DISPLAY_9 && getstat_page4() == STAT_PAGE4_AUTO) {
      sequence_runs = true;
    } else {
      ops().draw_autoseq_icon(0);
      ops().stop_autoseq();
    }
  }

  const int mode = getstat_mux_mode();
  int next;
  if (mode == DISPLAY_SINGLE) {
    next = s_last_multi_mode;
    setstat_mux_mode(next);
    if (!is_autoseq_active()) {
      release_zoom_freeze();
      show_layout(next);
      return;
    }
    ops().start_autoseq();
    sequence_runs = true;
  } else {
    // 1 -> 2 -> ... -> 7 -> 8 (the full-screen sequence) -> 1.
    next = mode >= DISPLAY_16 && mode < DISPLAY_SEQUENCE ? mode + 1 : DISPLAY_16;
    setstat_mux_mode(next);
  }
  release_zoom_freeze();
  s_last_multi_mode = next;
  if (is_autoseq_active()) {
    if (!sequence_runs) ops().start_autoseq();
  } else {
    show_layout(next);
  }
}

// ---- number keys and AUDIO -----------------------------------------------------

// AUDIO in single view: the camera's live audio on or off.
void toggle_single_audio() {
  if (getstat_mux_mode() != DISPLAY_SINGLE) return;
  const int c = getstat_single_channel();
  if (!is_camera(c) || camera(c).video != 1 || camera(c).audio == 0) return;
  setstat_audio_single(getstat_audio_single() == c ? -1 : c);
  ops().draw_live_tile(DISPLAY_SINGLE, 0, c, TILE_CURSOR_KEEP, 0, TILE_UPD_AUDIO);
  mux_refresh_display();
}

// A number key: that camera full screen.  Only cameras 1 to 4 bring their
// audio with them.
void select_camera(int c) {
  if (getstat_mux_mode() == DISPLAY_SINGLE && getstat_single_channel() == c) return;
  release_zoom_freeze();
  setstat_mux_mode(DISPLAY_SINGLE);
  setstat_single_channel(c);
  const bool audio = c < 4 && camera(c).audio != 0 && camera(c).video == 1;
  setstat_audio_single(audio ? c : -1);
  show_layout(DISPLAY_SINGLE);
}

void handle_msg_key_channel(dvr_message* msg) {
  const bool audio = msg->id == msg_key_audio;
  if (getconf_monitoring_ptr()->only_one_channel) {
    if (!audio) return;
  } else if (spot_quick_select(msg)) {
    return;
  }
  const int op = getstat_op_mode();
  if (getstat_event_screen()) {
    if (audio) {
      setstat_event_audio(getstat_event_audio() ? 0 : 1);
      ops().show_event_screen(getstat_event_audio_ch(), 0);
    }
    return;
  }
  if (op == OP_MODE_LIVE) {
    if (getstat_cursor_mode()) {
      ops().handle_cursor_key(msg, getstat_mux_mode());
      return;
    }
    if (is_autoseq_active()) {
      if (audio) {
        ops().toggle_seq_audio();
        return;
      }
      ops().draw_autoseq_icon(0);
      ops().stop_autoseq();
    }
    if (audio)
      toggle_single_audio();
    else
      select_camera(static_cast<int>(msg->id - msg_key_num1));
  } else if (op == OP_MODE_PLAYBACK && getstat_pb_enter()) {
    ops().handle_cursor_key(msg, getstat_mux_mode());
  }
}

// ---- ENTER ---------------------------------------------------------------------

void handle_msg_key_enter(dvr_message* msg) {
  const int op = getstat_op_mode();
  const int mode = getstat_mux_mode();
  if (op == OP_MODE_LIVE) {
    if (getstat_event_screen() || is_autoseq_active()) return;
    if (getstat_cursor_mode())
      setstat_cursor_mode(0);
    else if (mode != DISPLAY_SINGLE)
      setstat_cursor_mode(1);
    ops().handle_cursor_key(msg, mode);
  } else if (op == OP_MODE_PLAYBACK) {
    if (mode < DISPLAY_PB_LIVE_FIRST) return;
    setstat_pb_enter(getstat_pb_enter() ? 0 : 1);
    ops().handle_cursor_key(msg, mode);
  } else if (op == OP_MODE_PTZ && getstat_ptz_cam_menu()) {
    ptz_key_command(msg, PTZ_MENU_ENTER, false);
  }
}

// ---- LEFT and RIGHT ------------------------------------------------------------

// The page of the nine- or four-tile layout after LEFT or RIGHT: the layout's
// pages and then its auto page, in a circle; without a multi-tile dwell the
// auto page is stepped over.  A page number outside the circle counts as 0.
int next_page(int page, int pages, int auto_page, bool left, bool multi) {
  const int circle = pages + 1;
  if (page < 0 || page >= circle) page = 0;
  int next = left ? (page + circle - 1) % circle : (page + 1) % circle;
  if (next == auto_page && !multi) next = left ? pages - 1 : 0;
  return next;
}

// A page turn.  False when the key ends the handler: it came within a second
// of the last accepted one, or the auto page starts the sequence.
bool turn_page(const dvr_message* msg, int mode) {
  struct timeval now;
  plat_gettimeofday(&now);
  const int64_t since = (static_cast<int64_t>(now.tv_sec) - s_page_key_time.tv_sec) * 1000000 +
                        (static_cast<int64_t>(now.tv_usec) - s_page_key_time.tv_usec);
  if (since > 0 && since < kPageKeyGuardUs) return false;
  s_page_key_time = now;
  // Stopping a sequence that does not run changes nothing.
  ops().stop_autoseq();

  sysstat* st = getstat_ptr();
  const bool left = msg->id == msg_key_left;
  const bool multi = getconf_monitoring_ptr()->multi_channel != 0;
  bool auto_page;
  if (mode == DISPLAY_9) {
    st->page9 = next_page(st->page9, STAT_PAGES9, STAT_PAGE9_AUTO, left, multi);
    auto_page = st->page9 == STAT_PAGE9_AUTO;
  } else {
    st->page4 = next_page(st->page4, STAT_PAGES4, STAT_PAGE4_AUTO, left, multi);
    auto_page = st->page4 == STAT_PAGE4_AUTO;
  }
  // The freeze ends with the page; the multiplexer is not asked.
  if (getstat_freeze()) {
    setstat_freeze(0);
    ops().skbd_send_state(SKBD_ITEM_FREEZE, 0);
  }
  if (auto_page) {
    ops().start_autoseq();
    return false;
  }
  show_layout(mode);
  return true;
}

void handle_live_left_right(dvr_message* msg) {
  const int op = getstat_op_mode();
  const int mode = getstat_mux_mode();
  const bool left = msg->id == msg_key_left;
  if (op == OP_MODE_LIVE) {
    if (getstat_event_screen()) return;
    if (getstat_cursor_mode()) {
      ops().handle_cursor_key(msg, mode);
    } else if (mode == DISPLAY_9 || mode == DISPLAY_4) {
      if (!turn_page(msg, mode)) return;
    }
    zoom_pan_step();
  } else if (op == OP_MODE_PLAYBACK) {
    if (getstat_pb_enter() && mode >= DISPLAY_PB_LIVE_FIRST) ops().handle_cursor_key(msg, mode);
  } else if (op == OP_MODE_PTZ) {
    if (getstat_ptz_cam_menu())
      ptz_key_command(msg, left ? PTZ_MENU_LEFT : PTZ_MENU_RIGHT, false);
    else
      ptz_key_command(msg, left ? PTZ_LEFT : PTZ_RIGHT, true);
  }
}

// ---- UP and DOWN ---------------------------------------------------------------

// Arrangement 0 to 4 of a two-tile layout after UP (+1) or DOWN (-1), with
// wrap-around; a value outside counts as 0.
int next_two_tile_pos(int pos, bool up) {
  if (pos < 0 || pos >= STAT_TWO_TILE_POSITIONS) pos = 0;
  return (pos + (up ? 1 : STAT_TWO_TILE_POSITIONS - 1)) % STAT_TWO_TILE_POSITIONS;
}

void handle_live_up_down(dvr_message* msg) {
  const int op = getstat_op_mode();
  const int mode = getstat_mux_mode();
  const bool up = msg->id == msg_key_up;
  sysstat* st = getstat_ptr();
  if (op == OP_MODE_LIVE) {
    if (getstat_event_screen()) return;
    if (getstat_cursor_mode()) {
      ops().handle_cursor_key(msg, mode);
    } else if (mode == DISPLAY_2) {
      if (getstat_freeze()) return;
      const live_order_conf* lo = getconf_live_order_ptr();
      const int first = lo->fold2[0], second = lo->fold2[1];
      ops().draw_live_tile(DISPLAY_2, 1, second, TILE_CURSOR_KEEP, 1, TILE_CLEAR_OSD);
      st->two_tile_pos = next_two_tile_pos(st->two_tile_pos, up);
      mux_set_two_tile_pos(first, second, st->two_tile_pos);
      ops().draw_live_tile(DISPLAY_2, 1, second, TILE_CURSOR_KEEP, 1, 0);
    }
    zoom_pan_step();
  } else if (op == OP_MODE_PLAYBACK) {
    if (getstat_pb_enter() && mode >= DISPLAY_PB_LIVE_FIRST) {
      ops().handle_cursor_key(msg, mode);
    } else if (mode == DISPLAY_PB_LIVE_FIRST) {
      const int live = getstat_pb_live_ch();
      ops().draw_live_tile(DISPLAY_PB_LIVE_FIRST, 1, 0, TILE_CURSOR_KEEP, 0, TILE_CLEAR_OSD);
      st->pb_two_tile_pos = next_two_tile_pos(st->pb_two_tile_pos, up);
      mux_set_two_tile_pos(-1, live, st->pb_two_tile_pos);
      ops().draw_live_tile(DISPLAY_2, 1, live, TILE_CURSOR_KEEP, 0, 0);
    }
  } else if (op == OP_MODE_PTZ) {
    if (getstat_ptz_cam_menu())
      ptz_key_command(msg, up ? PTZ_MENU_UP : PTZ_MENU_DOWN, false);
    else
      ptz_key_command(msg, up ? PTZ_UP : PTZ_DOWN, true);
  }
}

// ---- ZOOM and FREEZE -----------------------------------------------------------

void handle_zoom_key(dvr_message* msg) {
  const int op = getstat_op_mode();
  if (op == OP_MODE_LIVE) {
    if (getstat_event_screen() || getstat_mux_mode() != DISPLAY_SINGLE) return;
    const int x = getstat_zoom_x(), y = getstat_zoom_y();
    if (getstat_zoom()) {
      setstat_zoom(0);
      setstat_zoom_box(0);
      ops().draw_zoom_icon(0, 0);
      ops().skbd_send_state(SKBD_ITEM_ZOOM, 0);
      mux_set_zoom(0);
    } else if (getstat_zoom_box()) {
      setstat_zoom_box(0);
      mux_live_mode_stub(x, y, 0);
      ops().draw_zoom_icon(0, 0);
      ops().skbd_send_state(SKBD_ITEM_ZOOM, 0);
      mux_set_zoom(0);
    } else {
      setstat_zoom_box(1);
      mux_live_mode_stub(x, y, 1);
      ops().draw_zoom_icon(0, 1);
      ops().skbd_send_state(SKBD_ITEM_ZOOM, 1);
      mux_set_zoom(1);
    }
  } else if (op == OP_MODE_PTZ && !from_remote(msg)) {
    ptz_key_command(msg, PTZ_ZOOM_TELE, false);
  }
}

void handle_freeze_key(dvr_message* msg) {
  const int op = getstat_op_mode();
  if (op == OP_MODE_LIVE) {
    const int on = getstat_freeze() ? 0 : 1;
    setstat_freeze(on);
    mux_set_freeze(on);
    ops().draw_freeze_icon(on);
    ops().skbd_send_state(SKBD_ITEM_FREEZE, on);
  } else if (op == OP_MODE_PTZ && !from_remote(msg)) {
    ptz_key_command(msg, PTZ_ZOOM_WIDE, false);
  }
}

// ---- PTZ -----------------------------------------------------------------------

// PTZ in the live view takes the current camera under control (through the
// cursor keys and the PTZ password popup) when it can be steered; in the PTZ
// mode it leaves it.
void handle_ptz_key(dvr_message* msg) {
  if (getstat_no_hdd()) return;
  const int op = getstat_op_mode();
  const int mode = getstat_mux_mode();
  if (op == OP_MODE_LIVE) {
    if (getstat_event_screen() || getstat_freeze() || getstat_zoom() || getstat_zoom_box()) return;
    const int cam = getstat_single_channel();
    if (!is_camera(cam)) return;
    if (camera(cam).video != 1 || (getstat_vloss_mask() >> cam & 1) || ptz_protocol(cam) == 0) return;
    if (mode == DISPLAY_SINGLE || (getstat_cursor_mode() && mode != DISPLAY_SEQUENCE))
      ops().handle_cursor_key(msg, mode);
  } else if (op == OP_MODE_PTZ) {
    ops().handle_cursor_key(msg, mode);
    setstat_ptz_active(0);
    const int now = getstat_op_mode();
    TRACE_FAILURE(mux_cmd_30(now == OP_MODE_PTZ_FUNCTION || now == OP_MODE_PTZ_POPUP ? 1 : 0));
  }
}

// MENU or PRESET in the PTZ mode's single view: the PTZ popup; with the
// camera's own menu open, that menu is ended first.
void open_ptz_popup(const dvr_message* msg) {
  if (getstat_mux_mode() != DISPLAY_SINGLE) return;
  if (getstat_ptz_cam_menu()) {
    setstat_op_mode(OP_MODE_PTZ_POPUP);
    const int cam = getstat_single_channel();
    if (is_camera(cam)) ops().ptz_cmd(cam, PTZ_MENU_END, 0, static_cast<int>(msg->p3));
    ops().menu_change(get_ptz_popup_menu());
    setstat_ptz_cam_menu(0);
  } else {
    cancel_live_modes();
    setstat_op_mode(OP_MODE_PTZ_POPUP);
    ops().menu_change(get_ptz_popup_menu());
    setstat_ptz_active(0);
    TRACE_FAILURE(mux_cmd_30(1));
  }
}

// SEARCH or VIEW in the PTZ mode's single view: the PTZ function bar.
void open_ptz_function() {
  if (getstat_mux_mode() != DISPLAY_SINGLE) return;
  setstat_op_mode(OP_MODE_PTZ_FUNCTION);
  cancel_live_modes();
  ops().menu_change(get_ptz_function_menu());
  setstat_ptz_active(0);
  TRACE_FAILURE(mux_cmd_30(1));
}

void handle_menu_key(dvr_message* msg) {
  if (getstat_op_mode() != OP_MODE_PTZ || getstat_no_hdd() || from_remote(msg)) return;
  open_ptz_popup(msg);
}

void handle_search_key(dvr_message* msg) {
  if (getstat_op_mode() != OP_MODE_PTZ || from_remote(msg)) return;
  open_ptz_function();
}

void handle_ptz_mode_keys(dvr_message* msg) {
  if (getstat_op_mode() != OP_MODE_PTZ) return;
  switch (msg->id) {
    case msg_key_tele:
      ptz_key_command(msg, PTZ_ZOOM_TELE, true);
      break;
    case msg_key_wide:
      ptz_key_command(msg, PTZ_ZOOM_WIDE, true);
      break;
    case msg_key_view:
      open_ptz_function();
      break;
    case msg_key_preset:
      open_ptz_popup(msg);
      break;
    default:
      break;
  }
}

// ---- AUTOSEQ and the system messages of the live view ----------------------------

void handle_autoseq_key(dvr_message*) {
  if (getstat_op_mode() != OP_MODE_LIVE || getstat_popup_busy()) return;
  if (getstat_mux_mode() == DISPLAY_SEQUENCE || is_autoseq_active()) return;
  setstat_mux_mode(DISPLAY_SEQUENCE);
  ops().start_autoseq();
}

// "Cannot play" for two seconds, drawn from a thread of its own so that the
// main thread does not wait.
void show_cannot_play_icon() {
  s_icon_threads++;
  const int rc = plat_start_detached([] {
    plat_set_thread_name("cannot_play");
    const live_ops& o = ops();
    o.draw_state_icon(STATE_ICON_CANNOT_PLAY, 1);
    plat_sleep(kCannotPlaySeconds);
    if (getstat_op_mode() == OP_MODE_LIVE) o.draw_state_icon(STATE_ICON_CANNOT_PLAY, 0);
    s_icon_threads--;
  });
  if (rc != 0) {
    s_icon_threads--;
    TRACE_ERR("no thread for the cannot-play icon (%s)\n", std::strerror(rc));
  }
}

// msg_search_display: in playback the search screen opens again over the
// paused playback; in the live view, while the event screen is shown or a
// backup runs, the search is refused with the "cannot play" icon.
void handle_search_display(dvr_message*) {
  if (getstat_no_hdd()) return;
  const int op = getstat_op_mode();
  if (op == OP_MODE_LIVE) {
    if (getstat_event_screen() || getstat_backup_run()) show_cannot_play_icon();
  } else if (op == OP_MODE_PLAYBACK) {
    setstat_pb_on(1);
    setstat_pb_enter(0);
    setstat_op_mode(OP_MODE_SEARCH);
    ops().menu_change(getstat_search_menu_kind() == 1 ? get_search_event_menu() : get_search_menu());
  }
}

// msg_menu_update announced by the web-server bridge (p3 1): the settings
// that change the live picture redraw it.
void handle_menu_update(dvr_message* msg) {
  if (msg->p3 != 1) return;
  const uintptr_t category = msg->p1, item = msg->p2;
  const bool redraw =
      (category == 0 && (item == 0 || item == 1 || item == 8)) || (category == 1 && item <= 1) || category == 2;
  const int op = getstat_op_mode();
  if (redraw) {
    if (op == OP_MODE_LIVE && !getstat_popup_busy()) {
      ops().clear_live_clock();
      if (!getstat_event_screen()) restore_live_screen();
    } else if (op == OP_MODE_PTZ) {
      restore_live_screen();
      dvr_message ptz = {msg_key_ptz, 0, 0, 0};
      ops().handle_cursor_key(&ptz, getstat_mux_mode());
    }
  } else if (category == 0 && item == 7) {
    // The disk-end setting: overwriting makes the disk-full icon go.
    if (op == OP_MODE_LIVE && !getstat_popup_busy() && !getstat_event_screen() &&
        getconf_system_ptr()->m_disk_mode.disk_end_mode == 1)
      ops().draw_full_icon(0);
  }
}
}  // namespace

void handle_live_key(dvr_message* msg) {
  const uintptr_t id = msg->id;
  if ((id >= msg_key_num1 && id <= msg_key_num16) || id == msg_key_audio) {
    handle_msg_key_channel(msg);
    return;
  }
  switch (id) {
    case msg_key_mode:
      handle_msg_key_mode(msg);
      break;
    case msg_key_ptz:
      handle_ptz_key(msg);
      break;
    case msg_key_freeze:
      handle_freeze_key(msg);
      break;
    case msg_key_search:
      handle_search_key(msg);
      break;
    case msg_key_menu:
      handle_menu_key(msg);
      break;
    case msg_key_zoom:
      handle_zoom_key(msg);
      break;
    case msg_key_left:
    case msg_key_right:
      handle_live_left_right(msg);
      break;
    case msg_key_up:
    case msg_key_down:
      handle_live_up_down(msg);
      break;
    case msg_key_enter:
      handle_msg_key_enter(msg);
      break;
    case msg_key_stop:
      note_stop_key(msg);
      break;
    case msg_key_tele:
    case msg_key_wide:
    case msg_key_view:
    case msg_key_preset:
      handle_ptz_mode_keys(msg);
      break;
    case msg_autoseq:
      handle_autoseq_key(msg);
      break;
    case msg_search_display:
      handle_search_display(msg);
      break;
    case msg_menu_update:
      handle_menu_update(msg);
      break;
    case msg_play_display_mode:
      ops().show_pb_live_tiles(msg);
      break;
    default:
      break;
  }
}

void restore_live_screen() {
  if (getstat_mux_mode() > DISPLAY_SEQUENCE) {
    setstat_mux_mode(getstat_live_mux_mode());
    mux_update_display(1);
  }
  setstat_pb_on(0);
  const int op = getstat_op_mode();
  const int mode = getstat_mux_mode();
  if (op == OP_MODE_PTZ_FUNCTION || op == OP_MODE_PTZ_POPUP) {
    // A PTZ screen closes: back to the camera under control.
    ops().draw_live_tile(mode, 0, getstat_single_channel(), TILE_CURSOR_OFF, 0, TILE_PTZ_SELECTED);
    setstat_op_mode(OP_MODE_PTZ);
  } else if (op == OP_MODE_PTZ) {
    if (mode == DISPLAY_SINGLE) {
      ops().draw_live_layout(DISPLAY_SINGLE, TILE_PTZ_SELECTED);
    } else {
      ops().draw_live_layout(mode, 0);
      ops().ptz_tile_mark(1);
    }
  } else {
    setstat_op_mode(OP_MODE_LIVE);
    setstat_cursor_mode(0);
    if (getstat_zoom() || getstat_zoom_box()) {
      setstat_zoom(0);
      setstat_zoom_box(0);
      mux_set_zoom(0);
    }
    if (is_autoseq_active())
      ops().start_autoseq();
    else
      ops().draw_live_layout(mode, 0);
  }
  ops().set_live_clock_run(1);
  if (getstat_hdd_full()) ops().draw_full_icon(1);
  if (!getstat_fan_ok()) ops().draw_fan_fail_icon(1);
  mux_refresh_display();
  ops().osg_set_layout_regs(0, getstat_video_std() == 0 ? 1 : 0);
}

void cancel_live_modes() {
  setstat_cursor_mode(0);
  ops().set_live_clock_run(0);
  ops().osg_clear_screen();
  if (getstat_event_screen()) {
    setstat_event_screen(0);
    setstat_event_ch_mask(0);
    mux_update_display(1);
  }
  if (getstat_freeze()) {
    setstat_freeze(0);
    mux_set_freeze(0);
    ops().skbd_send_state(SKBD_ITEM_FREEZE, 0);
  }
  end_zoom(kZoomBoxSettleMs);
  // Stopping a sequence that does not run changes nothing.
  ops().stop_autoseq();
}

void release_zoom_freeze() {
  end_zoom(0);
  if (getstat_freeze()) {
    setstat_freeze(0);
    ops().skbd_send_state(SKBD_ITEM_FREEZE, 0);
    mux_set_freeze(0);
    ops().skbd_send_state(SKBD_ITEM_FREEZE, 0);
  }
}

void show_first_live_screen() {
  if (getconf_monitoring_ptr()->only_one_channel) {
    setstat_mux_mode(DISPLAY_SINGLE);
    setstat_audio_single(0);
  } else {
    setstat_mux_mode(DISPLAY_16);
  }
  ops().load_live_bitmaps();
  ops().start_live_osd_thread();
  mux_first_live();
  mux_update_display(1);
  if (plat_exists(kDiagMarker)) {
    ops().menu_change(get_diag_menu());
    return;
  }
  if (plat_exists(kFirstBootMarker)) {
    std::fprintf(stderr, "########### FIRST_BOOTING ##########\n");
    backup_indicator(1);
    plat_unlink(kFirstBootMarker);
  } else {
    backup_indicator(0);
  }
  restore_live_screen();
}

void enter_ptz_mode() {
  setstat_op_mode(OP_MODE_PTZ);
  ops().skbd_enter_ptz_mode();
  setstat_cursor_mode(0);
  setstat_ptz_active(1);
  TRACE_FAILURE(mux_cmd_30(2));
}

int live_last_multi_mode() { return s_last_multi_mode; }

int live_wait_icon_threads() {
  for (int i = 0; i < 1000; ++i) {
    if (s_icon_threads.load() == 0) return 0;
    plat_pause_ms(10);
  }
  return -1;
}

void live_reset() {
  live_wait_icon_threads();
  s_last_multi_mode = DISPLAY_16;
  s_page_key_time = {0, 0};
}
