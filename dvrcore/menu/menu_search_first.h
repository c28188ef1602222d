// Go to First and Go to Last: every channel's first (last) recording; playback
// of the chosen channels from the earliest first (latest last) one.
#pragma once

struct menu_desc;

menu_desc* get_search_first_menu();
menu_desc* get_search_last_menu();
