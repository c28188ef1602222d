/*
 * Gathers helpers that the search screens share: the single-channel setting, widened text and
 * date-time lines, channel labels, the channel list and mask sent for playback, the scroll thumb,
 * and page-row navigation that passes over channels without recordings. Rows count from 1 within a
 * page, so page row r of page p is channel p*SEARCH_PAGE_ROWS+r-1.
 */
#include "menu_search_common.h"

#include <cstdio>

#include "main_sysconf.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "mid_osg_layout.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"

namespace {

constexpr time_t kYear2000 = 946684800;  // 1 January 2000 00:00:00 UTC
constexpr uint32_t kNoDataInk = 0xBFC9EA;
constexpr int kFont = 1;
constexpr int kThumbMin = 10;
constexpr int kCheckDown = 7;
constexpr uint32_t kBlankState = 1;
const lang_text_row kNoData = lang_same_text(u"No search data.");

}  // namespace

bool search_one_channel() { return getconf_monitoring_ptr()->only_one_channel != 0; }

// Each byte is zero-extended to one code unit; the copy stops at room-1 units and is always
// terminated when room is non-zero.
void search_widen(const char* text, char16_t* out, size_t room) {
  if (room == 0) return;
  size_t i = 0;
  for (; text[i] != 0 && i + 1 < room; ++i) out[i] = static_cast<uint8_t>(text[i]);
  out[i] = 0;
}

// The tens place is either a '1' or a space: n 0 gives "CH 1" and n 9 gives "CH10".
void search_channel_label(int n, char16_t out[SEARCH_CH_LABEL_LEN]) {
  out[0] = u'C';
  out[1] = u'H';
  out[2] = n + 1 >= 10 ? u'1' : u' ';
  out[3] = static_cast<char16_t>(u'0' + (n + 1) % 10);
  out[4] = 0;
}

bool search_recorded(time_t t) { return t >= kYear2000; }

int search_date_format() {
  const int f = getconf_system_ptr()->m_date_time.date_format;
  return f >= 0 && f <= 2 ? f : 0;
}

void search_time_text(time_t t, int date_format, int time_format, char16_t* out, size_t room) {
  char date[DATE_TIME_TEXT] = {}, time[DATE_TIME_TEXT] = {};
  format_date_time(date_format, time_format, t, date, time);
  char line[2 * DATE_TIME_TEXT + 4];
  std::snprintf(line, sizeof line, "%s%s%s", date, SEARCH_TIME_GAP, time);
  search_widen(line, out, room);
}

void search_draw_no_data(int x, int above) {
  draw_wtext(x, osg_screen_height() - above, lang_text(kNoData), kNoDataInk, 0, kFont, 2);
}

// Every slot of the list is written. Mask 0b101 gives 0, -1, 2, then -1 onward, with a count of 2.
int search_channel_list(uint32_t mask, int32_t list[SEARCH_LIST_LEN]) {
  int count = 0;
  for (int n = 0; n < SEARCH_LIST_LEN; ++n) {
    const bool on = n < DVR_CHANNELS && ((mask >> n) & 1u) != 0;
    list[n] = on ? n : -1;
    count += on ? 1 : 0;
  }
  return count;
}

// With 4 pages on a 100-pixel track, the thumb is 25 high. At 1 it sits 75 down, and at 4 it sits
// at the top.
void search_thumb(int pages, int at, int track, int* offset, int* height) {
  const int p = pages < 1 ? 1 : pages;
  int h = track / p;
  if (h < kThumbMin) h = kThumbMin;
  *height = h;
  *offset = p > 1 ? (p - at) * (track - h) / (p - 1) : 0;
}

int search_row_channel(int page, int row) { return page * SEARCH_PAGE_ROWS + row - 1; }

int search_next_row(const bool norec[DVR_CHANNELS], int page, int row, int rows, int dir) {
  for (int r = row + dir; r >= 1 && r <= rows; r += dir)
    if (!norec[search_row_channel(page, r)]) return r;
  return 0;
}

// Every recorded row on the page takes the opposite of row 1's current tick.
void search_toggle_page(bool chosen[DVR_CHANNELS], const bool norec[DVR_CHANNELS], int page, int rows) {
  const bool choose = !chosen[search_row_channel(page, 1)];
  for (int r = 1; r <= rows; ++r) {
    const int ch = search_row_channel(page, r);
    if (!norec[ch]) chosen[ch] = choose;
  }
}

void search_draw_check(int x, int y, int row, int dx, bool ticked) {
  setup_draw_check(x + dx, y + MENU_ROW_PITCH * row + kCheckDown, ticked);
}

void search_draw_blank(int x, int y, int row, const cell_rec* cell) {
  cell_rec blank = *cell;
  blank.state = kBlankState;
  menu_draw_cell(x, y, row, &blank, nullptr, -1, CELL_DRAW_FILL, 0);
}

uint32_t search_chosen_mask(const bool chosen[DVR_CHANNELS]) {
  uint32_t mask = 0;
  for (int n = 0; n < DVR_CHANNELS; ++n)
    if (chosen[n]) mask |= 1u << n;
  return mask;
}
