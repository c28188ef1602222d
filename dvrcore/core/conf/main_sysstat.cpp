/*
 * Holds the recorder's one run-time status record in a file-local instance and gives every other
 * component typed access to it. Scalar fields go through get/set pairs that each load or store one
 * atomic word with relaxed order. Per-channel and per-layout arrays are handed out as raw pointers
 * for the caller to index. The event state is set through a function that stores the value and
 * then calls a hook installed at start-up. sysstat_load_start_values writes the fixed start
 * values; the hook must be in place before it runs to be told of the start event state.
 */
#include "main_sysstat.h"

#include <cstring>

namespace {
// Static storage, so every word and model_name are zero until the start values and the
// configuration loader write them.
sysstat s_stat;
// Loaded and stored with the default (sequentially consistent) order, so a hook installed on one
// thread is seen whole by a setter on another.
std::atomic<sysstat_event_state_hook> s_event_state_hook{nullptr};
// Relaxed order makes each word's load or store whole but orders nothing across words: a reader of
// two fields may see one new value and one old value.
constexpr auto kRelaxed = std::memory_order_relaxed;
}  // namespace

// Writes through this pointer skip the accessors, so a direct store to event_state does not reach
// the hook.
sysstat* getstat_ptr() { return &s_stat; }

void sysstat_set_event_state_hook(sysstat_event_state_hook fn) { s_event_state_hook.store(fn); }

