// Go to First: every channel's first recorded time; playback of the chosen
// channels from the earliest of them (menu_search_ends.h).  Go to Last's
// getter comes with this header too.
#pragma once

#include "menu_search_last.h"

struct menu_desc;

menu_desc* get_search_first_menu();
void search_first_initfunc();
