// Small pieces the search screens share (search by date/time, event,
// calendar, go to first/last, backup search): the one-channel rule, their
// texts, the playback request's channel list, the scroll bar's thumb and the
// channel table of Date/Time, Go to First and Go to Last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "mid_util_channels.h"
#include "play_search_msg.h"

struct cell_rec;

// The operator watches one channel only (the monitoring setting).
bool search_one_channel();
// Widens an 8-bit text to 16-bit code units, byte by byte, into room units
// (always zero-terminated, cut where it does not fit).
void search_widen(const char* text, char16_t* out, size_t room);
// The label of channel button n (0-based): "CH 1" .. "CH16".
constexpr size_t SEARCH_CH_LABEL_LEN = 5;
void search_channel_label(int n, char16_t out[SEARCH_CH_LABEL_LEN]);

// A time in the year 2000 or later (UTC): a channel or period whose time
// is earlier counts as not recorded.
bool search_recorded(time_t t);
// The configured date format (another value than 0-2 counts as 0).
int search_date_format();
// The date, SEARCH_TIME_GAP and the time of `t` (format_date_time),
// widened into `room` units of `out`.
constexpr const char* SEARCH_TIME_GAP = "  ";
void search_time_text(time_t t, int date_format, int time_format, char16_t* out, size_t room);
// "No search data." in 0xBFC9EA at x, `above` pixels above the screen's
// bottom.
void search_draw_no_data(int x, int above);
// The playback request's channel list: entry n = n for every channel n of
// `mask`, -1 for the others.  Returns the number of channels.
int search_channel_list(uint32_t mask, int32_t list[SEARCH_LIST_LEN]);
// The thumb of a scroll bar over a track `track` pixels high: track / pages
// high (at least 10), (pages - at) * (track - height) / (pages - 1) below
// the track's top (0 with one page).
void search_thumb(int pages, int at, int track, int* offset, int* height);

// ---- the channel table of Date/Time, Go to First and Go to Last ----
//
// Row 0 is the heading; row r (1-8) of page p shows channel 8 p + r - 1.  A
// channel without recording (norec) cannot take the focus and the heading
// does not choose it.
constexpr int SEARCH_PAGE_ROWS = 8;
int search_row_channel(int page, int row);
// The nearest row from `row` in direction `dir` (-1 up, 1 down) among rows
// 1 .. rows whose channel is recorded; 0 when none.
int search_next_row(const bool norec[DVR_CHANNELS], int page, int row, int rows, int dir);
// The heading's ENTER: when the page's first channel is chosen every
// recorded channel of rows 1 .. rows is cleared, else chosen.
void search_toggle_page(bool chosen[DVR_CHANNELS], const bool norec[DVR_CHANNELS], int page, int rows);
// Bit n set for every chosen channel n.
uint32_t search_chosen_mask(const bool chosen[DVR_CHANNELS]);

// ---- rows of the search tables ----
//
// The check mark of table row `row` (the table's top at y): `dx` pixels into
// the row's first cell at x, 7 below the row's top.
constexpr int SEARCH_CHECK_X = 35;  // Date/Time search, backup-data search
void search_draw_check(int x, int y, int row, int dx, bool ticked);
// A cell with nothing to show: its fill in the plain look (state 1).
void search_draw_blank(int x, int y, int row, const cell_rec* cell);
