#include "menu_main.h"

#include "menu_control.h"
#include "menu_least.h"

namespace {
// Not built yet: an empty page that MENU leaves.
int menumain_action(dvr_message* msg) { return menu_least_action(msg, msg_key_menu); }

menu_desc s_screen = make_menu().page_bitmap(0).action(menumain_action);
}  // namespace

menu_desc* get_menumain_menu() { return &s_screen; }
