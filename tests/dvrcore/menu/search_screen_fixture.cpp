/*
 * Helpers for search-screen tests: UTC timestamps, harness options for one channel or a display
 * mode, one pixel read from a packed frame, and sources reporting no backup devices or files.
 */
#include "search_screen_fixture.h"

time_t utc(int y, int m, int d, int hh, int mm, int ss) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = hh;
  t.tm_min = mm;
  t.tm_sec = ss;
  // timegm reads the fields as UTC, so utc(2015, 3, 13, 0, 0, 0) gives 1426204800 whatever the
  // host's zone.
  return timegm(&t);
}

screen_harness_options one_channel_options() {
  screen_harness_options o;
  o.only_one_channel = 1;
  return o;
}

screen_harness_options display_mode(int w, int hgt, int standard) {
  screen_harness_options o;
  o.width = w;
  o.height = hgt;
  o.standard = standard;
  return o;
}

uint32_t pixel_at(const std::vector<uint8_t>& px, int width, int x, int y) {
  // Three bytes a pixel, rows of width pixels: width 4, x 2, y 1 gives byte 18; its first byte
  // lands in bits 16-23.
  const size_t i = (static_cast<size_t>(y) * width + x) * 3;
  return uint32_t(px[i]) << 16 | uint32_t(px[i + 1]) << 8 | px[i + 2];
}

int no_backup_devices(backup_search_list* list) {
  list->count = 0;
  return 0;
}
bool no_backup_files(const uint8_t*) { return false; }
void no_play_osd_redraw() {}
