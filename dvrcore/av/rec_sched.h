// Record schedule windows and the time-code check: the weekly schedule turned
// into one window per channel each hour, the packet path starting and
// stopping schedule recording (mode 2) at the windows' edges, and the
// encoder's 90 kHz stamps turned into wall-clock packet times.  All of it
// runs on the recorder thread, except calc_sched_window, which the recorder
// control calls on the controller's thread.
//
// For now the schedule is not evaluated: every camera that records (record
// rate 0-5, video on, no video loss) enters schedule recording when the
// recorder thread starts (sched_enter_continuous) and stays there; the
// window functions do nothing else.  A packet's time is the wall clock at
// the moment its first record is read.
#pragma once

#include <cstdint>

#include "main_controller.h"

// Computes the windows of the hour of t (next = 1: the coming hour) and posts
// them with msg_tmr_sched_rec_start.  (Not evaluated yet: nothing is posted.)
void calc_sched_window(int32_t t, int next);
// Takes new windows and stops channels whose schedule recording must end;
// 1 when the schedule mode changed.  (0 for now.)
int do_sched_chk(const dvr_message* msg, int apply);
// Starts and stops schedule recording at time t (0 = now); -1 when there was
// nothing to do, else 0.  (-1 for now.)
int sched_eval(int32_t t);
// The next time the schedule must be evaluated, -1 when none.
int32_t get_sched_time();
void set_sched_time(int32_t t);

// Every camera with video on, without video loss and with its recording
// switched on (record rate 0-5) joins schedule recording: mode 2 gets those
// channels, a mode-on message is sent, and the encoders and the record
// state follow.  Called once by the recorder thread at its start.
void sched_enter_continuous();

// The time-code base is dropped; the next packet takes a new one.
void reset_rec_time();
// Wall-clock time {seconds, microseconds} of a packet with this 33-bit PTS.
void chk_rec_time_code(uint64_t pts, int32_t* sec, int32_t* usec);
