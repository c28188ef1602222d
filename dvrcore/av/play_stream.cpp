#include "play_stream.h"
#include "play_stream_testing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hal_codec_at2041_api.h"
#include "hal_codec_at2041_vft.h"
#include "hal_skbd.h"
#include "log_sys.h"
#include "main_msg.h"
#include "main_mux_state.h"
#include "main_sysstat.h"
#include "mid_fman_eve_list.h"
#include "mid_util_avpacket.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"
#include "mid_util_variant.h"
#include "plat_clock.h"
#include "plat_thread.h"
#include "plat_wait.h"
#include "play_api.h"
#include "play_black_screen.h"
#include "play_control.h"
#include "play_vcdc.h"

namespace {

constexpr unsigned kLoopSleepMs = 50;
constexpr unsigned kPauseSleepMs = 100;
constexpr unsigned kEndPauseSleepMs = 500;
constexpr unsigned kBlackPollMs = 100;
constexpr int kBlackPolls = 11;
constexpr uint64_t kClockMinMs = 250;
constexpr uint32_t kNewPlayBlackMs = 500;

// Never destroyed: the player task lives as long as the program and may be
// waiting on its semaphores when the program exits (destroying a condition
// variable with a waiter blocks the exit).
player_info& s_pi = *new player_info();
std::atomic<uint32_t> s_sync{0};
play_display_hooks s_hooks{};
std::mutex s_hooks_lock;

// Test stop: the task leaves its loop at the next look.
std::atomic<bool> s_stop{false};
std::atomic<bool> s_running{false};

// Pieces of one video packet travel one after the other; when the display
// control drops the first, the rest of the packet goes too.
bool s_mid_packet = false;
bool s_dropping = false;

// Messages the task posts once it has released the slot.
uint32_t s_post_after = 0;  // message id, 0 none
uintptr_t s_post_p1 = 0;

// The task's own copies of what it reads of the slot outside a command run
// (the interface may be filling the slot then): the last command's code and
// the source of the playback.
uint32_t s_last_code = cmd_new_play;
struct play_source {
  uint32_t play_mode = PLAY_MODE_DISKS;
  char bu_name[64] = "";
  char bu_path[64] = "";
} s_src;

// The player paused at the end of the data (cleared by the next command).
bool s_end_paused = false;

// Clock throttle.
uint64_t s_clock_ms = 0;
time_t s_clock_wall = 0;

bool is_video_iframe(const frame_msg& f) {
  if (!f.buf || (f.flags & FRM_INFO_EOS) || f.len < PKT_HEADER_SIZE) return false;
  return pkt_is_iframe(f.buf);
}

void give_back(player_info* pi, const frame_msg& f) {
  if (!f.buf) return;
  const dvr_message m = play_message_of(f);
  ioq_putempty(pi->frame_q, &m, 1);
}

void drop_in_hand(player_info* pi) {
  give_back(pi, pi->cur_frame);
  pi->cur_frame = frame_msg{};
}

// Takes the next frame from the reader into the hand.  False when the task is
// to end (tests).
bool take_frame(player_info* pi) {
  if (pi->cur_frame.buf) return true;
  for (;;) {
    dvr_message m;
    if (ioq_getfull(pi->frame_q, &m, 1) != 0) continue;
    const frame_msg f = play_frame_of(m);
    if (!f.buf) return false;  // the stop sentinel
    pi->cur_frame = f;
    return true;
  }
}

// Drops every frame up to the answer of the flush with `sync`.
bool wait_valid_frame(player_info* pi, uint32_t sync) {
  for (;;) {
    dvr_message m;
    if (ioq_getfull(pi->frame_q, &m, 1) != 0) continue;
    const frame_msg f = play_frame_of(m);
    if (!f.buf) return false;
    const uint32_t kind = f.flags & FRM_INFO_KIND;
    if ((kind == FRM_INFO_FLUSH || kind == FRM_INFO_EOS) && f.sync == sync) {
      pi->cur_frame = f;
      return true;
    }
    give_back(pi, f);
  }
}

int32_t frame_time(const frame_msg& f) {
  if (!f.buf || (f.flags & FRM_INFO_EOS) || f.len < 32) return 0;
  return static_cast<int32_t>(pkt_time_sec(f.buf));
}

void set_trick(int mode, int dir, int exp) { dec_trick_mode(mode, dir, exp); }

// Halvings that bring |speed| to 1, at most 7.
int speed_exponent(int32_t speed) {
  int n = 0;
  for (int32_t s = speed < 0 ? -speed : speed; s > 1 && n < 7; s /= 2) ++n;
  return n;
}

void clear_zoom(player_info* pi) {
  if (!pi->zoom.load()) return;
  pi->zoom = 0;
  setstat_zoom(0);
  setstat_zoom_box(0);
  skbd_send_state(60, 0);
  mux_set_zoom(0);
}

void restore_live() {
  if (s_hooks.restore_live_screen) s_hooks.restore_live_screen();
}

bool backup_play(player_info*) { return s_src.play_mode == PLAY_MODE_BACKUP; }

void post_after_release(uint32_t id, uintptr_t p1) {
  s_post_after = id;
  s_post_p1 = p1;
}

void update_play_clock(player_info* pi) {
  const uint64_t now = plat_mono_ms();
  const time_t wall = plat_time();
  if (now - s_clock_ms < kClockMinMs && wall == s_clock_wall) return;
  s_clock_ms = now;
  s_clock_wall = wall;
  const time_t t = play_clock_time(pi);
  if (t) show_play_clock(t);
}

// A backup file that holds an I-frame of a searched channel at or before
// `sec`: only then can stepping back a second at a time find a picture.  A
// name the reader refuses, a file without an index or a time before the
// file's first picture has none.
bool backup_has_earlier(player_info* pi, int32_t sec) {
  char path[64];
  if (play_backup_path(path, s_src.bu_path, s_src.bu_name) != 0) return false;
  const uint32_t mask = pi->active_ch_mask;
  for (int ch = 0; ch < DVR_CHANNELS; ++ch)
    if ((mask & (1u << ch)) && next_frame_time(sec + 1, ch, BACKWARD_IFRAME, path, PLAY_MODE_BACKUP) >= 0) return true;
  return false;
}

// Ends a new play that found nothing to play, as a stop that never played.
// Said once the player is back in its state, ready for the next request.
int new_play_gives_up(player_info* pi, int tries, int32_t sec) {
  setstat_mux_mode(getstat_live_mux_mode());
  mux_update_display(1);
  restore_live();
  write_syslog(SYSLOG_PLAYBACK_END);
  if (backup_play(pi)) {
    drm_tv none{0, 0};
    appq_flush(pi, none, PCMD_CLOSE);
    drop_in_hand(pi);
    setstat_cd_busy(0);
    pi->state = PLAY_ST_IDLE;
  } else {
    drop_in_hand(pi);
    pi->state = PLAY_ST_STOPPED;
  }
  std::printf("[%s:%d]:%s: no video I-frame of the search after %d tries (at %d): playback cannot start\n",
              "play_stream", __LINE__, __func__, tries, sec);
  return -1;
}

// ---- commands -------------------------------------------------------------------

int proc_cmd_new_play(player_info* pi) {
  const player_cmd& c = pi->cmd;
  setstat_pb_on(0);
  pi->speed = 1;
  pi->sel_ch = -1;
  pi->cursor_mode = 0;
  pi->ch_count = c.ch_count;
  pi->pb_chmsk = 0;
  pi->start_sec = c.start_time.sec;
  s_src.play_mode = c.play_mode;
  std::memcpy(s_src.bu_name, c.bu_name, sizeof s_src.bu_name);
  s_src.bu_name[sizeof s_src.bu_name - 1] = 0;
  std::memcpy(s_src.bu_path, c.bu_path, sizeof s_src.bu_path);
  s_src.bu_path[sizeof s_src.bu_path - 1] = 0;
  // The playback screen marks a playback from a backup medium.
  getstat_ptr()->pb_backup_media.store(backup_play(pi) ? 1 : 0);
  setstat_cd_busy(backup_play(pi) ? 1 : 0);
  uint32_t mask = 0;
  for (int i = 0; i < DVR_CHANNELS; ++i) {
    pi->enc_ch[i] = c.enc_ch[i];
    if (c.enc_ch[i] >= 0 && c.enc_ch[i] < DVR_CHANNELS) mask |= 1u << c.enc_ch[i];
  }
  pi->pb_chmsk = mask;
  pi->active_ch_mask = mask;
  pi->state = PLAY_ST_PLAYING;
  const uint32_t n = c.ch_count;
  if (n == 1) {
    pi->play_layout = 3;
    pi->sel_ch = c.enc_ch[0];
    pi->audio = 1;
    pi->audio_ch = c.enc_ch[0];
  } else if (n >= 2 && n <= 4) {
    pi->play_layout = 0;
  } else if (n >= 5 && n <= 9) {
    pi->play_layout = 1;
  } else {
    pi->play_layout = 2;
  }
  reset_disp_cont(pi);
  decoder_buffer_flush(static_cast<int>(pi->state.load()));
  if (backup_play(pi)) drm_set_backup_device(c.bu_dev_id);
  drm_tv t{c.start_time.sec, c.start_time.usec};
  const uint32_t first_hour = backup_play(pi) ? 0 : evelist_first_hour();
  s_mid_packet = s_dropping = false;
  appq_flush(pi, t, PCMD_FLUSH);
  for (int tries = 0;; ++tries) {
    if (!take_frame(pi)) return -1;
    if (is_video_iframe(pi->cur_frame)) {
      const uint8_t* h = pi->cur_frame.buf;
      const int ch = pkt_channel(h);
      pi->disp[ch].audio = (pkt_format_bits(h) & 4) ? 1 : 0;
      pi->cur_resol = static_cast<uint32_t>(resol_code(h, pi->cur_frame.len));
      int list[DVR_CHANNELS];
      for (int i = 0; i < DVR_CHANNELS; ++i) list[i] = pi->enc_ch[i];
      dec_set_param(static_cast<int>(n), list, pi->sel_ch, static_cast<int>(pi->cur_resol.load()),
                    static_cast<int>(pi->video_std.load()));
      if (s_hooks.osg_set_layout_regs) s_hooks.osg_set_layout_regs(1, pi->video_std.load() ? 0 : 1);
      decoder_start();
      vft_reset();
      set_trick(DEC_SPEED_PLAY, 0, 0);
      play_audio_setup(pi);
      av_channel(pi);
      black_screen_timer(pi->bs_q, kNewPlayBlackMs);
      dec_screen_set(-1, 5, 1);
      pi->prev_playtime = static_cast<int32_t>(pkt_time_sec(h)) - 1;
      return 0;
    }
    drop_in_hand(pi);
    // Nothing of the search after t: one second earlier, as long as there is
    // recorded data before it.
    if (tries + 1 >= PLAY_NEW_PLAY_RETRIES || (!backup_play(pi) && (first_hour == 0 || t.sec < int32_t(first_hour))) ||
        (backup_play(pi) && !backup_has_earlier(pi, t.sec)))
      return new_play_gives_up(pi, tries + 1, t.sec);
    t.sec -= 1;
    appq_flush(pi, t, PCMD_FLUSH);
  }
}

int proc_cmd_stop(player_info* pi) {
  wait_bstime();
  const uint32_t old = pi->state;
  pi->cursor_mode = 0;
  clear_zoom(pi);
  const drm_tv none{0, 0};
  if (!getstat_pb_on()) {
    setstat_mux_mode(getstat_live_mux_mode());
    mux_update_display(1);
    restore_live();
    write_syslog(SYSLOG_PLAYBACK_END);
    if (!backup_play(pi)) {
      pi->state = PLAY_ST_STOPPED;
    } else {
      appq_flush(pi, none, PCMD_CLOSE);
      setstat_cd_busy(0);
      pi->state = PLAY_ST_IDLE;
    }
  } else if (!backup_play(pi)) {
    pi->state = PLAY_ST_PAUSED;  // the search screen stays over the paused picture
  } else {
    setstat_mux_mode(getstat_live_mux_mode());
    setstat_pb_on(0);
    mux_update_display(1);
    appq_flush(pi, none, PCMD_CLOSE);
    write_syslog(SYSLOG_PLAYBACK_END);
    setstat_cd_busy(0);
    pi->state = PLAY_ST_IDLE;
  }
  if (old != PLAY_ST_PAUSED) set_trick(DEC_SPEED_PAUSE, 0, 0);
  return 0;
}

}  // namespace

