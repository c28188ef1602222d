/*
 * Turns motion, alarm-input and video-loss reports into tile icons, an event screen and timed
 * alarm outputs and beeper, and clears them all on the ALARM key. handle_event_monitoring passes
 * each message to an on_* handler. For a motion, alarm-input or video-loss report, the handler
 * builds an event_plan of the shown event cameras and a duration code per output.
 * event_screen_for, or on_video_loss's own branch, then grows event_ch_mask and redraws, and
 * drive_outputs starts one end timer per output. The event masks live in the shared status record,
 * and s_event_layout keeps the event screen's layout between full and audio-only redraws.
 */
#include "main_event.h"

#include <cstdio>

#include "hal_audio_micom.h"
#include "hal_mux_micom_api.h"
#include "hal_skbd.h"
#include "main_autoseq.h"
#include "main_event_testing.h"
#include "main_live_cursor.h"
#include "main_live_ops.h"
#include "main_mux_state.h"
#include "main_sched.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_osg_live.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"

namespace {
// Output index j is both bit j of the configured output mask and timer slot j, so the beeper at
// index 4 ends on EVENT_TIMER_BEEPER.
constexpr int kOutputs = 5;  // alarm outputs 1 to 4, then the beeper
constexpr int kBeeperOutput = 4;
constexpr int kTileFirstEvent = 2;  // draw_live_tile flags: the first event camera

// Seconds by duration code.
constexpr int kDurations[] = {0, 3, 5, 10, 20, 30, -1};

// Layout of the event screen: 0 single, 3 four tiles, 2 nine, 1 sixteen.
int s_event_layout = DISPLAY_SINGLE;

const live_ops& ops() { return live_get_ops(); }

// A camera counts for the event screen only when its configured video setting is exactly 1;
// add_camera and on_video_loss skip the others.
bool video_shown(int c) { return getconf_camera_ptr()->m_camera_config.cams[c].video == 1; }

// Event screen layout for a number of event cameras.
int layout_for_count(int n) {
  // Picks the smallest layout that holds n tiles: 3 cameras give DISPLAY_4, 5 give DISPLAY_9, 10
  // to 16 give DISPLAY_16, and 0 or 1 give DISPLAY_SINGLE.
  if (n >= 10) return DISPLAY_16;
  if (n >= 5) return DISPLAY_9;
  if (n >= 2) return DISPLAY_4;
  return DISPLAY_SINGLE;
}

int count_bits(uint32_t m) {
  int n = 0;
  // Each pass clears the lowest set bit, so the loop runs once per set bit: 0b1011 becomes 0b1010,
  // 0b1000 and then 0, giving 3.
  for (; m; m &= m - 1) ++n;
  return n;
}

// What one event message asks for: the cameras it puts on the event screen,
// the first of them, and the duration code of each output (the longest of
// the events that drive it).
struct event_plan {
  uint32_t cams = 0;
  // Holds the lowest-numbered camera added with shown video, or -1 when there is none; that value
  // is then stored as the event audio channel.
  int first = -1;
  // Duration codes are compared, not seconds, so code 6 (no end time) beats every timed code, and
  // 0 leaves an output idle.
  int codes[kOutputs] = {0, 0, 0, 0, 0};

