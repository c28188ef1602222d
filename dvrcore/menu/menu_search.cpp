#include "menu_search.h"

#include "menu_control.h"
#include "menu_least.h"

namespace {
// Not built yet: an empty page that SEARCH leaves.
int search_action(dvr_message* msg) { return menu_least_action(msg, msg_key_search); }

menu_desc s_screen = make_menu().page_bitmap(0).action(search_action);
}  // namespace

menu_desc* get_search_menu() { return &s_screen; }
