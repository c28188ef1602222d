// The Date/Time search: channels and a typed date and time inside their
// recorded span; playback from there.
#pragma once

struct menu_desc;

menu_desc* get_search_datetime_menu();