int proc_cmd_pause(player_info* pi) {
  wait_bstime();
  pi->state = PLAY_ST_PAUSED;
  if (pi->has_data.load()) {
    dec_screen_set(1, -1, 0);
    if (s_hooks.draw_play_speed) s_hooks.draw_play_speed(0);
    set_trick(DEC_SPEED_PAUSE, 0, 0);
    plat_msleep(kPauseSleepMs);
    return 0;
  }
  // The end of the data: stay on the last picture, with the reader re-armed
  // there so that PLAY or a step goes on from it.
  pi->speed = 1;
  if (s_hooks.draw_play_speed) s_hooks.draw_play_speed(0);
  set_trick(DEC_SPEED_PAUSE, 0, 0);
  plat_msleep(kEndPauseSleepMs);
  int32_t t = static_cast<int32_t>(get_vftime());
  if (!t) t = pi->prev_playtime;
  appq_flush(pi, drm_tv{t, 0}, PCMD_FLUSH);
  dec_screen_set(1, -1, -1);
  s_end_paused = true;
  return 0;
}

namespace {

int proc_cmd_play(player_info* pi, bool end_paused) {
  const uint32_t old = pi->state;
  pi->state = PLAY_ST_PLAYING;
  int32_t t;
  if (pi->speed.load() == 1 && end_paused) {
    // Paused at the end of the data: the reader answered the pause's flush
    // before anything more was written; read again from the last picture so
    // that what has been written since plays.
    t = static_cast<int32_t>(get_vftime());
    if (!t) t = pi->prev_playtime;
    appq_flush(pi, drm_tv{t, 0}, PCMD_FLUSH);
    t = -1;
  } else if (pi->speed.load() == 1) {
    t = static_cast<int32_t>(get_vftime());
    if (!t) t = pi->prev_playtime;
  } else {
    pi->speed = 1;
    t = static_cast<int32_t>(get_vftime());
    if (!t) {
      pi->state = old;
      return -1;
    }
    t += 1;
    if (appq_flush(pi, drm_tv{t, 0}, PCMD_FLUSH) != 0) {
      pi->state = old;
      return -1;
    }
    t = -1;
  }
  if (old == PLAY_ST_STOPPED) {
    black_screen_timer(pi->bs_q, kNewPlayBlackMs);
    play_audio_setup(pi);
    av_channel(pi);
  } else if (s_hooks.draw_play_speed) {
    s_hooks.draw_play_speed(1);
  }
  show_play_clock(t);
  pi->prev_playtime = t;
  dec_screen_set(0, 5, -1);
  set_trick(DEC_SPEED_PLAY, 0, 0);
  return 0;
}

// Fast play: dir 0 forward (state 5), 1 backward (state 6).
int proc_cmd_fast(player_info* pi, int dir) {
  const int32_t req = pi->cmd.speed;
  const int n = speed_exponent(req);
  const uint32_t old_state = pi->state;
  const int32_t old_speed = pi->speed;
  pi->state = dir ? PLAY_ST_FB : PLAY_ST_FF;
  if (req != old_speed) {
    pi->speed = req;
    const bool reflush = dir ? old_speed > -2 : old_speed < 2;
    if (reflush) {
      int32_t t = static_cast<int32_t>(get_vftime());
      if (!t) {
        pi->speed = old_speed;
        pi->state = old_state;
        return -1;
      }
      if (!dir && old_state == PLAY_ST_PLAYING) t += 1;
      if (appq_flush(pi, drm_tv{t, 0}, PCMD_FLUSH) != 0) {
        pi->state = old_state;
        return -1;
      }
    } else {
      change_speed(pi);
    }
  }
  if (s_hooks.draw_play_speed) s_hooks.draw_play_speed(pi->speed);
  set_trick(DEC_SPEED_FAST, dir, n);
  dec_screen_set(1, 15, 0);
  return 0;
}

// A single step: dir 0 forward (cmd_next), 1 backward (cmd_prev).
int proc_cmd_step(player_info* pi, int dir) {
  wait_bstime();
  const uint32_t old_state = pi->state;
  const int32_t old_speed = pi->speed;
  pi->state = PLAY_ST_STEP;
  const int32_t want = dir ? -1 : 1;
  if (old_speed != want) {
    const int32_t t = static_cast<int32_t>(get_vftime());
    if (!t) {
      pi->state = old_state;
      return -1;
    }
    pi->speed = want;
    // What the decoder holds was read for the other direction: a step must
    // show the picture next to the one on screen.
    decoder_buffer_flush(static_cast<int>(old_state));
    appq_flush(pi, drm_tv{t, 0}, PCMD_FLUSH);
  }
  pi->step_turn = (dir ? old_speed < 0 : old_speed > 0) ? 0 : 1;
  if (s_hooks.draw_play_speed) s_hooks.draw_play_speed(0);
  set_trick(DEC_SPEED_STEP, dir, 0);
  dec_screen_set(1, 2, 0);
  return 0;
}

int proc_cmd_system_pause(player_info* pi) {
  wait_bstime();
  const uint32_t old = pi->state;
  pi->state = PLAY_ST_IDLE;
  pi->prev_playtime = -1;
  setstat_cd_busy(0);
  if (old > PLAY_ST_STOPPED) {
    setstat_mux_mode(getstat_live_mux_mode());
    setstat_pb_on(0);
    clear_zoom(pi);
    restore_live();
  }
  if (old != PLAY_ST_PAUSED) set_trick(DEC_SPEED_PAUSE, 0, 0);
  write_syslog(SYSLOG_PLAYBACK_END);
  pi->zoom = 0;
  pi->cursor_mode = 0;
  appq_flush(pi, drm_tv{0, 0}, PCMD_CLOSE);
  drop_in_hand(pi);
  post_after_release(msg_sub_system_paused, 1);
  return 0;
}

int proc_cmd_rec_overwrite(player_info* pi) {
  wait_bstime();
  const uint32_t old = pi->state;
  pi->state = PLAY_ST_IDLE;
  pi->prev_playtime = -1;
  if (old > PLAY_ST_STOPPED) {
    setstat_mux_mode(getstat_live_mux_mode());
    setstat_cd_busy(0);
    clear_zoom(pi);
    mux_update_display(1);
    if (!getstat_pb_on()) restore_live();
    setstat_pb_on(0);
    if (old != PLAY_ST_PAUSED) set_trick(DEC_SPEED_PAUSE, 0, 0);
    write_syslog(SYSLOG_PLAYBACK_END);
    pi->zoom = 0;
    pi->cursor_mode = 0;
  }
  if (pi->cmd.rmfile_sem) static_cast<plat_sema*>(pi->cmd.rmfile_sem)->post();
  if (old != PLAY_ST_IDLE) {
    appq_flush(pi, drm_tv{0, 0}, PCMD_CLOSE);
    drop_in_hand(pi);
  }
  return 0;
}

// Single steps: one frame at a time until the decoder has taken the step.
void step_proc_frame(player_info* pi) {
  pi->state = PLAY_ST_PAUSED;
  while (check_decstep_done(static_cast<int>(pi->step_turn.load())) != 1) {
    if (s_stop.load() || !take_frame(pi)) return;
    if (send_frame(pi, &pi->cur_frame) == -1) return;
  }
}

// Paused: a channel chosen in the single layout shows its picture at the
// paused time.
void pause_proc_frame(player_info* pi) {
  if (s_last_code != cmd_mode || pi->play_layout.load() != 3) return;
  decoder_buffer_flush(static_cast<int>(pi->state.load()));
  s_last_code = cmd_next;
  pi->speed = 1;
  appq_flush(pi, drm_tv{pi->prev_playtime.load(), 0}, PCMD_FLUSH);
  set_trick(DEC_SPEED_STEP, 0, 0);
  step_proc_frame(pi);
}

void proc_frame(player_info* pi) {
  switch (pi->state.load()) {
    case PLAY_ST_PAUSED:
      pause_proc_frame(pi);
      break;
    case PLAY_ST_STEP:
      step_proc_frame(pi);
      break;
    case PLAY_ST_PLAYING:
    case PLAY_ST_FF:
    case PLAY_ST_FB:
      if (take_frame(pi)) send_frame(pi, &pi->cur_frame);
      break;
    default:
      break;
  }
}

bool last_was_step() { return s_last_code == cmd_next || s_last_code == cmd_prev; }

}  // namespace

