// Test access to the state of Go to First and Go to Last.
#pragma once

#include <cstdint>

#include "menu_control.h"
#include "menu_search.h"
#include "menu_search_ends.h"
#include "mid_util_channels.h"
#include "play_search_msg.h"

// Focus rows: 0 the header, 1 to 8 the channel rows; the buttons row is
// the row after the last channel row (9, or 2 in one-channel mode).
constexpr int ENDS_ROW_HEADER = 0;
constexpr int ENDS_BTN_PAGE = 0;
constexpr int ENDS_BTN_START = 1;
constexpr int ENDS_BTN_CANCEL = 2;

struct search_ends_kind;  // what tells the two screens apart

// A screen's state.
struct search_ends_state {
  const search_ends_kind* kind;
  button_rec buttons[3];
  search_time_block block;  // copied at the opening and at every key
  int page;                 // 0: channels 1-8, 1: channels 9-16
  bool chosen[DVR_CHANNELS];
  bool norec[DVR_CHANNELS];  // no recording: the time's year is before 2000
  int norec_page;            // channels of the shown page without recordings
  int norec_total;
  int row;
  int button;
  int32_t list[SEARCH_LIST_LEN];  // the channel list sent with the playback request
};
const search_ends_state* search_first_state();
const search_ends_state* search_last_state();
// The row after the last channel row.
int search_ends_buttons_row();
// Nothing recorded at all (or, in one-channel mode, on channel 1).
bool search_ends_empty(const search_ends_state* st);
