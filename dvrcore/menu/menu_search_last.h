// Go to Last: every channel's last recorded time; playback of the chosen
// channels from the latest of them (menu_search_ends.h).
#pragma once

struct menu_desc;

menu_desc* get_search_last_menu();
void search_last_initfunc();
