// "System Information and Setup" (System → "System Information and
// Setup"): the software version, the broadcast format and the MAC address,
// and the firmware upgrade from the first USB memory.
//
// Opening the screen looks for an upgrade package on the USB memory (behind
// the "Now searching device..." popup, on the main thread): when one is
// found, its version shows in the upgrade row with a check box.  Ticking the
// box and pressing OK asks "Do you want to Upgrade S/W?"; OK there mounts
// the memory again, copies and installs the package (behind "Running USB S/W
// Upgrade") and, when that succeeded, restarts through the reboot popup
// (software update).  A failure is told in a warning box and the screen
// stays.  The screen changes no setting and announces nothing.
//
// Every message is used while the screen is current.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include "main_msg.h"
#include "menu_control.h"

menu_desc* get_sysinfo_menu();
// The upgrade table's key handler (the focus on the upgrade row): ENTER
// ticks or clears the box.  1 for UP, -1 for DOWN (the focus goes back to the
// buttons), 0 otherwise.
int table2_action(dvr_message* msg);
