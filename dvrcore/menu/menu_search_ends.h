// What Go to First and Go to Last share: a table of the 16 channels (two
// pages of eight) with each channel's first (or last) recorded time from the
// search menu's time block, a chosen mark per channel, and the page, Start
// and Cancel buttons.  Start closes every screen and asks the player to
// play the chosen channels from the earliest first (latest last) time.
//
// Each screen keeps its own search_ends_state and hands it to these
// functions from its callbacks.
#pragma once

#include <cstdint>

#include "menu_control.h"
#include "menu_search.h"
#include "play_search_msg.h"

struct bmp_image;

enum class search_ends_kind { first, last };

// Focus rows: 0 the header, 1 to 8 the channel rows; the buttons row is
// the row after the last channel row (9, or 2 in one-channel mode).
constexpr int ENDS_ROW_HEADER = 0;
constexpr int ENDS_BTN_PAGE = 0;
constexpr int ENDS_BTN_START = 1;
constexpr int ENDS_BTN_CANCEL = 2;

struct search_ends_state {
  search_ends_kind kind;
  menu_desc* screen;
  button_rec buttons[3];
  search_time_block block;  // copied at the opening and at every key
  int page;                 // 0: channels 1-8, 1: channels 9-16
  bool chosen[DVR_CHANNELS];
  bool norec[DVR_CHANNELS];  // no recording: the time's year is before 2000
  int norec_page;            // channels of the shown page without recordings
  int norec_total;
  int row;
  int button;
  bmp_image* all_down;
  int32_t list[SEARCH_LIST_LEN];  // the channel list sent with the playback request
};

void search_ends_init(search_ends_state* st);
void search_ends_exit(search_ends_state* st);
void search_ends_draw(search_ends_state* st);
int search_ends_action(search_ends_state* st, dvr_message* msg);
// The row after the last channel row.
int search_ends_buttons_row();
// Nothing recorded at all (or, in one-channel mode, on channel 1).
bool search_ends_empty(const search_ends_state* st);