// ---- the task ---------------------------------------------------------------------

player_info* play_info() { return &s_pi; }

void play_set_display_hooks(const play_display_hooks* hooks) {
  std::lock_guard<std::mutex> g(s_hooks_lock);
  s_hooks = hooks ? *hooks : play_display_hooks{};
}

const play_display_hooks& play_hooks() { return s_hooks; }

uint32_t next_sync_code() {
  uint32_t cur = s_sync.load();
  uint32_t next;
  do {
    next = cur >= 255 ? 1 : cur + 1;
  } while (!s_sync.compare_exchange_weak(cur, next));
  return next;
}

int av_channel(player_info* pi) {
  av_channel_req r{};
  r.ch_mask = pi->active_ch_mask;
  r.audio_ch = pi->audio.load() == 1 ? pi->audio_ch.load() : -1;
  r.num_ch = __builtin_popcount(r.ch_mask);
  return send_drcmd(PCMD_AV_CHANNEL, &r);
}

int change_speed(player_info* pi) {
  const int32_t speed = pi->speed;
  return send_drcmd(PCMD_CHANGE_SPEED, &speed);
}

void wait_bstime() {
  for (int i = 0; i < kBlackPolls; ++i) {
    if (!black_screen_busy()) return;
    plat_msleep(kBlackPollMs);
  }
  if (black_screen_busy()) std::printf("[%s:%d]:%s:wait black screen time out!!\n", "play_stream", __LINE__, __func__);
}

