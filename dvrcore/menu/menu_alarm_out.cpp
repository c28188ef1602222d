#include "menu_alarm_out.h"

#include "mid_osg_popup.h"
#include "mid_osg_text.h"

namespace {

constexpr int kOutputs = 4;
constexpr int32_t kBeepBit = 1 << 4;
constexpr int32_t kAllMask = 0x1F;
constexpr int kCellWidth = 88;

const char16_t* const kNone[1] = {u"None"};
const char16_t* const kAll[1] = {u" All"};
const char16_t* const kBeep[1] = {u"Beep"};
const lang_list_row kNoneText = lang_same_list(kNone);
const lang_list_row kAllText = lang_same_list(kAll);
const lang_list_row kBeepText = lang_same_list(kBeep);

const char16_t* s_cells[6];
table_popup_desc s_desc;

}  // namespace

popup_rec* open_alarm_out_popup(int32_t* word) {
  static const char16_t* const kDigits[kOutputs] = {u"1", u"2", u"3", u"4"};
  for (int i = 0; i < kOutputs; ++i) s_cells[i] = kDigits[i];
  s_cells[4] = lang_list(kBeepText)[0];
  s_cells[5] = lang_list(kAllText)[0];
  s_desc = table_popup_desc{};
  s_desc.rows = 2;
  s_desc.columns = 3;
  for (int c = 0; c < 3; ++c) s_desc.widths[c] = kCellWidth;
  s_desc.value = reinterpret_cast<uint32_t*>(word);
  s_desc.check_mask = 0x3F;
  s_desc.all_mask = kAllMask;
  s_desc.all_index = 5;
  s_desc.centre = 0;
  s_desc.require_one = 0;
  s_desc.texts = s_cells;
  return popup_init(nullptr, 0, &s_desc, POPUP_TABLE, -1);
}

const char16_t* alarm_out_mask_text(int32_t mask, char16_t* buf) {
  if (mask == 0) return lang_list(kNoneText)[0];
  if ((mask & kAllMask) == kAllMask) return lang_list(kAllText)[0];
  int n = 0;
  for (int i = 0; i < kOutputs; ++i) {
    if ((mask >> i & 1) == 0) continue;
    buf[n++] = char16_t(u'1' + i);
    buf[n++] = u',';
  }
  if ((mask & kBeepBit) != 0) {
    for (const char16_t* b = lang_list(kBeepText)[0]; *b != 0; ++b) buf[n++] = *b;
  } else if (n > 0) {
    --n;  // the last comma
  }
  buf[n] = 0;
  return buf;
}