  void add_camera(int c) {
    // A camera whose video is not shown is left out of both cams and first, but the caller still
    // adds its outputs.
    if (!video_shown(c)) return;
    if (first < 0) first = c;
    cams |= 1u << c;
  }
  void add_outputs(int32_t mask, int32_t code) {
    // Output j is taken when bit j of mask is set, and its code is raised but never lowered: mask
    // 0b10001 with code 3 lifts output 1 and the beeper to at least 3.
    for (int j = 0; j < kOutputs; ++j)
      if ((mask >> j) & 1 && code > codes[j]) codes[j] = code;
  }
};

bool live_like_mode() {
  const int op = getstat_op_mode();
  // Icon redraws happen only in live, playback or PTZ mode, and only while no popup is busy.
  return (op == OP_MODE_LIVE || op == OP_MODE_PLAYBACK || op == OP_MODE_PTZ) && !getstat_popup_busy();
}

// Draws the tiles of the current layout showing the cameras of `mask` with
// `flags` (an icon update).
void redraw_icons(uint32_t mask, uint32_t flags) {
  if (!live_like_mode()) return;
  const int mode = getstat_mux_mode();
  for (int c = 0; c < DVR_CHANNELS; ++c) {
    if (!((mask >> c) & 1)) continue;
    const int tiles = get_tiles_of_channel(mode, c);
    // get_tiles_of_channel gives one bit per tile that shows the camera, since a camera may fill
    // more than one tile of a layout.
    for (int t = 0; t < 32; ++t)
      if ((tiles >> t) & 1) ops().draw_live_tile(mode, t, c, TILE_CURSOR_KEEP, 0, flags);
  }
}

void redraw_motion_icons(uint32_t mask) { redraw_icons(mask, TILE_UPD_MOTION); }
void redraw_alarm_icons(uint32_t mask) { redraw_icons(mask, TILE_UPD_ALARM); }

// Redraws the whole tiles of the cameras of `mask` with their video state.
void redraw_vloss_tiles(uint32_t mask) {
  if (!live_like_mode()) return;
  // While frozen under the auto sequence, the tiles are left untouched.
  if (getstat_freeze() && is_autoseq_active()) return;
  const int mode = getstat_mux_mode();
  const bool ptz = getstat_op_mode() == OP_MODE_PTZ;
  const int ptz_camera = get_current_channel();
  for (int c = 0; c < DVR_CHANNELS; ++c) {
    if (!((mask >> c) & 1)) continue;
    const int tiles = get_tiles_of_channel(mode, c);
    for (int t = 0; t < 32; ++t) {
      if (!((tiles >> t) & 1)) continue;
      // In PTZ mode a tile keeps its selected mark when the layout is single or when the tile
      // shows the current camera.
      const uint32_t flags = ptz && (mode == DISPLAY_SINGLE || c == ptz_camera) ? TILE_PTZ_SELECTED : 0;
      ops().draw_live_tile(mode, t, c, TILE_CURSOR_KEEP, 1, flags);
    }
  }
}

void release_freeze() {
  if (!getstat_freeze()) return;
  setstat_freeze(0);
  mux_set_freeze(0);
}

// The event screen part shared by motion and alarm inputs: the event cameras
// join the screen (or the icons of `mask` are redrawn with `icon_flags`).
void event_screen_for(const event_plan& plan, uint32_t mask, uint32_t icon_flags) {
  const int eve_dur = getconf_monitoring_ptr()->eve_dur;
  // The event screen is used only when some event camera has shown video, an event duration is
  // configured and the live view allows it. Otherwise only the icons change, and not even those
  // while an event screen is already up.
  if (plan.cams != 0 && eve_dur != 0 && event_screen_allowed()) {
    const int old_mask = getstat_event_ch_mask();
    const int old_audio = getstat_event_audio_ch();
    // The mask grows only when `mask` brings a camera not yet on screen, and then by plan.cams,
    // the subset with shown video; no camera is ever removed here.
    if (mask & ~static_cast<uint32_t>(old_mask)) setstat_event_ch_mask(old_mask | static_cast<int>(plan.cams));
    setstat_event_audio_ch(plan.first);
    const bool mask_changed = getstat_event_ch_mask() != old_mask;
    // A new camera brings a full redraw, while a changed first camera alone redraws only the audio
    // icons: with audio 2, first 5 and no new camera, this calls show_event_screen(5, 0).
    if (mask_changed || plan.first != old_audio) show_event_screen(plan.first, mask_changed ? 1 : 0);
    // Every qualifying event restarts the screen timer, so the screen lasts the configured time
    // after the last event. Code 6 gives -1 seconds, which cancels the timer instead of starting
    // it.
    start_oneshot_timer(EVENT_TIMER_SCREEN, event_duration_seconds(eve_dur));
  } else if (!getstat_event_screen()) {
    redraw_icons(mask, icon_flags);
  }
}

// Each output with a code runs for its duration from now.
void drive_outputs(const event_plan& plan) {
  for (int j = 0; j < kOutputs; ++j) {
    // Code 0 leaves the output as it is, neither started nor stopped.
    if (plan.codes[j] == 0) continue;
    // The end timer is set before the output switches on. A code-6 output gets -1 seconds, which
    // cancels any running end, so the output stays on until end_all_events.
    start_oneshot_timer(j, event_duration_seconds(plan.codes[j]));
    if (j == kBeeperOutput)
      buzzer_on();
    else
      TRACE_FAILURE(mux_alarm_out(j, 1));
  }
}

void on_motion(uint32_t m) {
  // Only cameras 0 to 15 count.
  m &= 0xFFFF;
  const uint32_t old = static_cast<uint32_t>(getstat_motion_mask());
  // event_state is raised only from 0, and only by a camera that is not yet in the motion mask.
  if ((m & ~old) && getstat_event_state() == 0) setstat_event_state(1);
  // The motion mask accumulates; only clear_events empties it.
  setstat_motion_mask(static_cast<int>(old | m));
  event_plan plan;
  const event_conf* ev = getconf_event_ptr();
  for (int c = 0; c < DVR_CHANNELS; ++c) {
    if (!((m >> c) & 1)) continue;
    plan.add_camera(c);
    plan.add_outputs(ev->m_event_motion.cams[c].alarm_out, ev->m_event_motion.cams[c].beep_out);
  }
  event_screen_for(plan, m, TILE_UPD_MOTION);
  drive_outputs(plan);
}

void on_alarm_in(uint32_t in) {
  in &= 0xFFFF;
  const uint32_t old = static_cast<uint32_t>(getstat_alarm_in_mask());
  if ((in & ~old) && getstat_event_state() == 0) setstat_event_state(1);
  event_plan plan;
  uint32_t cams = 0;
  const event_conf* ev = getconf_event_ptr();
  for (int i = 0; i < CONF_SENSORS; ++i) {
    if (!((in >> i) & 1)) continue;
    // The cameras linked to all fired inputs are joined before any camera is added, so plan.first
    // is the lowest linked camera with shown video: inputs linked to cameras 5 and 2 give first 2.
    cams |= ev->m_event_alarm.sensor[i].cams & 0xFFFF;
    plan.add_outputs(ev->m_event_alarm.sensor[i].alarm_out, ev->m_event_alarm.sensor[i].beep_out);
  }
  for (int c = 0; c < DVR_CHANNELS; ++c)
    if ((cams >> c) & 1) plan.add_camera(c);
  setstat_alarm_in_mask(static_cast<int>(old | in));
  // alarm_in_mask holds inputs and alarm_mask holds cameras; both accumulate until clear_events.
  setstat_alarm_mask(getstat_alarm_mask() | static_cast<int>(cams));
  // The icons of every linked camera are redrawn, including cameras whose video is not shown.
  event_screen_for(plan, cams, TILE_UPD_ALARM);
  drive_outputs(plan);
}

void on_video_loss(uint32_t v) {
  v &= 0xFFFF;
  const uint32_t old = static_cast<uint32_t>(getstat_vloss_mask());
  // Example: old 0b0101 and a new report of 0b0110 give changed 0b0011, lost 0b0010 (camera 1
  // lost) and back 0b0001 (camera 0 restored).
  const uint32_t changed = old ^ v;
  const uint32_t lost = changed & ~old;
  const uint32_t back = changed & old;
  // Unlike the motion and alarm masks, the video-loss mask is replaced by each report rather than
  // accumulated.
  setstat_vloss_mask(static_cast<int>(v));
  mux_event_notice(0);
  // The microcontroller repeats its video-loss status about once a second: a
  // report that changes no camera leaves the screen alone (redrawing the
  // event screen for it would flicker and drop its audio every second).
  if (changed == 0) return;

  event_plan plan;
  bool concerned = false;
  // When cameras only came back, their tiles are redrawn outside the event screen. On the event
  // screen, the whole screen is redrawn below without restarting its timer.
  if (lost == 0) {
    if (!getstat_event_screen()) {
      redraw_vloss_tiles(back);
      return;
    }
    concerned = true;
  } else {
    const event_conf* ev = getconf_event_ptr();
    for (int c = 0; c < DVR_CHANNELS; ++c) {
      // Only newly lost cameras with video-loss monitoring on (state nonzero) count. A camera
      // whose video is not shown still adds its outputs but does not bring the event screen.
      if (!((lost >> c) & 1) || ev->m_event_videoloss.cams[c].state == 0) continue;
      if (video_shown(c)) {
        plan.add_camera(c);
        concerned = true;
      }
      plan.add_outputs(ev->m_event_videoloss.cams[c].alarm_out, ev->m_event_videoloss.cams[c].beep_out);
    }
    if (getstat_event_state() == 0 && plan.cams != 0) setstat_event_state(1);
  }

  const int eve_dur = getconf_monitoring_ptr()->eve_dur;
  if (concerned && eve_dur != 0 && event_screen_allowed()) {
    const int old_mask = getstat_event_ch_mask();
    // The mask grows by the same rule as in event_screen_for, but here the screen is always fully
    // redrawn.
    if (plan.cams & ~static_cast<uint32_t>(old_mask)) setstat_event_ch_mask(old_mask | static_cast<int>(plan.cams));
    setstat_event_audio_ch(plan.first);
    show_event_screen(plan.first, 1);
    // Only a new loss restarts the event screen's time.
    if (lost != 0) start_oneshot_timer(EVENT_TIMER_SCREEN, event_duration_seconds(eve_dur));
  } else if (!getstat_event_screen()) {
    // With no event screen, the tiles of every changed camera, lost or restored, are redrawn with
    // their video state.
    redraw_vloss_tiles(changed);
  } else {
    // An event screen that this report does not extend still gets a full redraw with its current
    // audio camera, so its tiles show the new video state.
    show_event_screen(getstat_event_audio_ch(), 1);
  }

  // Outputs are driven only when some lost camera has shown video, so a loss on hidden cameras
  // alone switches nothing on.
  if (lost != 0 && plan.cams != 0) {
    drive_outputs(plan);
    if (getstat_event_state() == 0) setstat_event_state(1);
  }
}

// The icons of the event go off, the event screen ends and every output
// with it.
void clear_events() {
  if (getstat_event_screen()) end_event_screen();
  // Outside the live-like modes the masks are cleared without any redraw.
  if (live_like_mode()) {
    setstat_alarm_in_mask(0);
    const uint32_t alarm = static_cast<uint32_t>(getstat_alarm_mask());
    if (alarm != 0) {
      setstat_alarm_mask(0);
      redraw_alarm_icons(alarm);
    }
    const uint32_t motion = static_cast<uint32_t>(getstat_motion_mask());
    if (motion != 0) {
      setstat_motion_mask(0);
      redraw_motion_icons(motion);
    }
  } else {
    setstat_alarm_in_mask(0);
    setstat_alarm_mask(0);
    setstat_motion_mask(0);
  }
  // Runs every slot's end: outputs 1 to 4 and the beeper switch off, and slot 5 posts
  // msg_event_monitoring_end, which on_event_time_end handles later.
  end_all_events();
}

void on_alarm_key() {
  std::fprintf(stderr, "getstat_event_state() = %d\n", getstat_event_state());
  // With no event state the key does nothing, so a second press clears nothing more.
  if (getstat_event_state() == 0) return;
  // event_ch_mask is emptied first, so a later event builds its screen from its own cameras only.
  setstat_event_ch_mask(0);
  clear_events();
  setstat_event_state(0);
}

void on_event_time_end() {
  // While frozen, the end is ignored: the event screen and event_ch_mask both stay.
  if (getstat_freeze()) return;
  setstat_event_ch_mask(0);
  if (getstat_event_screen()) end_event_screen();
}
}  // namespace