int getstat_video_std() { return s_stat.video_std.load(kRelaxed); }
void setstat_video_std(int v) { s_stat.video_std.store(v, kRelaxed); }
int getstat_op_mode() { return s_stat.op_mode.load(kRelaxed); }
void setstat_op_mode(int v) { s_stat.op_mode.store(v, kRelaxed); }
int getstat_no_hdd() { return s_stat.no_hdd.load(kRelaxed); }
int getstat_hdd_problem() { return s_stat.hdd_problem.load(kRelaxed); }
void setstat_hdd_problem(int v) { s_stat.hdd_problem.store(v, kRelaxed); }
int getstat_hdd_full() { return s_stat.hdd_full.load(kRelaxed); }
void setstat_hdd_full(int v) { s_stat.hdd_full.store(v, kRelaxed); }
int getstat_rec_active() { return s_stat.rec_active.load(kRelaxed); }
void setstat_rec_active(int v) { s_stat.rec_active.store(v, kRelaxed); }
int getstat_backup_run() { return s_stat.backup_run.load(kRelaxed); }
void setstat_backup_run(int v) { s_stat.backup_run.store(v, kRelaxed); }
int getstat_popup_busy() { return s_stat.popup_busy.load(kRelaxed); }
void setstat_popup_busy(int v) { s_stat.popup_busy.store(v, kRelaxed); }
int getstat_init_done() { return s_stat.init_done.load(kRelaxed); }
void setstat_init_done(int v) { s_stat.init_done.store(v, kRelaxed); }
int getstat_net_connecting() { return s_stat.net_connecting.load(kRelaxed); }
void setstat_net_connecting(int v) { s_stat.net_connecting.store(v, kRelaxed); }
int getstat_event_state() { return s_stat.event_state.load(kRelaxed); }
int getstat_alarm_in_mask() { return s_stat.alarm_in_mask.load(kRelaxed); }
void setstat_alarm_in_mask(int v) { s_stat.alarm_in_mask.store(v, kRelaxed); }
int getstat_alarm_mask() { return s_stat.alarm_mask.load(kRelaxed); }
void setstat_alarm_mask(int v) { s_stat.alarm_mask.store(v, kRelaxed); }
int getstat_motion_mask() { return s_stat.motion_mask.load(kRelaxed); }
void setstat_motion_mask(int v) { s_stat.motion_mask.store(v, kRelaxed); }
int getstat_vloss_mask() { return s_stat.vloss_mask.load(kRelaxed); }
void setstat_vloss_mask(int v) { s_stat.vloss_mask.store(v, kRelaxed); }
int getstat_ptz_cam_menu() { return s_stat.ptz_cam_menu.load(kRelaxed); }
void setstat_ptz_cam_menu(int v) { s_stat.ptz_cam_menu.store(v, kRelaxed); }
int getstat_net_reconfig() { return s_stat.net_reconfig.load(kRelaxed); }
void setstat_net_reconfig(int v) { s_stat.net_reconfig.store(v, kRelaxed); }
// The array pointers carry no bounds: the caller must keep indexes in 0 to STAT_CHANNELS - 1;
// setstat_sched_mode is the accessor that checks them.
stat_word* getstat_rec_state_ptr() { return s_stat.rec_state; }
stat_word* getstat_sched_mode_ptr() { return s_stat.sched_mode; }
stat_word* getstat_rec_state_shown_ptr() { return s_stat.rec_state_shown; }
int getstat_pb_on() { return s_stat.pb_on.load(kRelaxed); }
void setstat_pb_on(int v) { s_stat.pb_on.store(v, kRelaxed); }
int getstat_mux_mode() { return s_stat.mux_mode.load(kRelaxed); }
void setstat_mux_mode(int v) { s_stat.mux_mode.store(v, kRelaxed); }
int getstat_live_mux_mode() { return s_stat.live_mux_mode.load(kRelaxed); }
void setstat_live_mux_mode(int v) { s_stat.live_mux_mode.store(v, kRelaxed); }
int getstat_single_channel() { return s_stat.single_channel.load(kRelaxed); }
void setstat_single_channel(int v) { s_stat.single_channel.store(v, kRelaxed); }
int getstat_audio_single() { return s_stat.audio_single.load(kRelaxed); }
void setstat_audio_single(int v) { s_stat.audio_single.store(v, kRelaxed); }
int getstat_audio_split() { return s_stat.audio_split.load(kRelaxed); }
void setstat_audio_split(int v) { s_stat.audio_split.store(v, kRelaxed); }
int getstat_event_screen() { return s_stat.event_screen.load(kRelaxed); }
void setstat_event_screen(int v) { s_stat.event_screen.store(v, kRelaxed); }
int getstat_event_ch_mask() { return s_stat.event_ch_mask.load(kRelaxed); }
void setstat_event_ch_mask(int v) { s_stat.event_ch_mask.store(v, kRelaxed); }
int getstat_event_audio_ch() { return s_stat.event_audio_ch.load(kRelaxed); }
void setstat_event_audio_ch(int v) { s_stat.event_audio_ch.store(v, kRelaxed); }
int getstat_event_audio() { return s_stat.event_audio.load(kRelaxed); }
void setstat_event_audio(int v) { s_stat.event_audio.store(v, kRelaxed); }
int getstat_zoom() { return s_stat.zoom.load(kRelaxed); }
void setstat_zoom(int v) { s_stat.zoom.store(v, kRelaxed); }
int getstat_zoom_x() { return s_stat.zoom_x.load(kRelaxed); }
void setstat_zoom_x(int v) { s_stat.zoom_x.store(v, kRelaxed); }
int getstat_zoom_y() { return s_stat.zoom_y.load(kRelaxed); }
void setstat_zoom_y(int v) { s_stat.zoom_y.store(v, kRelaxed); }
int getstat_zoom_box() { return s_stat.zoom_box.load(kRelaxed); }
void setstat_zoom_box(int v) { s_stat.zoom_box.store(v, kRelaxed); }
int getstat_freeze() { return s_stat.freeze.load(kRelaxed); }
void setstat_freeze(int v) { s_stat.freeze.store(v, kRelaxed); }
int getstat_pb_live_ch() { return s_stat.pb_live_ch.load(kRelaxed); }
// Each array is one word longer than the tiles it serves (6 for five, 9 for eight, 13 for twelve,
// 16 for fifteen); the start values leave the last word unset.
stat_word* getstat_pb_live5_ptr() { return s_stat.pb_live5; }
stat_word* getstat_pb_live8_ptr() { return s_stat.pb_live8; }
stat_word* getstat_pb_live12_ptr() { return s_stat.pb_live12; }
stat_word* getstat_pb_live15_ptr() { return s_stat.pb_live15; }
stat_word* getstat_erase_flags_ptr() { return s_stat.erase_flags; }
int getstat_enum_menu_reboot() { return s_stat.enum_menu_reboot.load(kRelaxed); }
void setstat_enum_menu_reboot(int v) { s_stat.enum_menu_reboot.store(v, kRelaxed); }
// Ties the array length to PAUSE_ACK_COUNT, so a new pause_subsystem added without growing
// pause_ack stops the build.
static_assert(sizeof(sysstat::pause_ack) / sizeof(stat_word) == PAUSE_ACK_COUNT, "one pause word per sub-system");
stat_word* getstat_pause_ack_ptr() { return s_stat.pause_ack; }
int getstat_diag_mode() { return s_stat.diag_mode.load(kRelaxed); }
int getstat_fan_ok() { return s_stat.fan_ok.load(kRelaxed); }
void setstat_ptz_active(int v) { s_stat.ptz_active.store(v, kRelaxed); }
int getstat_seq_audio() { return s_stat.seq_audio.load(kRelaxed); }
void setstat_cd_busy(int v) { s_stat.cd_busy.store(v, kRelaxed); }
int getstat_oem_variant() { return s_stat.oem_variant.load(kRelaxed); }
int getstat_search_menu_kind() { return s_stat.search_menu_kind.load(kRelaxed); }
void setstat_search_menu_kind(int v) { s_stat.search_menu_kind.store(v, kRelaxed); }
void setstat_stop_key_time(int v) { s_stat.stop_key_time.store(v, kRelaxed); }
int getstat_two_tile_pos() { return s_stat.two_tile_pos.load(kRelaxed); }
int getstat_pb_two_tile_pos() { return s_stat.pb_two_tile_pos.load(kRelaxed); }
int getstat_page9() { return s_stat.page9.load(kRelaxed); }
int getstat_page4() { return s_stat.page4.load(kRelaxed); }
int getstat_cursor_mode() { return s_stat.cursor_mode.load(kRelaxed); }
void setstat_cursor_mode(int v) { s_stat.cursor_mode.store(v, kRelaxed); }
int getstat_pb_enter() { return s_stat.pb_enter.load(kRelaxed); }
void setstat_pb_enter(int v) { s_stat.pb_enter.store(v, kRelaxed); }
int getstat_seq_page() { return s_stat.seq_page.load(kRelaxed); }

