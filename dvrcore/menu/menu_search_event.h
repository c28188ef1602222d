// The event search: the recorded periods of one channel, newest first, eight
// to a page; the operator marks one and plays the channel from its start.
//
// Opened from the search menu ("Event"), or by the controller straight over
// a playback this screen started (the status record's return-to-event-search
// flag, search_menu_kind, is 1).  Start sets that flag; SEARCH then reopens
// the search menu instead of going back.
#pragma once

#include <cstdint>

struct menu_desc;
struct dvr_message;

menu_desc* get_search_event_menu();

void search_event_initfunc();
void search_event_enterfunc();
void search_event_exitfunc();
int search_event_action(dvr_message* msg);
void draw_search_event_menu();

// The Event Mode text of a record-mode letter ("  Normal Recording", ...,
// "  Not Defined" for a letter not known).
const char* event_type_text(uint8_t mode);
