// The Monitoring screen: how long event monitoring shows an event, which
// live display items are drawn (date, time, titles, status), the spot
// output's channel and event dwell, the main monitor output (composite or
// VGA), the channel's tile in the nine-tile playback layout and the dwell
// of the multi-channel sequence.
//
// Rows 0-4 are label, sub-label and value ("OSG Display" spans rows 1-4),
// rows 5-9 label and value; every value is a dropdown.  Rows 0, 5 and 6 are
// pale (still editable) in one-channel mode.  Row 10 holds OK and Cancel.
//
// OK: a changed monitor output, or a channel mode changed elsewhere while
// the screen was open, asks "... Need to restart." first; its OK writes the
// ten edited words back (the live channel mode is kept), stores the monitor
// output in the board settings, announces {81, 2, 0} and then restarts
// through the reboot popup (monitor output) or posts
// msg_change_dvr_channel_num and stays (channel mode); its Cancel leaves
// without saving; MENU returns to the screen.  Otherwise a changed copy is
// written back and announced, and the screen leaves.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include "menu_control.h"

menu_desc* get_monitoring_menu();
