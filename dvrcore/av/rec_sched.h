// Record schedule windows and the time-code check.
//
// The weekly schedule (one byte per channel, day kind and hour: bit 0 the
// channel records continuously in that hour, bit 1 events may record) is
// turned, at start-up, on every schedule or holiday edit, on resume and ten
// seconds into every hour, into one window per channel {start, end}: the
// channel records by schedule (mode 2) while start <= t < end; start -1 is
// no window, start 0 "from now on".  The windows travel to the recorder
// thread in msg_tmr_sched_rec_start, which carries a copy of its own; there
// do_sched_chk takes them and ends schedule recording where no window is
// left, and sched_eval, run with each packet's time (and with the present
// time while the encoders are stopped), starts and stops the channels
// exactly when a packet's time crosses a window's edge.
//
// The encoder stamps its packets with a 33-bit 90 kHz time stamp that
// starts anywhere and wraps; chk_rec_time_code turns it into the wall-clock
// time of the packet against a base {stamp, wall clock} taken from the
// first packet, and takes a new base when the stamp wraps or jumps.
//
// calc_sched_window runs on the controller's thread; everything else on the
// recorder thread.  Times are seconds since 1970, computed in 64 bits and
// kept in the 32-bit fields of the windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "main_controller.h"

constexpr int SCHED_WINDOWS = 16;

// One channel's window; start -1: none, 0: from now on.
struct sched_window {
  uint32_t ch;
  int32_t start;
  int32_t end;
};
static_assert(sizeof(sched_window) == 12 && offsetof(sched_window, end) == 8, "window entry");

// Day kind and hour of t in local time: the day is 7 when the date is a
// holiday (by its fixed date, or by its month, week of the month and
// weekday), else the weekday (0 Sunday).
void sched_slot_of(int64_t t, int* day, int* hour);

// Computes the windows for the hour of t into the table and posts a copy
// with msg_tmr_sched_rec_start (waiting for room).  next = 0: the windows as
// of now; next = 1: those of the coming hour (t ten seconds into it), where a
// channel that records in the hour before and not in the coming one keeps
// recording until the hour's start.  The schedule byte of the hour is also
// stored as the channel's schedule mode in the status record.
void calc_sched_window(int32_t t, int next);
// The table of the last computation (16 entries); the diagnostics screens
// fill it themselves and send it with sched_window_post.
sched_window* get_sched_window_table();
// Posts msg_tmr_sched_rec_start with p1 = a copy of `table` (16 entries),
// waiting for room; -1 when memory is short (nothing posted).  The copy
// belongs to the recorder, which frees it (sched_window_free) whether it
// takes the windows or not.
int sched_window_post(const sched_window* table);
void sched_window_free(uintptr_t p1);

// Takes the windows of msg (msg_tmr_sched_rec_start: its table, none = the
// windows already taken) and ends schedule recording of the channels that
// must stop: for msg_tmr_sched_rec_start the target is the channels in
// schedule recording, for msg_evt_video_loss those without video loss (p1
// the video-loss mask), for msg_menu_update those with camera video on and
// recording switched on; no window at all empties the target.  Channels of
// mode 2 outside the target leave it with a mode-off message (none join
// here); with apply the encoders and the record state follow.  1 when mode 2
// changed; 0 for any other message.
int do_sched_chk(const dvr_message* msg, int apply);
// Starts and stops schedule recording at time t (0: now): channels with
// video on, without video loss, with recording switched on and t inside
// their window are in mode 2, the others leave it (mode-on and mode-off
// messages), then the encoders and the record state follow.  Nothing is done
// (-1) while the disk is full, while the recorder is paused, when no edge is
// pending or t is before the next edge; else 0.
int sched_eval(int32_t t);
// The next time the schedule must be evaluated, -1 when none.
int32_t get_sched_time();
void set_sched_time(int32_t t);

// The time-code base is dropped; the next packet takes a new one.
void reset_rec_time();
// Wall-clock time {seconds, microseconds} of a packet with this 33-bit PTS.
void chk_rec_time_code(uint64_t pts, int32_t* sec, int32_t* usec);