int event_duration_seconds(int code) {
  // Negative codes, or codes of 7 and up, give 0 seconds rather than reading past the table.
  if (code < 0 || code >= static_cast<int>(sizeof kDurations / sizeof kDurations[0])) return 0;
  return kDurations[code];
}

int handle_event_monitoring(dvr_message* msg) {
  switch (msg->id) {
    case msg_evt_motion_detect:
      on_motion(msg->p1);
      break;
    case msg_evt_alarm_in:
      on_alarm_in(msg->p1);
      break;
    case msg_evt_video_loss:
      on_video_loss(msg->p1);
      break;
    case msg_key_alarm:
      on_alarm_key();
      break;
    case msg_event_monitoring_end:
      on_event_time_end();
      break;
    default:
      break;
  }
  // Always 0, handled or not.
  return 0;
}

int start_oneshot_timer(int client, int seconds) {
  // Only slots 0 to EVENT_TIMER_SCREEN (5) are served.
  if (client < 0 || client > EVENT_TIMER_SCREEN) return 0;
  if (seconds >= 0) {
    // The request carries the seconds and event_timer_end as its end function; starting a slot
    // replaces its running timer.
    const sched_request req = {0, static_cast<uint32_t>(seconds), 0, event_timer_end};
    req_sched_svc(client, SCHED_CMD_START, &req);
  } else {
    // Negative seconds (code 6) cancel the slot's running timer, which leaves its output with no
    // end time.
    req_sched_svc(client, SCHED_CMD_CANCEL, nullptr);
  }
  return 0;
}

