// The setup main screen ("MENU SETUP"): the eight setup categories, opened
// after the setup login and left with MENU for the live view.  Entering
// writes system log 8 ("Setup Start (Local)"), leaving 9 ("Setup End
// (Local)").
#pragma once

#include "main_msg.h"

struct menu_desc;
struct menu_item;

// The screen's record; also the screen every setup screen goes back to.
menu_desc* get_menumain_menu();
// The key handler of a category with a sub-list (also the tail of the System
// row's): 1 when used.
//   MENU / LEFT with the sub-list entered: leave it (the category stays
//     focused); not entered: 0.
//   RIGHT / ENTER not entered: enter it on entry 0.  ENTER entered: open the
//     entry's screen (a null getter opens nothing).
//   UP / DOWN entered: move with wrap-around; not entered: 0.
int item_action(dvr_message* msg, menu_item* row);
// The screen's action: the focused row's handler first, then MENU (leave
// setup), UP / DOWN (the categories, with wrap-around).
int menumain_action(dvr_message* msg);