// The value is stored before the hook runs, so a hook that reads getstat_event_state sees the new
// value. The hook is loaded once into a local, so a concurrent switch to null cannot become a null
// call. The hook is called on every set, even when the value is unchanged.
void setstat_event_state(int v) {
  s_stat.event_state.store(v, kRelaxed);
  if (const sysstat_event_state_hook hook = s_event_state_hook.load()) hook(v);
}

// A channel below 0, or at STAT_CHANNELS or above, is dropped without telling the caller; for
// example, channel -1 stores nothing.
void setstat_sched_mode(int channel, int v) {
  if (channel < 0 || channel >= STAT_CHANNELS) return;
  s_stat.sched_mode[channel].store(v, kRelaxed);
}

// model_name is a plain char array, not an atomic word: the pointer reads the record in place, so
// readers depend on the loader having written it first.
const char* getstat_model_name() { return s_stat.model_name; }

// Fields left out here, such as the disk, recording, mask and cursor words, keep the values they
// had, which are zero at first start. pb_live_ch, diag_mode, fan_ok and seq_audio have no setter
// in this file and are stored straight into the record.
void sysstat_load_start_values() {
  setstat_op_mode(OP_MODE_LIVE);
  setstat_mux_mode(DISPLAY_4);
  setstat_popup_busy(0);
  setstat_audio_single(-1);
  setstat_audio_split(-1);
  setstat_event_audio(1);
  setstat_zoom(0);
  setstat_zoom_box(0);
  setstat_zoom_x(10);
  setstat_zoom_y(5);
  setstat_freeze(0);
  setstat_pb_on(0);
  s_stat.pb_live_ch.store(0, kRelaxed);
  // Goes through the setter, so the installed hook is told of event state 0.
  setstat_event_state(0);
  s_stat.diag_mode.store(0, kRelaxed);
  s_stat.fan_ok.store(1, kRelaxed);
  setstat_ptz_active(0);
  s_stat.seq_audio.store(1, kRelaxed);
  setstat_cd_busy(0);
  // Playback layouts with live tiles start with cameras 0, 1, 2, ... in
  // their used entries.
  for (int i = 0; i < 5; ++i) s_stat.pb_live5[i].store(i, kRelaxed);
  // Each loop fills only the used words: pb_live8 gets 0 to 7 in words 0 to 7, and word 8 keeps
  // its old value.
  for (int i = 0; i < 8; ++i) s_stat.pb_live8[i].store(i, kRelaxed);
  for (int i = 0; i < 12; ++i) s_stat.pb_live12[i].store(i, kRelaxed);
  for (int i = 0; i < 15; ++i) s_stat.pb_live15[i].store(i, kRelaxed);
}