int event_timer_end(int client) {
  if (client > EVENT_TIMER_SCREEN) return -client;
  if (client < EVENT_TIMER_BEEPER)
    TRACE_FAILURE(mux_alarm_out(client, 0));
  else if (client == EVENT_TIMER_BEEPER)
    buzzer_off();
  else
    send_message(msg_event_monitoring_end, 0, 0, 0, 1);
  return 0;
}

void end_all_events() {
  for (int client = 0; client <= EVENT_TIMER_SCREEN; ++client) event_timer_end(client);
}

bool event_screen_allowed() {
  // The event screen may take over only the plain live view.
  return getstat_op_mode() == OP_MODE_LIVE && !getstat_cursor_mode() && !getstat_popup_busy() && !getstat_zoom() &&
         !getstat_zoom_box() && !getstat_freeze();
}

void show_event_screen(int camera, int full) {
  // The audio selections are saved and then set to -1, so tiles are drawn without an audio mark
  // except where set below; the saved values come back at the end.
  const int kept_single = getstat_audio_single();
  const int kept_split = getstat_audio_split();
  setstat_audio_single(-1);
  setstat_audio_split(-1);
  const uint32_t cams = static_cast<uint32_t>(getstat_event_ch_mask()) & 0xFFFF;

  if (full) {
    // A full redraw first cancels cursor mode, freeze, zoom and the auto sequence, then clears the
    // screen so the event tiles replace the live layout.
    setstat_cursor_mode(0);
    setstat_event_screen(1);
    release_freeze();
    if (getstat_zoom() || getstat_zoom_box()) {
      setstat_zoom(0);
      setstat_zoom_box(0);
      mux_set_zoom(0);
    }
    if (is_autoseq_active()) {
      ops().draw_autoseq_icon(0);
      ops().stop_autoseq();
    }
    ops().osg_clear_screen();
    ops().update_live_clock(1);
    // Example: event_ch_mask 0b10110 holds 3 cameras, so the layout is DISPLAY_4 and cameras 1, 2
    // and 4 fill tiles 0, 1 and 2 in camera order.
    s_event_layout = layout_for_count(count_bits(cams));
    int tile = 0;
    for (int c = 0; c < DVR_CHANNELS; ++c) {
      if (!((cams >> c) & 1)) continue;
      const bool first = c == camera;
      // Only the first event camera's tile is drawn with audio, and only when event audio is on;
      // the selection is reset right after that tile.
      if (first && getstat_event_audio()) {
        setstat_audio_single(c);
        setstat_audio_split(c);
      }
      ops().draw_live_tile(s_event_layout, tile++, c, TILE_CURSOR_KEEP, 0, first ? kTileFirstEvent : 0);
      if (first) {
        setstat_audio_single(-1);
        setstat_audio_split(-1);
      }
    }
    ops().draw_split_borders(1, s_event_layout);
  } else {
    if (getstat_event_audio()) {
      setstat_audio_single(getstat_event_audio_ch());
      setstat_audio_split(getstat_event_audio_ch());
    }
    int tile = 0;
    for (int c = 0; c < DVR_CHANNELS; ++c)
      if ((cams >> c) & 1) ops().draw_live_tile(s_event_layout, tile++, c, TILE_CURSOR_KEEP, 0, TILE_UPD_AUDIO);
  }

  setstat_audio_single(kept_single);
  setstat_audio_split(kept_split);
  mux_show_event_split(0);
  if (!getstat_fan_ok()) ops().draw_fan_fail_icon(1);
}

