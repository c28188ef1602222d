// Screen framework: the screen now open (none = live view) and the routing
// of controller messages to it.
#pragma once

#include "main_controller.h"

struct menu_desc;

// The "menu" control; key messages reach it in the diagnostics mode and
// under the key lock.
const control_desc* get_menu_control();
void menu_control_init();
int menu_control_handler(dvr_message* msg);
// The screen now open, or null for the live view.
menu_desc* menu_get_current();
// Opens a screen on top of the open one.
void menu_change(menu_desc* screen);
// Closes every screen and returns to the live view.
void menu_exit();
