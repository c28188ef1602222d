// Go to First and Go to Last, one unit with two screens: a table of the 16
// channels (two pages of eight) with each channel's first (Go to First) or
// last (Go to Last) recorded time from the search menu's time block, a
// chosen mark per channel, and the page, Start and Cancel buttons.  Start
// closes every screen and asks the player to play the chosen channels from
// the earliest first (latest last) time.
//
// Threads: the main thread (the screens' callbacks).
#pragma once

struct menu_desc;

menu_desc* get_search_first_menu();
menu_desc* get_search_last_menu();
void search_first_initfunc();
void search_last_initfunc();
