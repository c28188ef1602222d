// The calendar search: channels, a day of the month with recordings and a
// half-hour slot of it; playback from there.
#pragma once

struct menu_desc;
struct dvr_message;

menu_desc* get_search_calendar_menu();

void search_calendar_initfunc();
int search_calendar_action(dvr_message* msg);
void draw_calendar_search_menu();
