#include "menu_search_datetime.h"

#include "menu_control.h"
#include "menu_least.h"

namespace {
// Not built yet: an empty page titled "Date/Time" that SEARCH leaves for the search menu.
int datetime_action(dvr_message* msg) { return menu_least_back_action(msg, msg_key_search); }

menu_desc s_screen = make_menu().page_bitmap(0).title(u"Date/Time").action(datetime_action);
}  // namespace

menu_desc* get_search_datetime_menu() { return &s_screen; }
