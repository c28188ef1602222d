#include "menu_search_first.h"

#include "menu_control.h"
#include "menu_least.h"

namespace {
// Not built yet: empty pages titled "Go to First" and "Go to Last" that
// SEARCH leaves for the search menu.
int first_last_action(dvr_message* msg) { return menu_least_back_action(msg, msg_key_search); }

menu_desc s_first = make_menu().page_bitmap(0).title(u"Go to First").action(first_last_action);
menu_desc s_last = make_menu().page_bitmap(0).title(u"Go to Last").action(first_last_action);
}  // namespace

menu_desc* get_search_first_menu() { return &s_first; }
menu_desc* get_search_last_menu() { return &s_last; }
