// Test access to the setup main screen.
#pragma once

#include "menu_control.h"

// The confirmation of "Load Factory Default" or "System Shutdown" is open.
bool menumain_confirm_open();
// The screen ENTER on a category without sub-list (Monitoring 2, Record
// Schedule 5, Backup 6) opens; null opens nothing.
void menumain_set_direct(int row, menu_getter getter);
// The reboot popup the confirmations open (null: the program's own).
void menumain_set_reboot_popup(menu_getter getter);
