#include "menu_search_event.h"

#include "menu_control.h"
#include "menu_least.h"

namespace {
// Not built yet: an empty page titled "Event" that SEARCH leaves for the
// search menu (or, opened over playback, for whatever it was opened over).
int event_action(dvr_message* msg) { return menu_least_back_action(msg, msg_key_search); }

menu_desc s_screen = make_menu().page_bitmap(0).title(u"Event").action(event_action);
}  // namespace

menu_desc* get_search_event_menu() { return &s_screen; }