int appq_flush(player_info* pi, const drm_tv& t, uint32_t code) {
  flush_req r{};
  r.sync_code = next_sync_code();
  if (code == PCMD_FLUSH) {
    r.ch_mask = pi->active_ch_mask;
    r.audio_ch = pi->audio.load() == 1 ? pi->audio_ch.load() : -1;
    r.speed = pi->speed;
    r.num_ch = __builtin_popcount(r.ch_mask);
    for (int i = 0; i < DVR_CHANNELS; ++i) {
      pi->disp[i].last_sec = t.sec;
      r.tile_ch[i] = pi->enc_ch[i];
    }
    r.play_mode = s_src.play_mode;
    // A name that does not make a safe path of the medium leaves the path
    // empty: the reader answers with the end of the data.
    if (r.play_mode == PLAY_MODE_BACKUP) play_backup_path(r.backup_path, s_src.bu_path, s_src.bu_name);
    r.sec = t.sec;
    r.usec = t.usec;
    pi->has_data = 1;
  }
  send_drcmd(code, &r);
  drop_in_hand(pi);
  s_mid_packet = s_dropping = false;
  if (!wait_valid_frame(pi, r.sync_code)) return 0;
  // The end-of-data answer holds no frame: the time stays.
  if (!(pi->cur_frame.flags & FRM_INFO_EOS)) pi->prev_playtime = frame_time(pi->cur_frame);
  return 0;
}

