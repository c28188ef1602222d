#include "menu_search_calendar.h"

#include "menu_control.h"
#include "menu_least.h"

namespace {
// Not built yet: an empty page titled "Calendar" that SEARCH leaves for the search menu.
int calendar_action(dvr_message* msg) { return menu_least_back_action(msg, msg_key_search); }

menu_desc s_screen = make_menu().page_bitmap(0).title(u"Calendar").action(calendar_action);
}  // namespace

menu_desc* get_search_calendar_menu() { return &s_screen; }
