#include "menu_search_backup.h"

#include "menu_control.h"
#include "menu_least.h"

namespace {
// Not built yet: an empty page titled "Backup" that SEARCH leaves for the search menu.
int backup_action(dvr_message* msg) { return menu_least_back_action(msg, msg_key_search); }

menu_desc s_screen = make_menu().page_bitmap(0).title(u"Backup").action(backup_action);
}  // namespace

menu_desc* get_search_backup_menu() { return &s_screen; }
