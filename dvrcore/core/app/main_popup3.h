// The third modal popup: a notice that dvrcore_bdb opens when start-up is
// done with a valid clock, and that takes every message until MENU or ENTER
// closes it.  dvrcore has none (main_popup3.cpp); dvrcore_bdb links its own
// unit in place of that one.  Main thread only.
#pragma once

#include "main_controller.h"

struct popup_rec;

// The open popup, or null.
popup_rec* get_modal_popup3();
// 0 while no third popup is open.  Otherwise the message is used (1); MENU
// or ENTER closes the popup and sets operating mode 0.
int route_msg_to_modal_popup3(dvr_message* msg);
// At msg_system_init_done when the clock was valid: in dvrcore_bdb operating
// mode 3 and the notice opens (once).
void open_modal_popup3();
// Closes it without a message (tests).
void modal_popup3_reset();
