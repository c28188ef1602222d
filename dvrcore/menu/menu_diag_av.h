// The diagnostics screen's picture-and-sound rows: "LIVE A/V" (row 8)
// records every camera for a while and walks the live display through its
// layouts and the audio of cameras 1 to 4; "PLAYBACK A/V" (row 9) plays the
// recordings back in several layouts.  Each runs in a short-lived detached
// thread that hides the menu, drives the display and the other controls
// through their own messages, and ends by posting msg_diag_timeout (116); the
// row's handler of that message shows the screen again and asks the
// operator whether the picture and sound were right.
//
// Threads: diag_av_start and diag_av_message run on the controller's main
// thread; the test threads only post messages and draw.  The screen's busy
// flag (keys ignored) is set from the start until the thread's end; a row's
// own flag from ENTER until its end message has been handled.
#pragma once

#include "main_msg.h"

// ENTER on row 8 or 9 (other rows: nothing).  A row whose test has not been
// answered yet (its thread runs, or its end message waits) starts nothing.
void diag_av_start(int row);
// The rows' end message: msg_diag_timeout after the row's own thread ended
// shows the screen and asks the question; 1 when used.  Other messages and
// rows: 0.
int diag_av_message(int row, dvr_message* msg);

// The two test threads' bodies (normally started by diag_av_start): the
// live walk and the playback walk.  Each ends with msg_diag_timeout posted
// and the busy flag cleared.
void diag_live_test_thread();
void diag_av_test_thread();
