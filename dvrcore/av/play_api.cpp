/*
 * Lets the controller thread drive the player task through one shared command slot, and draws the
 * playback OSD tiles. A command function takes the slot with wait_cmdq, either blocking or by
 * trying once. It writes the code, the argument and sometimes a speed, then calls
 * notify_player_cmd, which marks the command pending and wakes a waiting task. player_start also
 * switches the operating and display modes before it posts. player_zoom changes zoom directly and
 * posts no command. Upward calls go through a hook table that is copied under a mutex, so a call
 * never sees a table that is only half replaced.
 */
#include "play_api.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "hal_skbd.h"
#include "log_sys.h"
#include "main_display_mode.h"
#include "main_msg.h"
#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_channels.h"
#include "play_black_screen.h"
#include "play_stream.h"
#include "play_vcdc.h"

player_info* get_pi() { return play_info(); }
player_cmd* get_player_cmd_slot() { return &play_info()->cmd; }
int32_t get_play_speed() { return play_info()->speed.load(); }
uint32_t get_play_state() { return play_info()->state.load(); }
bool is_cmd_pending() { return play_info()->cmd_pending.load() != 0; }
void clear_cmd_pending() { play_info()->cmd_pending = 0; }

// The caller owns the slot once cmd_sem is taken; nothing here gives the semaphore back, so the
// next caller gets the slot only after it has been posted again.
int wait_cmdq(int wait, const char* caller) {
  player_info* pi = play_info();
  if (wait) {
    pi->cmd_sem.wait();
    return 0;
  }
  if (pi->cmd_sem.try_wait()) return 0;
  // The code printed is the one still in the slot, which is the command the task has not finished.
  std::printf("%s() ignored by %d\n", caller, static_cast<int>(pi->cmd.code));
  return -1;
}

void notify_player_cmd() {
  player_info* pi = play_info();
  pi->cmd_pending = 1;
  // Posting only while the task is below the playing state and the semaphore reads 0 means several
  // notifications during a pause leave at most one post pending.
  if (pi->state.load() < PLAY_ST_PLAYING && pi->pause_sem.value() == 0) pi->pause_sem.post();
}

namespace {

// The last argument is always 0; with no hook installed, no tile is drawn.
void tile(int mode, int t, int ch, int size, int cursor, int clear, int audio) {
  const play_display_hooks& h = play_hooks();
  if (h.draw_play_tile_osd) h.draw_play_tile_osd(mode, t, ch, size, cursor, clear, audio, 0);
}

}  // namespace

// Nothing is drawn during the black screen, because the layout under it may not yet match
// play_layout.
int play_osd(int redraw) {
  if (is_black_screen()) return 0;
  player_info* pi = play_info();
  const uint32_t cls = pi->play_layout;
  const int mode = getstat_mux_mode();
  // Split classes 0 to 2 draw one tile per tile of the multiplexer mode. They stop at the first
  // entry outside 0..DVR_CHANNELS-1, such as a -1 left by compact_list, so a four-tile mode with
  // three channels draws three tiles.
  if (cls <= 2) {
    const int tiles = display_mode_tiles(mode);
    for (int i = 0; i < tiles; ++i) {
      const int ch = pi->enc_ch[i];
      if (ch < 0 || ch >= DVR_CHANNELS) break;
      const vf_disp_cont& d = pi->disp[ch];
      // A tile whose display is not shown gets size 0 instead of the current resolution.
      const int size = d.shown.load() ? static_cast<int>(pi->cur_resol.load()) : 0;
      // Cursor value 1 marks the tile under a shown audio cursor; every other tile gets 2.
      const int cursor = pi->cursor_mode.load() == 1 && pi->cursor_ch.load() == ch ? 1 : 2;
      // Audio value 2 marks the channel being heard; otherwise the tile shows its own disp audio
      // flag.
      const int audio = pi->audio.load() == 1 && pi->audio_ch.load() == ch ? 2 : static_cast<int>(d.audio.load());
      tile(mode, i, ch, size, cursor, redraw, audio);
    }
    return 0;
  }
  int dmode = -1, t = 0;
  // Classes 3, 4, 6, 7 and 8 draw only the selected channel, at a fixed tile of the display mode;
  // class 6 uses tile 4 when pb_channel is 1, else tile 8. Any other class draws nothing.
  switch (cls) {
    case 3:
      dmode = DISPLAY_PB_1;
      break;
    case 4:
      dmode = DISPLAY_PB_1_LIVE_1;
      break;
    case 6:
      dmode = DISPLAY_PB_9;
      t = getconf_ptr()->m_monitoring.pb_channel == 1 ? 4 : 8;
      break;
    case 7:
      dmode = DISPLAY_PB_16;
      t = 9;
      break;
    case 8:
      dmode = DISPLAY_PB_16;
      t = 15;
      break;
    default:
      return 0;
  }
  const int sel = pi->sel_ch;
  // With pi->audio at 0 or 1, this gives 1 for a muted channel that carries audio and 2 for one
  // being heard; 0 means no valid channel or no audio.
  const int audio =
      sel < 0 || sel >= DVR_CHANNELS || !pi->disp[sel].audio.load() ? 0 : static_cast<int>(pi->audio.load()) + 1;
  tile(dmode, t, sel, static_cast<int>(pi->cur_resol.load()), 0, redraw, audio);
  return 0;
}

