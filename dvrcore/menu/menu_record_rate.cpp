// The record rate and video size screen (menu_record_rate.h).
#include "menu_record_rate.h"

#include <algorithm>
#include <cstdio>

#include "hal_codec_at2041_enc.h"
#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_record_rate_testing.h"
#include "menu_record_table.h"
#include "menu_setup.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_util_trace.h"

namespace {

constexpr int kRateIndexes = 7;  // 0-5 the full rate / 2^k, 6 no recording
constexpr int kRateTextLen = 16;
constexpr int kSizes = 2;
constexpr int kSizeWidth = 100;
constexpr int kFpsList = 8;
// Focus positions of the button line.
constexpr int kSize = 0;
constexpr int kOk = 1;
constexpr int kCancel = 2;

const char16_t* const kSizeTexts[kSizes] = {u"Half D1(N)", u"CIF(C)"};
const lang_list_row kSizeList = lang_same_list(kSizeTexts);
const lang_text_row kTitle = lang_same_text(u"Record Rate & Video Size");
const lang_text_row kNormal = lang_same_text(u"Normal");
const lang_text_row kEvent = lang_same_text(u"Event");
const lang_text_row kLabel = lang_same_text(u"Video Size:");
const lang_text_row kIps = lang_same_text(u"ips");
const lang_text_row kOff = lang_same_text(u" Off");
const lang_text_row kWarnHalfD1 = lang_same_text(u"The ips is changed into maximum ips of Half D1.");
const lang_text_row kWarnCif = lang_same_text(u"The ips is changed into maximum ips of CIF.");

struct work_copy {
  record_mode_conf mode;
  event_record_conf event;
} s_work;
int s_size_index = 0;
bool s_enabled[CONF_CAMS];
int s_enabled_count = 0;
char16_t s_rate_texts[kRateIndexes][kRateTextLen];
const char16_t* s_rate_list[kRateIndexes + 1];
int s_count = 0;
int s_offset = 0;
dropdown_rec* s_size_list = nullptr;
popup_rec* s_popup = nullptr;

int& rate_of(int cam, int field) { return field == 0 ? s_work.mode.cams[cam].rate : s_work.event.cams[cam].rate; }
bool enabled(int cam) { return cam >= 0 && cam < CONF_CAMS && s_enabled[cam]; }
int get(int cam, int field) { return rate_of(cam, field); }
void set(int cam, int field, int v) { rate_of(cam, field) = v; }

// The text of a rate index of the copy; a disabled camera shows " Off".
const char16_t* rate_text(int cam, int field) {
  if (!enabled(cam)) return s_rate_list[s_count - 1];
  const int rate_i = rate_of(cam, field) - s_offset;
  SETUP_ASSERT(rate_i >= 0);
  // An index past " Off" (a damaged record) shows nothing.
  if (rate_i >= s_count) return nullptr;
  return s_rate_list[rate_i];
}

int list(int row, int, const char16_t* const** texts, int* count) {
  *texts = s_rate_list;
  *count = s_count;
  return MENU_ROW_PITCH * rate_dropdown_start(row, s_count);
}

rec_table s_rt = [] {
  rec_table t{};
  t.enabled = enabled;
  t.get = get;
  t.set = set;
  t.text = rate_text;
  t.list = list;
  return t;
}();
table_rec* s_tables[] = {&s_rt.table, nullptr};
button_rec s_buttons[2] = {};

void set_widths() {
  static constexpr int16_t kWidths[5] = {60, 114, 114, 60, 114};
  rec_table_set_widths(&s_rt, kWidths);
}

void draw_size(int focused) {
  const char16_t* t = s_size_index >= 0 && s_size_index < kSizes ? lang_list(kSizeList)[s_size_index] : nullptr;
  rec_label_cell(s_rt.table.x, kSizeWidth, t, REC_VALUE_STATE, focused);
}
void draw_line_item(int col, int focused) {
  if (col == kSize) {
    draw_size(focused);
  } else {
    menu_draw_button(&s_buttons[col - kOk], focused);
  }
}

void ok() {
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    record_conf* rec = getconf_record_ptr();
    event_record_conf* ev = &getconf_event_ptr()->m_event_record;
    rec->m_record_video.rec_size = s_size_index + 1;
    for (int c = 0; c < CONF_CAMS; ++c) {
      if (!s_enabled[c]) continue;
      const int ri_rate = s_work.mode.cams[c].rate;
      const int ei_rate = s_work.event.cams[c].rate;
      SETUP_ASSERT(ri_rate >= 0);
      SETUP_ASSERT(ei_rate >= 0);
      rec->m_record_mode.cams[c].rate = ri_rate;
      ev->cams[c].rate = ei_rate;
    }
  }
  send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_RECORD, 0);
  menu_back();
}

