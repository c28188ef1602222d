// Record modes: per cause (record key, schedule, alarm, motion, video loss)
// the set of channels that record for it, and the mode-on and mode-off
// messages that announce every change on the recording road, in order with
// the packets, so that the event lists mark where each cause began and
// ended.  All of it runs on the recorder thread (the owner of every word
// here); other threads read single words through the getters.
//
// Mode messages {WR_MSG_MODE_ON or WR_MSG_MODE_OFF, mode, snapshot, time}
// carry a copy of the six mask words as they were when the message was made
// (a rec_mode_snapshot of their own; up to 80 messages can wait in the
// pre-event and writer queues while the recorder's ring of 10 snapshots is
// reused).  The receiver that consumes a mode message frees its snapshot
// with rec_mode_snapshot_free.
//
// Alarm and motion channels record until the end of their post-event time
// (per channel, seconds after the last trigger); the packet path calls
// chk_post_time once a packet's time reaches the earliest end.  A video-loss
// event starts and ends in one instant (it keeps the pre-event span).  The
// record key's recording survives a restart through the marker file
// "/root/mark_key_rec".
#pragma once

#include <cstdint>

#include "main_controller.h"

// Record modes: the index into the mode masks.
constexpr int CUR_REC_NORMAL = 1;     // record key
constexpr int CUR_REC_TIMER = 2;      // weekly schedule
constexpr int CUR_REC_ALARM = 3;      // alarm input
constexpr int CUR_REC_MOTION = 4;     // motion detection
constexpr int CUR_REC_VIDEOLOSS = 5;  // video loss
constexpr int REC_MODES = 6;          // mask words; word 0 unused

constexpr int REC_SNAPSHOT_RING = 10;

// The six mask words {unused, modes 1 to 5} at one moment.
struct rec_mode_snapshot {
  uint32_t mask[REC_MODES];
};

// Seconds of the post-event settings 0-9 and of the pre-event settings 0-4.
extern const int32_t post_time_table[10];
extern const int32_t pre_time_table[5];

// ---- state ---------------------------------------------------------------------

// Start-up (seed: the writer's inspection result): no schedule change
// pending, resolution unknown, the video-loss mask from the status record;
// with a recording disk the pre-event channels and the configuration
// sequence (seed + 1) & 3.
void init_rec_state(int seed);

// Channels of a mode (1-5); a mode outside 1-5 reads 0.
uint32_t rec_mode_get(int mode);
void rec_mode_set(int mode, uint32_t mask);
// All six words at once.
rec_mode_snapshot rec_mode_copy();
// Channels the pre-event buffer keeps.
uint32_t get_pam_ch();
// The video-loss mask as last reported by msg_evt_video_loss.
uint32_t get_rec_vloss_mask();
void set_rec_vloss_mask(uint32_t mask);
// 1 between msg_system_pause and msg_system_resume.
int rec_is_paused();
// The earliest post-event end that runs, 0 when none.
int32_t get_post_time();
// Record-key recording runs (mode 1 holds a channel); read from any thread.
bool is_key_recording();
int get_key_rec_state();

// ---- mode messages ---------------------------------------------------------------

// Copies mode words 1-5 into the next snapshot of the ring and hands
// {on 1 / off 2, mode, copy of the snapshot, time now} to pam_put.
void rec_mode_on(int mode);
void rec_mode_off(int mode);
// A copy of a snapshot for a mode message (null when memory is short), and
// its release by the message's last receiver (p2 of the message; 0 is
// accepted).
rec_mode_snapshot* rec_mode_snapshot_new(const rec_mode_snapshot& s);
void rec_mode_snapshot_free(uintptr_t p2);

// Reconfigure: the encoders follow the modes, then the record state.
void rec_reconfigure();

// ---- channel predicates (16-bit masks) ------------------------------------------

// Record rate 0-5 (recording switched on for the record key and the schedule).
uint32_t get_rec_mode_onoff();
// All channels but those whose event rate is above 5.
uint32_t event_rate_on_mask();
// Schedule mode of the current hour allows events (bit 1).
uint32_t chk_schedule_event();
// Event recording on (rate 0-5) with a pre-event or a post-event time.
uint32_t get_event_rec_mode_onoff();
// Event recording on with a pre-event time.
uint32_t get_event_rec_pre_onoff();
// Channels the pre-event buffer keeps, from the configuration: camera video
// on, an event source (a linked alarm input switched on, motion detection on
// or video-loss recording on), a pre-event time and event recording on.
uint32_t calc_pam_ch();

// ---- key-record marker ("/root/mark_key_rec") -------------------------------------

bool has_key_rec_mark();
void set_key_rec_mark();
void clear_key_rec_mark();

// ---- event log ---------------------------------------------------------------------

// One event-log entry per set bit i of mask: an alarm sensor (mode 3), motion
// (4) or video loss (5), entry number i; other modes write nothing.
void rec_evelog(int mode, uint32_t mask);

// ---- message entry points of the recorder thread ---------------------------------

// The record key (pressed 1) or the granted release of the record lock
// (pressed 0): toggles record-key recording on every recordable channel
// (video on and present, recording switched on); nothing starts while the
// disk is full.  With the record lock on, pressing the key while it records
// posts msg_rec_key_release {0} (the screens ask for the password) instead.
void do_key_rec(int pressed);
// While the marker exists: record-key recording follows the channels that
// may record now.  1 when mode 1 changed.
int chk_key_recording();
// msg_evt_alarm_in {inputs}, msg_evt_motion_detect {channels},
// msg_evt_video_loss {channels without video}: logged in the event log; the
// channels start or prolong their event recording unless the disk is full.
void chk_event_rec(const dvr_message* msg);
// The channels the inputs' linked cameras record (video present, event
// recording and events allowed by the schedule now), their post-event ends
// moved to now + post time + 2 s (never earlier).
uint32_t prolong_post_by_alarm(uint32_t inputs);
// The same for channels with motion (already filtered by the caller).
void prolong_post_by_motion(uint32_t channels);
// Ends the post-event times that ran out at t (a packet's seconds); a
// channel in motion recording whose last motion + 2 s + post time is later
// keeps recording until then.
void chk_post_time(int32_t t);
// The writer found the disk full: every mode ends, "Disk Full" is logged,
// the marker goes.
void stop_rec_disk_full();
// Channels outside keep leave modes first..last (mode-off messages).  1 when
// any left.
int end_event_modes(int first, int last, uint32_t keep);
// msg_menu_update {main menu}: the camera (1), record (3) and event (4)
// settings end the recording they no longer allow; then the encoders follow.
// 1 when event recording changed or the pre-event settings may have (the
// notice went to the pre-event buffer).
int do_menu_update(const dvr_message* msg);
// Pause: every mode ends without mode-off messages, the writer closes its
// files.  Resume: the writer inspects the disks again, then the key and
// schedule recording and the pre-event channels come back.
void rec_pause();
void rec_resume();

// 1 while schedule recording holds a channel; read from any thread (the
// system keyboard's status reply).
int get_sched_rec_state();
