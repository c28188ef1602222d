// The search menu (calendar, event, time and backup-data searches).
#pragma once

struct menu_desc;

menu_desc* get_search_menu();
