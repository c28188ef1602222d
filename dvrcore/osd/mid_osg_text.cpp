#include "mid_osg_text.h"

int32_t cur_lang = 0;

const char16_t* lang_text(const lang_text_row& row) {
  const int slot = cur_lang;
  if (slot >= 0 && slot < LANG_SLOTS && row[slot] != nullptr) return row[slot];
  return row[0];
}

const char16_t* const* lang_list(const lang_list_row& row) {
  const int slot = cur_lang;
  if (slot >= 0 && slot < LANG_SLOTS && row[slot] != nullptr) return row[slot];
  return row[0];
}

int wstr_len(const char16_t* s) {
  int n = 0;
  while (s[n] != 0) ++n;
  return n;
}

int wstr_copy(char16_t* dst, const char16_t* src) {
  int n = 0;
  for (; src[n] != 0; ++n) dst[n] = src[n];
  dst[n] = 0;
  return n;
}

int wstr_cat(char16_t* dst, const char16_t* src) {
  const int n = wstr_len(dst);
  return n + wstr_copy(dst + n, src);
}

int wstr_from_str(char16_t* dst, const char* src) {
  int n = 0;
  for (; src[n] != 0; ++n) dst[n] = static_cast<unsigned char>(src[n]);
  dst[n] = 0;
  return n;
}

const lang_text_row lang_clock_failed = {u"Battery is failed. Please set the date and time."};
const lang_text_row lang_remote_id = {u"Remote Control ID"};
const lang_text_row lang_no_hdd = {u"No HDD found."};
const lang_text_row lang_hdd_fail_title = {u"HDD failure:"};
const lang_text_row lang_hdd_fail_close = {u"Please check the HDD."};

namespace {
const char16_t* const kHddNames[LANG_HDD_NAMES] = {u"HDD1", u"HDD2", u"HDD3", u"HDD4", u"HDD5",
                                                   u"HDD6", u"HDD7", u"HDD8", u"HDD9"};
}  // namespace
const lang_list_row lang_hdd_names = {kHddNames};
