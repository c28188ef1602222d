#include "menu_search_common.h"

#include <cstdint>

#include "main_sysconf.h"

bool search_one_channel() { return getconf_monitoring_ptr()->only_one_channel != 0; }

void search_widen(const char* text, char16_t* out, size_t room) {
  if (room == 0) return;
  size_t i = 0;
  for (; text[i] != 0 && i + 1 < room; ++i) out[i] = static_cast<uint8_t>(text[i]);
  out[i] = 0;
}

void search_channel_label(int n, char16_t out[SEARCH_CH_LABEL_LEN]) {
  out[0] = u'C';
  out[1] = u'H';
  out[2] = n + 1 >= 10 ? u'1' : u' ';
  out[3] = static_cast<char16_t>(u'0' + (n + 1) % 10);
  out[4] = 0;
}
