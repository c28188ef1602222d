// The event search screen.
#pragma once

struct menu_desc;

menu_desc* get_search_event_menu();