// Clears the playback-on status, reposts the layout, redraws every tile with clearing, and draws
// the speed mark as 0, which matches a paused player.
void redraw_play_osd() {
  player_info* pi = play_info();
  setstat_pb_on(0);
  post_play_layout(pi->play_layout);
  play_osd(1);
  show_play_clock(pi->prev_playtime.load());
  const play_display_hooks& h = play_hooks();
  if (h.draw_play_speed) h.draw_play_speed(0);
}

// ---- the player interface ---------------------------------------------------

namespace {

play_api_hooks s_api_hooks{};
std::mutex s_api_hooks_lock;

// Returns a copy, so a caller keeps one consistent set of hooks for its whole run even if
// play_set_api_hooks runs at the same time.
play_api_hooks api_hooks() {
  std::lock_guard<std::mutex> g(s_api_hooks_lock);
  return s_api_hooks;
}

constexpr int kMaxSpeed = 64;
// Shuttle positions beyond 6 would ask for speeds the decoder does not have.
constexpr uintptr_t kShuttleMin = 1, kShuttleMax = 6;

// Clamps the position to 1..6 and returns 2 to that power: position 0 gives 2, 3 gives 8, 9 gives
// 64.
int32_t shuttle_speed(uintptr_t pos) {
  const uintptr_t p = pos < kShuttleMin ? kShuttleMin : pos > kShuttleMax ? kShuttleMax : pos;
  return static_cast<int32_t>(1) << p;
}

// Doubles up to kMaxSpeed without overflowing: 16 gives 32, 32 gives 64, 40 gives 64.
int32_t doubled(int32_t s) { return s > kMaxSpeed / 2 ? kMaxSpeed : 2 * s; }

// Commands that carry no speed leave the slot's speed as it is.
constexpr int32_t kKeepSpeed = INT32_MIN;

// Takes the slot by trying and writes a command; -1 when it was busy.
int try_command(const char* caller, uint32_t code, int32_t arg, int32_t speed = kKeepSpeed) {
  // Trying, not waiting: a key pressed while the task still runs the previous command is dropped
  // with -1.
  if (wait_cmdq(0, caller) != 0) return -1;
  player_cmd* c = get_player_cmd_slot();
  c->code = code;
  c->arg = arg;
  // Commands without a speed leave the slot's last speed in place, so stop and pause carry
  // whatever speed was set before.
  if (speed != kKeepSpeed) c->speed = speed;
  notify_player_cmd();
  return 0;
}

// The same, waiting for the slot.
int wait_command(const char* caller, uint32_t code, int32_t arg, void* rmfile_sem = nullptr) {
  // A blocking wait always returns 0, so its result is not checked.
  wait_cmdq(1, caller);
  player_cmd* c = get_player_cmd_slot();
  c->code = code;
  c->arg = arg;
  // rmfile_sem is written only for cmd_rec_overwrite; other waiting commands leave the field as it
  // was.
  if (code == cmd_rec_overwrite) c->rmfile_sem = rmfile_sem;
  notify_player_cmd();
  return 0;
}

bool playback_mode() { return getstat_op_mode() == OP_MODE_PLAYBACK; }

// The channels of a search fill the tiles in list order.
void compact_list(player_cmd* c, const int32_t* list) {
  // Every entry is reset to -1 first, so tiles after the last valid channel read as empty. For
  // example, list {3, -1, 5, ...} gives enc_ch {3, 5, -1, ...}.
  int n = 0;
  for (int32_t& e : c->enc_ch) e = -1;
  if (!list) return;
  for (int i = 0; i < SEARCH_LIST_LEN; ++i)
    if (list[i] >= 0 && list[i] < SEARCH_LIST_LEN) c->enc_ch[n++] = list[i];
}

// Copies exactly size bytes whatever the string length of from, so from must span at least size
// bytes; the last byte is always forced to 0.
void copy_text(char* to, size_t size, const char* from) {
  std::memcpy(to, from, size);
  to[size - 1] = 0;
}

}  // namespace

