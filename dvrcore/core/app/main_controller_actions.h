// The controller's own reactions after the controls have seen a message: the
// two modal notices (the start-up notice when the clock had no valid time,
// the box reporting recording disks that are not mounted), the key lock,
// system messages and a few function keys turned into actions (popups,
// restarts, icons, the disc tray, the beeper), events handed to event
// monitoring, every message taken while no screen was open handed to the
// live view, and the PTZ idle timer.  Everything runs on the main thread.
#pragma once

#include "main_controller.h"

// Operations of cdrom_cmd.
constexpr int CDROM_OPEN_TRAY = 0;
constexpr int CDROM_CLOSE_TRAY = 1;
constexpr int CDROM_MEDIA_STATUS = 2;
// Bits of the media status byte.
constexpr int CDROM_STATUS_TRAY_OPEN = 1;
constexpr int CDROM_STATUS_MEDIA = 2;

// Seconds without a key after which the PTZ mode is left.
constexpr int PTZ_IDLE_SECONDS = 300;

// 1 when a notice or the key lock took the message, else the result of the
// system-message handling (0 for messages it does not handle).
int controller_post_dispatch(dvr_message* msg);
// The system messages and function keys (ids 19 to 136): 1 when handled as a
// system message, 0 otherwise.
int handle_system_message(dvr_message* msg);
// Key messages: restarts the PTZ idle time while the PTZ mode is on, and
// cancels it when this message left the PTZ mode (mode_at_start 4).
void ptz_idle_timer(int mode_at_start, dvr_message* msg);
// With no screen open when the message was taken and the keys locked
// (key_lock exactly 1), a key (ids 1 to 59) asks for the password.  1 when
// taken.
int check_key_lock(dvr_message* msg);
// While the notice (the box) is shown every message is taken (1); MENU or
// ENTER closes it.  0 when it is not shown.
int close_startup_notice(dvr_message* msg);
int close_hdd_failure_box(dvr_message* msg);
// The first CD/DVD drive: CDROM_OPEN_TRAY (-1), CDROM_CLOSE_TRAY (the
// request's result), CDROM_MEDIA_STATUS (CDROM_STATUS_* bits); -1 when the
// drive cannot be opened.
int cdrom_cmd(int op);
// 1 for msg_key_menu and msg_key_enter.
bool is_menu_or_enter(const dvr_message* msg);
