// Live view: what the keys do while no setup screen is open (choosing the
// layout and its page, one camera full screen, live audio, zoom, freeze, the
// PTZ mode and its camera commands, the PTZ screens, the spot-out quick
// selection), three system messages of the live view, and the return of the
// monitor to the live picture after a screen, a popup, the PTZ screens or
// playback.
//
// The handlers change the status record, send multiplexer requests
// (main_mux_state.h) and reach the screens, the PTZ line, the live cursor,
// the auto sequences and event monitoring through the live view's table of
// neighbours (main_live_ops.h).  Everything runs on the controller's main
// thread, except restore_live_screen, which the player also calls from its
// own thread; the status words are atomic.
#pragma once

#include "main_controller.h"

// The entry from the controller: every message taken while no screen was
// open.  Ids 1 to 16 and 18 (number keys, AUDIO), 17 MODE, 20 PTZ, 21
// FREEZE, 22 SEARCH, 23 MENU, 27 ZOOM, 28/29 LEFT/RIGHT, 30/31 UP/DOWN, 32
// ENTER, 34 STOP, 53 to 56 TELE, WIDE, VIEW, PRESET, 57 AUTOSEQ,
// msg_search_display, msg_menu_update and msg_play_display_mode; other ids
// do nothing.  Each handler checks the operating mode itself.
void handle_live_key(dvr_message* msg);

// Gives the monitor back to the live view: a playback layout is replaced by
// the live layout it came from, a closing PTZ screen returns to the PTZ
// view, any other mode returns to the live view (the auto sequence resumes
// on its layouts); then the live clock, the disk-full and fan icons, the
// multiplexer's display and the layout registers.
void restore_live_screen();
// Leaves cursor mode, the live clock, the event screen, freeze, zoom and the
// auto sequence before another screen takes the monitor (clears the screen).
void cancel_live_modes();
// Switches zoom, zoom box and freeze off (the icons are left: the callers
// redraw the layout).
void release_zoom_freeze();
// The first live screen of start-up: the layout, the live OSD, and either the
// diagnostics screen (/root/diag_mode) or the live view; /root/FIRST_BOOT
// lights the second indicator once and is removed.
void show_first_live_screen();
// The PTZ mode begins (the password popup's PTZ purpose): operating mode 4,
// the system keyboard told, the cursor off, PTZ control on (0x30 {2}).
void enter_ptz_mode();