void open_warning(int size) {
  static const char16_t* lines[2];
  lines[0] = lang_text(size == 1 ? kWarnHalfD1 : kWarnCif);
  lines[1] = u"";
  s_popup = popup_init(lines, size == 1 ? 1 : 2, nullptr, POPUP_WARNING, -1);
}

// The size list is open.
int size_list_key(dvr_message* msg) {
  if (msg->id == msg_key_up || msg->id == msg_key_down) dropdown_key(s_size_list, msg);
  if (!is_menu_or_enter_msg(msg)) return 1;
  const int v = dropdown_get_selected(s_size_list);
  dropdown_close(s_size_list);
  s_size_list = nullptr;
  if (msg->id == msg_key_enter) {
    s_size_index = v;
    const int raised = init_frame_rate_strings(v + 1);
    for (int r = 0; r < REC_TABLE_ROWS; ++r) rec_table_draw_row(&s_rt, r, CELL_DRAW_ALL, 0);
    draw_size(1);
    if (raised) open_warning(v + 1);
    return 1;
  }
  draw_size(1);
  return 1;
}

int line_key(dvr_message* msg) {
  table_rec& t = s_rt.table;
  if (s_size_list != nullptr) return size_list_key(msg);
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right: {
      static constexpr int kLeft[3] = {kCancel, kSize, kOk};
      static constexpr int kRight[3] = {kOk, kCancel, kSize};
      const int to = (msg->id == msg_key_left ? kLeft : kRight)[t.cur_col];
      draw_line_item(t.cur_col, 0);
      t.cur_col = to;
      draw_line_item(to, 1);
      return 1;
    }
    case msg_key_up:
    case msg_key_down:
      draw_line_item(t.cur_col, 0);
      rec_table_from_line(&s_rt, msg->id == msg_key_up);
      return 1;
    case msg_key_enter:
      if (t.cur_col == kSize) {
        rec_label_cell(t.x, kSizeWidth, nullptr, REC_VALUE_STATE, 0);
        s_size_list =
            dropdown_open(t.x, rec_line_y() - MENU_ROW_PITCH, kSizeWidth, lang_list(kSizeList), kSizes, s_size_index);
      } else if (t.cur_col == kOk) {
        ok();
      } else {
        menu_back();
      }
      return 1;
    case msg_key_menu:
      menu_back();
      return 1;
    default:
      return 0;
  }
}

void rate_initfunc() {
  s_size_list = nullptr;
  s_popup = nullptr;
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  record_conf* rec = getconf_record_ptr();
  s_size_index = rec->m_record_video.rec_size - 1;
  sysconf_copy_out(&s_work.mode, &rec->m_record_mode, sizeof s_work.mode);
  sysconf_copy_out(&s_work.event, &getconf_event_ptr()->m_event_record, sizeof s_work.event);
  set_widths();
  s_rt.captions[0] = rec_table_cam_caption();
  s_rt.captions[1] = lang_text(kNormal);
  s_rt.captions[2] = lang_text(kEvent);
  get_record_rate_menu()->title = lang_text(kTitle);
  setup_place_buttons(s_buttons, 2);
  rec_table_init(&s_rt);
  const camera_conf* cams = getconf_camera_ptr();
  s_enabled_count = 0;
  for (int c = 0; c < CONF_CAMS; ++c) {
    s_enabled[c] = cams->m_camera_config.cams[c].video != 0;
    if (s_enabled[c]) ++s_enabled_count;
  }
  init_frame_rate_strings(rec->m_record_video.rec_size);
}
void rate_enterfunc() {}
void rate_exitfunc() {
  // Left from outside (menu_exit) with the warning or the size list open.
  if (s_popup != nullptr) popup_close(s_popup);
  s_popup = nullptr;
  if (s_size_list != nullptr) dropdown_close(s_size_list);
  s_size_list = nullptr;
  rec_table_release(&s_rt);
}
int rate_action(dvr_message* msg) {
  if (msg == nullptr) return 0;
  if (s_popup != nullptr) {
    // Only MENU or ENTER close the warning; everything else is ignored.
    if (is_menu_or_enter_msg(msg)) {
      popup_close(s_popup);
      s_popup = nullptr;
    }
    return 1;
  }
  if (s_rt.table.cur_row == REC_TABLE_LINE) return line_key(msg);
  if (s_rt.table.cur_row > 0 && rate_dropdown_action(s_rt.table.cur_row, s_rt.table.cur_col, msg)) return 1;
  return rec_table_action(&s_rt, msg, [] {
    s_rt.table.cur_col = kSize;
    draw_size(1);
  });
}
void rate_draw() {
  rec_table_draw(&s_rt);
  rec_label_text(s_rt.table.x, lang_text(kLabel));
  draw_size(0);
  if (s_rt.table.cur_row == REC_TABLE_LINE) draw_line_item(s_rt.table.cur_col, 1);
}

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_RECORD_MODE)
                         .tables(s_tables)
                         .buttons(s_buttons, 2)
                         .initfunc(rate_initfunc)
                         .enterfunc(rate_enterfunc)
                         .exitfunc(rate_exitfunc)
                         .action(rate_action)
                         .draw(rate_draw);

}  // namespace

