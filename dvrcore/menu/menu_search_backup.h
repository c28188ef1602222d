// The backup-data search: the native backups on the device chosen in the
// search menu, and playback of one of them.
#pragma once

struct menu_desc;

menu_desc* get_search_backup_menu();
