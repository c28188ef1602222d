// The calendar search: channels, a day of the month with recordings and a
// half-hour slot of it; playback from there.
#pragma once

struct menu_desc;

menu_desc* get_search_calendar_menu();
