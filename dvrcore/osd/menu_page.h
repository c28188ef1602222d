// Menu pages: the decoration every setup, search and popup screen is drawn
// with.
#pragma once

struct menu_desc;

// With a screen: the OSD in menu mode and the screen's page drawn.  With
// none: the screen cleared and the OSD back in live mode.
void menu_show_page(menu_desc* screen);