int send_frame(player_info* pi, frame_msg* msg) {
  if (msg->flags & FRM_INFO_EOS) {
    std::printf("[%s:%d]:%s: \t!!! End Of Steam !!!\n", "play_stream", __LINE__, __func__);
    pi->has_data = 0;
    drop_in_hand(pi);
    proc_cmd_pause(pi);
    return -1;
  }
  // The first piece of a packet carries its header; the rest follow it.
  const bool first_piece = !s_mid_packet;
  s_mid_packet = !(msg->flags & FRM_INFO_LAST);
  if (first_piece) {
    s_dropping = false;
    if (msg->len >= 32 && pkt_is_video(msg->buf) && video_display_control(pi, msg->buf) == -1) s_dropping = true;
  }
  if (s_dropping) {
    drop_in_hand(pi);
    return 0;
  }
  // The earlier build's watchdog follows the loop's progress instead.
  const bool watch_write = !dvr_build_is_earlier();
  if (watch_write) codec_watchdog_arm();
  send_data_decoder(msg, 0, static_cast<int>(msg->len));
  if (watch_write) codec_watchdog_disarm();
  drop_in_hand(pi);
  return 0;
}

time_t play_clock_time(player_info* pi) {
  const time_t t = get_vftime();
  const int32_t prev = pi->prev_playtime;
  if (prev == -1) {
    pi->prev_playtime = 0;
    return 0;
  }
  if (prev == 0) {
    pi->prev_playtime = static_cast<int32_t>(t);
    return 0;
  }
  if (t == 0) return 0;
  const int32_t speed = pi->speed;
  if ((speed >= 0 && t < prev) || (speed < 0 && t > prev)) return 0;
  if (t != prev) {
    pi->prev_playtime = static_cast<int32_t>(t);
    return t;
  }
  return 0;
}