void end_event_screen() {
  setstat_event_screen(0);
  // A freeze is released with its icon and keyboard state, whatever the mode.
  if (getstat_freeze()) {
    release_freeze();
    ops().draw_freeze_icon(0);
    ops().skbd_send_state(SKBD_ITEM_FREEZE, 0);
  }
  // Outside the live view, only the flag and the freeze are reset, and the current mode's screen
  // is left alone.
  if (getstat_op_mode() != OP_MODE_LIVE) return;
  ops().osg_clear_screen();
  ops().update_live_clock(1);
  // The auto sequence, which show_event_screen stopped, starts again; otherwise the mux display
  // and the current mux mode's layout are restored.
  if (is_autoseq_active()) {
    ops().start_autoseq();
  } else {
    mux_update_display(1);
    ops().draw_live_layout(getstat_mux_mode(), 0);
  }
}

void handler_msg_change_rec_info(int camera) {
  // A camera outside 0 to DVR_CHANNELS-1, or any busy popup, is ignored.
  if (camera < 0 || camera >= DVR_CHANNELS || getstat_popup_busy()) return;
  const int op = getstat_op_mode();
  const int mode = getstat_mux_mode();
  if (op == OP_MODE_PLAYBACK) {
    int layout;
    // The mixed playback and live modes map to a layout for the tile drawing; any other playback
    // mode draws nothing.
    switch (mode) {
      case DISPLAY_PB_4_LIVE_4:
      case DISPLAY_PB_1_LIVE_4:
      case DISPLAY_PB_1_LIVE_8:
        layout = DISPLAY_9;
        break;
      case DISPLAY_PB_1_LIVE_1:
        layout = DISPLAY_2;
        break;
      case DISPLAY_PB_1_LIVE_12:
      case DISPLAY_PB_1_LIVE_15:
        layout = DISPLAY_16;
        break;
      default:
        return;
    }
    const int tiles = get_tiles_of_channel(mode, camera);
    for (int t = 0; t < 32; ++t)
      if ((tiles >> t) & 1) ops().draw_live_tile(layout, t, camera, TILE_CURSOR_KEEP, 0, TILE_UPD_REC);
    return;
  }
  if (op != OP_MODE_LIVE && op != OP_MODE_PTZ) return;
  if (getstat_event_screen()) {
    const uint32_t cams = static_cast<uint32_t>(getstat_event_ch_mask()) & 0xFFFF;
    if (!((cams >> camera) & 1)) return;
    // The tile index is the number of event cameras below `camera`: mask 0b10110 with camera 4
    // leaves 0b0110, so position 2 in DISPLAY_4, matching show_event_screen's order.
    const int position = count_bits(cams & ((1u << camera) - 1));
    ops().draw_live_tile(layout_for_count(count_bits(cams)), position, camera, TILE_CURSOR_KEEP, 0, TILE_UPD_REC);
    return;
  }
  // Outside the event screen, every tile of the camera gets the record icon update, subject to
  // redraw_icons' mode check.
  redraw_icons(1u << camera, TILE_UPD_REC);
}

void event_monitoring_reset() {
  s_event_layout = DISPLAY_SINGLE;
  sysstat* st = getstat_ptr();
  st->event_state = 0;
  st->alarm_in_mask = 0;
  st->alarm_mask = 0;
  st->motion_mask = 0;
  st->vloss_mask = 0;
  st->event_screen = 0;
  st->event_ch_mask = 0;
  st->event_audio_ch = 0;
  // Timers are cancelled directly, not through event_timer_end, so no output is switched and no
  // end message is posted.
  for (int client = 0; client <= EVENT_TIMER_SCREEN; ++client) req_sched_svc(client, SCHED_CMD_CANCEL, nullptr);
}
int event_monitoring_layout() { return s_event_layout; }
