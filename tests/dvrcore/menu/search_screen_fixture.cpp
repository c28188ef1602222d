#include "search_screen_fixture.h"

time_t utc(int y, int m, int d, int hh, int mm, int ss) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = hh;
  t.tm_min = mm;
  t.tm_sec = ss;
  return timegm(&t);
}

screen_harness_options one_channel_options() {
  screen_harness_options o;
  o.only_one_channel = 1;
  return o;
}
