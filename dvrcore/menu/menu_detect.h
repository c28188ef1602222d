// The Motion Detection Setup and Video Loss Detection Setup screens: one
// grid of eight cameras under a header row, a page of eight at a time (a
// paged channel table of the setup kit), with "9-16" / "1-8", "OK" and
// "Cancel".
//
// Motion: Cam, M.D State, Area ("Set": opens the motion area editor over the
// camera's live picture), Sensitivity, Alarm-Out (the alarm-out chooser),
// Duration.  Video loss: Cam, Video Loss State, Alarm-Out, Duration.  A
// camera whose state is Off keeps only its state cell reachable.  ENTER on
// a header cell fills the column down from the page's first camera.
//
// OK writes the working copy back when it differs and announces it
// (send_message_menu_update(0, 4, 2) for motion, (0, 4, 3) for video loss);
// after a fill-down of the Area column it also starts motion_apply_thread,
// which sends the sixteen grids to the microcontroller.  A grid saved in
// the editor (Save & Exit) is saved and sent at once, whatever OK or Cancel
// follows.
//
// Threads: the main thread (screen callbacks); motion_apply_thread is
// detached.
#pragma once

#include "main_msg.h"
#include "menu_control.h"

menu_desc* get_motion_menu();
menu_desc* get_videoloss_menu();

// Copies the sixteen grids from the live record (under the configuration
// mutex), then sends them one by one with mux_md_area, 100 ms apart.
void motion_apply_thread();