void show_play_clock(time_t t) {
  if (is_black_screen() || t < 1) return;
  if (s_hooks.draw_play_clock) s_hooks.draw_play_clock(t);
}

int proc_play_cmd(player_info* pi) {
  const player_cmd& c = pi->cmd;
  const uint32_t st = pi->state;
  s_last_code = c.code;
  const bool end_paused = s_end_paused;
  s_end_paused = false;
  int r = 0;
  switch (c.code) {
    case cmd_new_play:
      r = proc_cmd_new_play(pi);
      break;
    case cmd_stop:
      if (st > PLAY_ST_STOPPED) r = proc_cmd_stop(pi);
      break;
    case cmd_pause:
      if (st != PLAY_ST_PAUSED) r = proc_cmd_pause(pi);
      break;
    case cmd_play:
      if (st != PLAY_ST_PLAYING) r = proc_cmd_play(pi, end_paused);
      break;
    case cmd_ff:
      if (!(st == PLAY_ST_FF && pi->speed.load() == c.speed)) r = proc_cmd_fast(pi, 0);
      break;
    case cmd_fb:
      if (!(st == PLAY_ST_FB && pi->speed.load() == c.speed)) r = proc_cmd_fast(pi, 1);
      break;
    case cmd_next:
      if (st == PLAY_ST_STEP || st == PLAY_ST_PAUSED) r = proc_cmd_step(pi, 0);
      break;
    case cmd_prev:
      if (st == PLAY_ST_STEP || st == PLAY_ST_PAUSED) r = proc_cmd_step(pi, 1);
      break;
    case cmd_mode:
      r = proc_cmd_mode_16ch(pi, c.arg);
      break;
    case cmd_audio:
      r = proc_cmd_audio(pi);
      av_channel(pi);
      break;
    case cmd_system_pause:
      r = proc_cmd_system_pause(pi);
      break;
    case cmd_rec_overwrite:
      r = proc_cmd_rec_overwrite(pi);
      break;
    case cmd_cursor:
      r = proc_cmd_cursor(pi, c.arg);
      break;
    default:
      break;
  }
  if (c.arg == msg_key_search) post_after_release(msg_search_display, 0);
  return r;
}

