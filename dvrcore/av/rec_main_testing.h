// Test access to the recorder control and thread: the thread's stop, the
// queue, the packet being collected.
#pragma once

#include "rec_main.h"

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
// Forgets the queue and the thread's state (the thread must have ended).
void recorder_test_reset();
// Records of the packet being collected.
int recorder_test_pending();
// Puts a message into the recorder's queue without waiting: 0, or -1 when
// it is full (or missing).
int recorder_test_post_nowait(const dvr_message* msg);
// Messages waiting for the recorder: in its queue and moved aside.
int recorder_test_queued();
// Sets the network demand as messages 90/91 would, without reconfiguring.
void recorder_test_set_net_send_on(int on);
