// Event monitoring: alarm inputs, motion and video loss mark the cameras'
// tiles with status icons, may switch the live view to an event screen that
// shows the event cameras for a set time, and drive the four alarm outputs
// and the beeper for set times; the ALARM key ends them all.  Also redraws a
// camera's record-state icon when its record state changed.
//
// Durations are codes 0 to 6: 0 nothing, 1 3 s, 2 5 s, 3 10 s, 4 20 s, 5 30 s,
// 6 until the ALARM key.  Their ends run on the timer service, slots 0 to 3
// (alarm outputs 1 to 4), 4 (beeper) and 5 (event screen).
//
// Everything runs on the controller's main thread except event_timer_end,
// which the timer service calls on its own thread: it switches an output or
// the beeper off directly and hands the end of the event screen to the main
// thread as msg_event_monitoring_end.  The status words are shared without a
// lock; their read-modify-write stays on the main thread.
#pragma once

#include "main_controller.h"

// Timer slots of event monitoring.
constexpr int EVENT_TIMER_ALARM_OUT1 = 0;  // 0 to 3: alarm outputs 1 to 4
constexpr int EVENT_TIMER_BEEPER = 4;
constexpr int EVENT_TIMER_SCREEN = 5;

// Seconds of a duration code: 0 for code 0 (and any code outside 0 to 6),
// -1 for code 6 (no end time).
int event_duration_seconds(int code);

// msg_evt_motion_detect (p1 the cameras with motion), msg_evt_alarm_in (p1
// the inputs that fired), msg_evt_video_loss (p1 the cameras without video
// now), msg_key_alarm, msg_event_monitoring_end; other ids do nothing.  0.
int handle_event_monitoring(dvr_message* msg);

// Starts (seconds >= 0, replacing a running one) or cancels (seconds < 0)
// the end timer of slot `client`; a client outside 0 to 5 does nothing.  0.
int start_oneshot_timer(int client, int seconds);
// The end of a slot's time: 0 to 3 switch their alarm output off, 4 the
// beeper, 5 posts msg_event_monitoring_end (waiting send; on the main thread
// the controller keeps its own posts without blocking).  0, or -client for a
// client above 5.
int event_timer_end(int client);
// Every slot's end at once, in order (running timers are left: a later
// expiry switches off again what is off and posts one more end message).
void end_all_events();

// True only in the live view with no cursor, popup, zoom, zoom box or freeze.
bool event_screen_allowed();
// Draws the event screen with the cameras of event_ch_mask (full non-zero;
// `camera` is drawn as the first event camera) or redraws only the audio
// icons of its tiles (full 0).
void show_event_screen(int camera, int full);
// Leaves the event screen; in the live view the layout (or the auto
// sequence) comes back.
void end_event_screen();

// Redraws the record-state icon of every tile showing `camera` (on the event
// screen, of its tile there).
void handler_msg_change_rec_info(int camera);
