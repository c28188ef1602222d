#include "menu_diag.h"

#include "menu_control.h"
#include "menu_least.h"

namespace {
// Not built yet: an empty page that MENU leaves.
int diag_action(dvr_message* msg) { return menu_least_action(msg, msg_key_menu); }

menu_desc s_screen = make_menu().page_bitmap(0).action(diag_action);
}  // namespace

menu_desc* get_diag_menu() { return &s_screen; }