void* play_task(void* args) {
  const play_task_args a = *static_cast<play_task_args*>(args);
  player_info* pi = &s_pi;
  pi->video_std = static_cast<uint32_t>(getstat_video_std());
  pi->speed = 1;
  pi->sel_ch = -1;
  pi->cursor_mode = 0;
  pi->cursor_ch = -1;
  pi->play_layout = 0;
  pi->zoom = 0;
  pi->ch_count = 0;
  for (auto& e : pi->enc_ch) e = -1;
  pi->pb_chmsk = 0;
  pi->active_ch_mask = 0;
  pi->cur_resol = 0;
  pi->audio = 0;
  pi->audio_ch = -1;
  for (auto& d : pi->disp) d.resol = d.audio = d.shown = 0, d.last_sec = 0;
  pi->cmd_pending = 0;
  pi->cmd = player_cmd{};
  pi->frame_q = a.frames;
  pi->cur_frame = frame_msg{};
  pi->bs_q = a.bs_q;
  pi->state = PLAY_ST_IDLE;
  pi->has_data = 1;
  pi->step_turn = 0;
  pi->prev_playtime = 0;
  pi->pause_sem.reset(0);
  pi->cmd_sem.reset(1);
  s_mid_packet = s_dropping = false;
  s_post_after = 0;
  s_last_code = cmd_new_play;
  s_src = play_source{};
  s_running = true;
  a.start_sem->post();

  while (!s_stop.load()) {
    if (pi->state.load() < PLAY_ST_PLAYING) {
      // Waiting while not playing is no lack of progress.
      if (dvr_build_is_earlier()) codec_watchdog_reset();
      plat_msleep(kLoopSleepMs);
      // Stopped or never started, the live screen is shown: no playback
      // clock over it.
      if (pi->state.load() >= PLAY_ST_STEP) {
        if (last_was_step()) {
          update_play_clock(pi);
        } else {
          const time_t t = get_vftime();
          show_play_clock(t);
        }
      }
      pi->pause_sem.wait();
      if (s_stop.load()) break;
    }
    if (pi->cmd_pending.load()) {
      const int r = proc_play_cmd(pi);
      pi->cmd_pending = 0;
      pi->cmd_sem.post();
      if (s_post_after) {
        const uint32_t id = s_post_after;
        s_post_after = 0;
        send_message(id, s_post_p1, 0, 0, 1);
      }
      if (r == -1 || pi->state.load() <= PLAY_ST_STOPPED) continue;
    }
    if (dvr_build_is_earlier()) codec_watchdog_step();
    proc_frame(pi);
    if (!last_was_step()) update_play_clock(pi);
  }
  drop_in_hand(pi);
  s_running = false;
  return nullptr;
}