// A null argument resets every hook to null, so later upward calls do nothing.
void play_set_api_hooks(const play_api_hooks* hooks) {
  std::lock_guard<std::mutex> g(s_api_hooks_lock);
  s_api_hooks = hooks ? *hooks : play_api_hooks{};
}

int player_start(uint32_t time, uint32_t count, const int32_t* list, const PLAY_BUPARA* bupara, int mode) {
  // Bad arguments are refused before the slot is taken, so a refused start leaves the running
  // command alone.
  if (mode != PLAY_START_DISKS && mode != PLAY_START_BACKUP && mode != PLAY_START_RESUME) return -1;
  if (mode == PLAY_START_BACKUP && !bupara) return -1;
  wait_cmdq(1, __func__);
  const play_api_hooks h = api_hooks();
  setstat_op_mode(OP_MODE_PLAYBACK);
  if (h.cancel_live_modes) h.cancel_live_modes();
  if (h.osg_clear_screen) h.osg_clear_screen();
  // The live layout is saved only when no playback is on and the current mode is a live one, so
  // starting again from within playback keeps the first saved live layout.
  if (!getstat_pb_on() && getstat_mux_mode() < DISPLAY_PLAYBACK_FIRST) setstat_live_mux_mode(getstat_mux_mode());
  player_cmd* c = get_player_cmd_slot();
  // Resume keeps the slot's earlier channel list, count, start time and source, and only asks to
  // play.
  if (mode == PLAY_START_RESUME) {
    c->code = cmd_play;
    c->arg = -1;
  } else {
    compact_list(c, list);
    c->code = cmd_new_play;
    c->arg = -1;
    c->ch_count = count;
    // The start time is given in whole seconds, with microseconds 0.
    c->start_time = {static_cast<int32_t>(time), 0};
    c->play_mode = mode == PLAY_START_BACKUP ? PLAY_MODE_BACKUP : PLAY_MODE_DISKS;
    if (mode == PLAY_START_BACKUP) {
      std::memcpy(c->bu_dev_id, bupara->dev_id, sizeof c->bu_dev_id);
      copy_text(c->bu_name, sizeof c->bu_name, bupara->name);
      copy_text(c->bu_path, sizeof c->bu_path, bupara->path);
    }
  }
  // The layout of the channel count; written before the command is posted,
  // so that the task and the OSD never see the new command with the old
  // layout.
  const uint32_t cls = play_class_of_count(c->ch_count);
  // On resume, ch_count is still the previous search's count, so the layout is rebuilt from it.
  c->play_layout = cls;
  setstat_mux_mode(play_class_display_mode(cls));
  notify_player_cmd();
  write_syslog(SYSLOG_PLAYBACK_START);
  skbd_send_state(SKBD_ITEM_SEARCH, 0);
  return 0;
}