menu_desc* get_record_rate_menu() { return &s_screen; }

int init_frame_rate_strings(int size) {
  float fps[kFpsList] = {};
  const int n = std::min(get_fps_list(size, s_enabled_count, fps), kRateIndexes - 1);
  for (int i = 0; i < n; ++i) {
    const int t = static_cast<int>(fps[i] * 10);
    char digits[kRateTextLen];
    std::snprintf(digits, sizeof digits, "%2d.%01d ", (t / 10) % 100, t % 10);
    wstr_from_str(s_rate_texts[i], kRateTextLen, digits);
    wstr_cat(s_rate_texts[i], kRateTextLen, lang_text(kIps));
    s_rate_list[i] = s_rate_texts[i];
  }
  wstr_copy(s_rate_texts[n], kRateTextLen, lang_text(kOff));
  s_rate_list[n] = s_rate_texts[n];
  s_rate_list[n + 1] = nullptr;
  s_count = n + 1;
  s_offset = kRateIndexes - s_count;
  s_rt.choice_offset = s_offset;
  TRACE("%s(%d):count=%d,diff=%d\n", "init_frame_rate_strings", size, s_count, s_offset);
  int raised = 0;
  for (int c = 0; c < CONF_CAMS; ++c)
    for (int f = 0; f < 2; ++f)
      if (rate_of(c, f) < s_offset) {
        rate_of(c, f) = s_offset;
        raised = 1;
      }
  return raised;
}

const char16_t* get_cell_txt(int row, int column) {
  const int cam = rec_table_cam(row, column);
  if (rec_table_field(column) < 0) {
    static char16_t number[16];
    char digits[16];
    std::snprintf(digits, sizeof digits, "%3d", cam + 1);
    wstr_from_str(number, sizeof number / sizeof number[0], digits);
    return number;
  }
  return rate_text(cam, rec_table_field(column));
}

void rate_redraw_columns(int column) { rec_table_redraw_column(&s_rt, column); }

int rate_dropdown_start(int row, int count) {
  int start = 0;
  if (row <= 4) {
    start = count == 4 ? 1 : 0;
  } else {
    start = std::min(row, REC_TABLE_ROWS - count);
  }
  TRACE("row=%d,count=%d --> start=%d\n", row, count, start);
  return start;
}

int rate_dropdown_action(int row, int column, dvr_message* msg) {
  const int field = rec_table_field(column);
  if (row < 1 || field < 0 || !enabled(rec_table_cam(row, column))) return 0;
  // Open, or keys of the open list: the shared table handles both.
  if (s_rt.dropdown == nullptr && msg->id != msg_key_enter) return 0;
  return rec_table_key(&s_rt, msg) != REC_KEY_NOT_USED ? 1 : 0;
}

rec_table* record_rate_table() { return &s_rt; }
int record_rate_texts(const char16_t* const** texts, int* offset) {
  *texts = s_rate_list;
  *offset = s_offset;
  return s_count;
}
bool record_rate_warning_open() { return s_popup != nullptr; }
bool record_rate_size_list_open() { return s_size_list != nullptr; }
