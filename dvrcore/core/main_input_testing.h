// Test hooks of the input threads: their filters one step at a time, one
// round of each thread's loop, and a way to end the threads.
#pragma once

#include <cstdint>
#include <ctime>

// The key guard at `now_ms` (millisecond clock): 1 when the key is taken
// (its time stored), 0 when it comes too soon after the last press.
int key_guard_accept(uint32_t id, uint32_t now_ms);
// The inputs whose sensor is switched on in the configuration.
uint32_t alarm_input_filter(uint32_t mask);
// The alarm hold-off at `now`; stamps the inputs it keeps.
uint32_t alarm_holdoff(uint32_t mask, time_t now);
// The channels whose camera and motion detection are on and that have video.
uint32_t motion_input_filter(uint32_t mask);
// The video-loss channels reported: all of them in dvrcore, the channels
// whose camera is switched on in dvrcore_bdb.
uint32_t vloss_input_filter(uint32_t mask);
// The motion hold-off at `now`; stamps the motion time of channels recording
// by schedule and the report time of the channels it keeps.
uint32_t motion_holdoff(uint32_t mask, time_t now);

// One round of a thread's loop after start-up: reads one report (waiting
// for it) and posts what passes the filters.  1 when a message was posted,
// 0 when the report was dropped, -1 when the device failed.
int key_input_once();
int alarm_input_once();
int motion_input_once();
int vloss_input_once();
int fan_input_once();

// Asks every input thread to end and waits (real time, up to `timeout_ms`)
// until they have.  The caller wakes what they wait in: the simulated
// microcontroller's shutdown ends blocked reads, the fake clock's release
// ends sleeps.  0, or -1 when a thread is still running.
int input_threads_stop(int timeout_ms);
// Forgets the key times, hold-offs, motion times and the read flag, and
// lets threads be started again.
void input_threads_reset();
// Input threads running now.
int input_threads_running();
