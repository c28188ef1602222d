// Test access to the recorder: its thread's stop, its queue, the state of
// its units, and sinks that stand in for the writer.  Not used by the
// program.
#pragma once

#include <cstdint>
#include <vector>

#include "main_controller.h"

// ---- recorder control and thread (rec_main) -------------------------------------

// Runs recorder_init's start-up without starting the thread: the queue
// exists and messages forwarded by the handler wait in it.
void recorder_test_init_without_thread();
// Takes a message waiting in the recorder's queue without waiting: 0, or -1
// when there is none.
int recorder_test_take(dvr_message* out);
// Asks the recorder thread to end at its next turn and wakes it from its
// queue.  A read blocked in the codec must be ended by the caller (removing
// the codec device ends it).
void recorder_test_request_stop();
// Waits up to `ms` milliseconds of real time for the thread to end (its
// pending records released); 0 when it ended.
int recorder_test_wait_stopped(int ms);
// Forgets the queue and every unit's state (the thread must have ended).
void recorder_test_reset();
// Records of the packet being collected.
int recorder_test_pending();

// ---- stream writer (rec_avwriter) ------------------------------------------------

// The sink takes over what writer_put was given (a record's vbuf reference,
// a mode message's snapshot); null restores the writer.
using writer_sink = void (*)(const dvr_message* msg);
void writer_set_sink(writer_sink sink);

// ---- schedule windows (rec_sched) ------------------------------------------------

struct sched_window_call {
  int32_t t;
  int next;
};
// The calls calc_sched_window received since the last clear (oldest
// first); clear forgets them.
std::vector<sched_window_call> sched_window_calls(bool clear);

// ---- unit states (rec_mode, rec_encoder) -----------------------------------------

void rec_mode_test_reset();
void rec_encoder_test_reset();