int play_task_start(io_queue* frames, msg_queue* bs_q) {
  play_task_args args{frames, nullptr, bs_q};
  const int rc = plat_start_detached_and_wait([&args](plat_sema* started) {
    args.start_sem = started;
    play_task(&args);
  });
  if (rc == 0) return 0;
  TRACE_ERR("the player task cannot start (%s)\n", std::strerror(rc));
  return -1;
}

// ---- tests ------------------------------------------------------------------------

int play_test_start(io_queue* frames, msg_queue* bs_q) {
  if (s_running.load()) return -1;
  s_stop = false;
  return play_task_start(frames, bs_q);
}

void play_test_stop(void (*unblock)()) {
  if (!s_running.load()) return;
  s_stop = true;
  while (s_running.load()) {
    s_pi.pause_sem.post();
    const dvr_message sentinel{0, 0, 0, 0};
    ioq_putfull(s_pi.frame_q, &sentinel, 0);
    if (unblock) unblock();
    plat_pause_ms(2);
  }
  // Sentinels not taken.
  dvr_message m;
  while (ioq_getfull(s_pi.frame_q, &m, 0) == 0)
    if (m.id) ioq_putempty(s_pi.frame_q, &m, 1);
  s_pi.pause_sem.reset(0);
  s_pi.cmd_sem.reset(1);
  s_pi.cmd_pending = 0;
  s_stop = false;
}

bool play_test_running() { return s_running.load(); }
