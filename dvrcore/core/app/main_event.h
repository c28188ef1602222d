// Event monitoring: alarm inputs, motion and video loss mark the cameras'
// tiles, may switch the live view to an event screen for a set time, and
// drive the alarm outputs and the beeper; the ALARM key ends them.
//
// Least form until event monitoring is built: the messages are accepted and
// change nothing.
#pragma once

#include "main_controller.h"

// msg_evt_motion_detect, msg_evt_alarm_in, msg_evt_video_loss, msg_key_alarm,
// msg_event_monitoring_end; other ids do nothing.  0.
int handle_event_monitoring(dvr_message* msg);
// Draws the event screen (full non-zero) or only its audio state.
void show_event_screen(int camera, int full);
// Redraws the record-state icon of every tile showing `camera`.
void handler_msg_change_rec_info(int camera);