int player_stop() { return try_command(__func__, cmd_stop, -1); }

int player_pause(const dvr_message* msg) { return try_command(__func__, cmd_pause, static_cast<int32_t>(msg->id)); }

int player_play() { return try_command(__func__, cmd_play, -1, 1); }

int player_ff(const dvr_message* msg) {
  if (msg->id != msg_key_ff && msg->id != msg_shuttle_clockwize) return -1;
  // The slot is taken before the speed is read, so the speed is doubled from the value left by the
  // command just finished.
  if (wait_cmdq(0, __func__) != 0) return -1;
  int32_t speed;
  if (msg->id == msg_key_ff) {
    const int32_t s = get_play_speed();
    // From pause or backward play, FF restarts at 1 and doubles: speed -4 gives 2, 8 gives 16, 64
    // stays 64.
    speed = doubled(s < 1 ? 1 : s);
  } else {
    speed = shuttle_speed(msg->p1);
  }
  player_cmd* c = get_player_cmd_slot();
  c->code = cmd_ff;
  c->arg = -1;
  c->speed = speed;
  notify_player_cmd();
  return 0;
}

int player_fb(const dvr_message* msg) {
  if (msg->id != msg_key_fb && msg->id != msg_shuttle_counterclockwize) return -1;
  if (wait_cmdq(0, __func__) != 0) return -1;
  int32_t speed;
  if (msg->id == msg_key_fb) {
    const int32_t s = get_play_speed();
    // While playing forward, FB starts from 1: speed 1 gives -2, -8 gives -16, -32 gives -64.
    speed = -doubled(s > 0 ? 1 : -s);
  } else {
    speed = -shuttle_speed(msg->p1);
  }
  player_cmd* c = get_player_cmd_slot();
  c->code = cmd_fb;
  c->arg = -1;
  c->speed = speed;
  notify_player_cmd();
  return 0;
}

int player_next() { return try_command(__func__, cmd_next, -1, 1); }

int player_prev() { return try_command(__func__, cmd_prev, -1, 1); }

int player_mode(const dvr_message* msg) {
  // Channel keys 1 to 4 are refused outside the playback operating mode; any other id goes to the
  // task unchecked.
  if (msg->id >= msg_key_num1 && msg->id <= msg_key_num4 && !playback_mode()) return -1;
  return try_command(__func__, cmd_mode, static_cast<int32_t>(msg->id));
}

int player_audio(int id) {
  if (id != msg_key_audio || !playback_mode()) return -1;
  return try_command(__func__, cmd_audio, -1);
}

int player_cursor(const dvr_message* msg) {
  // The cursor exists only in split classes 0 to 2, so other classes refuse before the slot is
  // taken.
  if (!playback_mode() || get_pi()->play_layout.load() > 2) return -1;
  return wait_command(__func__, cmd_cursor, static_cast<int32_t>(msg->id));
}

int player_system_pause() { return wait_command(__func__, cmd_system_pause, -1); }

int player_rec_overwrite(const dvr_message* msg) {
  // The semaphore pointer travels in the message's p1 and reaches the task through the slot's
  // rmfile_sem.
  return wait_command(__func__, cmd_rec_overwrite, -1, reinterpret_cast<void*>(msg->p1));
}

int player_zoom(const dvr_message* msg) {
  // Zoom toggles only in class 3, one channel alone.
  if (!playback_mode() || msg->id != msg_key_zoom || get_pi()->play_layout.load() != 3) return -1;
  player_info* pi = get_pi();
  const play_api_hooks h = api_hooks();
  // Toggles: zoom on becomes 0 and off becomes 1. The keyboard, the player record, the system
  // status, the icon at place 2 and the multiplexer are then set in that order.
  const int on = pi->zoom.load() ? 0 : 1;
  skbd_send_state(SKBD_ITEM_ZOOM, on);
  pi->zoom = static_cast<uint32_t>(on);
  setstat_zoom(on);
  if (h.draw_zoom_icon) h.draw_zoom_icon(2, on);
  mux_set_zoom(on);
  return 0;
}
