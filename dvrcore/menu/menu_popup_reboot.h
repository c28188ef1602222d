// The reboot popup: ends the recorder in order.  Opened for a reason, it asks
// every sub-system to pause, waits until they have answered (at most 60 s of
// the board's clock), carries out its reason, marks the shutdown as orderly
// and ends the program with an exit code that tells the board's start-up
// scripts what to do next.  It never returns to another screen.
//
// Opening it: store the reason (and, for a time change, the requested time in
// the status record's time_change_target), then open the screen:
//
//   setstat_enum_menu_reboot(REBOOT_POWER_OFF);
//   menu_change(get_reboot_popup_menu());
//
// The framework does so on msg_menu_reboot (135) with REBOOT_MENU, the
// controller with REBOOT_MONITOR_OUT, REBOOT_TIME_CHANGE (msg_system_time_change,
// 114, p1 = the requested time), REBOOT_DST_START, REBOOT_DST_END,
// REBOOT_FACTORY_TEST, REBOOT_FACTORY_DEFAULT and REBOOT_SW_UPDATE
// (msg_sw_update), the password popup with REBOOT_POWER_OFF (the shutdown
// purpose).  The reason is taken once, when the popup opens; asked for again
// while it is open (a second 135), the framework only stores the new reason
// and the popup keeps its own.
//
// Reasons (reboot_reason, main_sysstat.h), the work done before the end and
// the exit code (halt_code, mid_util_halt.h):
//
//   reason                    work                                        exit
//   0  REBOOT_POWER_OFF       NET_MODE 2: "ppp-off", 1 s; NET_MODE 1:     53 (54 with LANGUAGE 5)
//                             udhcpc killed (kill_process), 1 s; then
//                             the file systems synced
//   1  REBOOT_MENU            -                                           51
//   2  REBOOT_MONITOR_OUT     save_video_out_env                          51
//   3  REBOOT_TIME_CHANGE     save_sysconf; target = requested + (now -   51
//                             opened); when the target is earlier than
//                             now, the recordings after it are removed
//                             (change_system_time); system log 16; the
//                             clock chip set to requested + (now' -
//                             opened) + 1
//   4  REBOOT_DST_START       system log 16; clock chip now + 3600        51
//   5  REBOOT_DST_END         system log 16; recordings after now - 3600  51
//                             removed; clock chip now - 3600
//   7  REBOOT_FACTORY_TEST    -                                           56
//   8  REBOOT_FACTORY_DEFAULT factory defaults loaded and saved, system    51
//                             log 17, save_video_out_env,
//                             /root/mark_key_rec removed
//   9  REBOOT_SW_UPDATE       -                                           52
//   10 REBOOT_SPOT_TOGGLE     /root/rear_spot made when missing, else     51
//                             removed
//   any other                 -                                           51
//
// Then, for every reason: system log 1 ("System Shutdown"), the marker
// /root/safe_shutdown made, the screen cleared, and halt_program(exit code,
// "menu_popup_reboot", ...).  Codes 52 and 61 leave their /root/error record
// as every halt does.  In the diagnostics mode (the factory test) the exit
// code is 61 instead, or 55 after the marker /root/FIRST_BOOT is made when
// the factory test program "<first disk>1/bin/JIG_MAIN_BOARD" exists (61
// without a first disk).  The markers are made and removed through the file
// seam.
//
// The pause: opening posts msg_system_pause (93, p1 0) and starts the
// detached time-out thread, which posts msg_system_timeout (121) 60 s of the
// board's clock later.  The recorder, player, backup and network answer with
// msg_sub_system_paused (95, p1 = pause_subsystem 0 to 3) once their files
// are closed; the popup sets that sub-system's pause-acknowledge word
// (getstat_pause_ack_ptr) and goes on when all four are set.  It goes on at
// the first 95 when the clock was invalid at start (rtc_fail) or a disk
// failed (hdd_problem), and at once on 121.  A 95 with p1 outside 0 to 3 is
// traced and ignored.
//
// Look: a plain message popup (POPUP_MESSAGE) over the cleared screen:
// "Now processing shutdown.." (reason 0); "Now uploading files...", "It can
// take max two minutes.", "And system will be rebooted." (reason 9); "Now
// rebooting ..." (every other reason).
//
// Threads: the screen's callbacks run on the controller's main thread; the
// time-out thread only posts its message.
#pragma once

#include "mid_osg_text.h"

struct menu_desc;

menu_desc* get_reboot_popup_menu();

// Seconds of the board's clock the popup waits for the pause answers.
constexpr unsigned REBOOT_PAUSE_TIMEOUT_S = 60;

extern const lang_text_row lang_reboot_power_off;  // "Now processing shutdown.."
extern const lang_text_row lang_reboot_upload1;    // "Now uploading files..."
extern const lang_text_row lang_reboot_upload2;    // "It can take max two minutes."
extern const lang_text_row lang_reboot_upload3;    // "And system will be rebooted."
extern const lang_text_row lang_reboot_other;      // "Now rebooting ..."
