// The record quality and auto deletion screen (menu_record_quality.h).
#include "menu_record_quality.h"

#include <cstdio>

#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_record_quality_testing.h"
#include "menu_record_table.h"
#include "menu_setup.h"
#include "mid_osg_text.h"
#include "mid_util_variant.h"

namespace {

constexpr int kQualities = 4;
constexpr int kListTop = 31;      // rows 1-4
constexpr int kListLowTop = 155;  // rows 5-8
constexpr int kLowRows = 5;
constexpr int kDaysMin = 1;
constexpr int kDaysMax = 99;
constexpr int kDaysDigits = 2;
constexpr int kSpinInset = 10;
// Focus positions of the button line.
constexpr int kSwitch = 0;
constexpr int kDays = 1;
constexpr int kOk = 2;
constexpr int kCancel = 3;

const char16_t* const kQuality[kQualities] = {u"Very High", u"High", u"Standard", u"Low"};
const lang_list_row kQualityList = lang_same_list(kQuality);
const char16_t* const kOnOff[2] = {u"Off", u"On"};
const lang_list_row kOnOffList = lang_same_list(kOnOff);
const lang_text_row kTitle = lang_same_text(u"Record Quality & Auto Deletion");
const lang_text_row kNormal = lang_same_text(u"Normal");
const lang_text_row kEvent = lang_same_text(u"Event");
const lang_text_row kLabel = lang_same_text(u"Auto Deletion :");
const lang_text_row kDay = lang_same_text(u"Day");

struct work_copy {
  record_mode_conf mode;
  record_video_conf video;
  event_record_conf event;
} s_work;

int get(int cam, int field) { return field == 0 ? s_work.mode.cams[cam].quality : s_work.event.cams[cam].quality; }
void set(int cam, int field, int v) {
  (field == 0 ? s_work.mode.cams[cam].quality : s_work.event.cams[cam].quality) = v;
}
const char16_t* text(int cam, int field) {
  const int v = get(cam, field);
  if (v < 0 || v >= kQualities) return nullptr;
  return lang_list(kQualityList)[v];
}
int list(int row, int, const char16_t* const** texts, int* count) {
  *texts = lang_list(kQualityList);
  *count = kQualities;
  return row >= kLowRows ? kListLowTop : kListTop;
}

rec_table s_rt = [] {
  rec_table t{};
  t.get = get;
  t.set = set;
  t.text = text;
  t.list = list;
  return t;
}();
table_rec* s_tables[] = {&s_rt.table, nullptr};
button_rec s_buttons[2] = {};
int s_line_w[3];  // switch, days, unit
dropdown_rec* s_switch_list = nullptr;
trimbox_rec* s_spin = nullptr;

void set_widths() {
  static constexpr int16_t kWidths[5] = {52, 117, 117, 52, 117};
  static constexpr int16_t kWidthsEarlier[5] = {60, 114, 114, 60, 114};
  rec_table_set_widths(&s_rt, dvr_build_is_earlier() ? kWidthsEarlier : kWidths);
  static constexpr int kSlot6[3] = {60, 50, 70};
  static constexpr int kSlot11[3] = {90, 40, 60};
  static constexpr int kSlot4[3] = {50, 40, 65};
  static constexpr int kOthers[3] = {50, 40, 60};
  const int* w = cur_lang == 6                        ? kSlot6
                 : (cur_lang == 11 || cur_lang == 12) ? kSlot11
                 : cur_lang == 4                      ? kSlot4
                                                      : kOthers;
  for (int i = 0; i < 3; ++i) s_line_w[i] = w[i];
}

int line_x(int cell) {
  int x = s_rt.table.x;
  for (int i = 0; i < cell; ++i) x += s_line_w[i];
  return x;
}

const char16_t* days_text() {
  static char16_t buf[16];
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", static_cast<int>(s_work.video.auto_del_date));
  wstr_from_str(buf, sizeof buf / sizeof buf[0], digits);
  return buf;
}

void draw_switch(int focused) {
  const int v = s_work.video.auto_del_onoff != 0 ? 1 : 0;
  rec_label_cell(line_x(0), s_line_w[0], lang_list(kOnOffList)[v], REC_VALUE_STATE, focused);
}
void draw_days(int focused) {
  rec_label_cell(line_x(1), s_line_w[1], days_text(),
                 s_work.video.auto_del_onoff != 0 ? REC_VALUE_STATE : REC_PALE_STATE, focused);
}
void draw_line_item(int col, int focused) {
  if (col == kSwitch) {
    draw_switch(focused);
  } else if (col == kDays) {
    draw_days(focused);
  } else {
    menu_draw_button(&s_buttons[col - kOk], focused);
  }
}
void draw_line() {
  rec_label_text(line_x(0), lang_text(kLabel));
  draw_switch(0);
  draw_days(0);
  rec_label_cell(line_x(2), s_line_w[2], lang_text(kDay), REC_PALE_STATE, 0);
}

void ok() {
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    record_conf* rec = getconf_record_ptr();
    event_record_conf* ev = &getconf_event_ptr()->m_event_record;
    rec->m_record_video.auto_del_date = s_work.video.auto_del_date;
    rec->m_record_video.auto_del_onoff = s_work.video.auto_del_onoff;
    for (int c = 0; c < CONF_CAMS; ++c) {
      rec->m_record_mode.cams[c].quality = s_work.mode.cams[c].quality;
      ev->cams[c].quality = s_work.event.cams[c].quality;
    }
  }
  send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_RECORD, 0);
  menu_back();
}

void open_spin(int value) {
  s_spin = trimbox_open(line_x(1) + kSpinInset, rec_line_y(), kDaysMin, kDaysMax, value, 1, kDaysDigits, nullptr);
}

// Keys while the switch list or the days spin box is open.
int editor_key(dvr_message* msg) {
  const bool up_down = msg->id == msg_key_up || msg->id == msg_key_down;
  const bool left_right = msg->id == msg_key_left || msg->id == msg_key_right;
  const bool end = is_menu_or_enter_msg(msg);
  if (s_switch_list != nullptr) {
    if (up_down) dropdown_key(s_switch_list, msg);
    if (end) {
      const int v = dropdown_get_selected(s_switch_list);
      dropdown_close(s_switch_list);
      s_switch_list = nullptr;
      if (msg->id == msg_key_enter) s_work.video.auto_del_onoff = v;
      draw_switch(1);
      draw_days(0);
    }
    return 1;
  }
  if (up_down) trimbox_key(s_spin, msg);
  if (left_right) {
    // Back to the last confirmed value.
    trimbox_close(s_spin);
    s_spin = nullptr;
    draw_days(0);
    open_spin(s_work.video.auto_del_date);
  }
  if (end) {
    // MENU keeps the value chosen so far, as ENTER does.
    s_work.video.auto_del_date = trimbox_close(s_spin);
    s_spin = nullptr;
    draw_days(1);
  }
  return 1;
}

int line_key(dvr_message* msg) {
  table_rec& t = s_rt.table;
  if (s_switch_list != nullptr || s_spin != nullptr) return editor_key(msg);
  const bool on = s_work.video.auto_del_onoff != 0;
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right: {
      static constexpr int kLeft[4] = {kCancel, kSwitch, kSwitch, kOk};
      const int right[4] = {on ? kDays : kOk, kOk, kCancel, kSwitch};
      const int to = msg->id == msg_key_left ? kLeft[t.cur_col] : right[t.cur_col];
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
      if (t.cur_col == kSwitch) {
        rec_label_cell(line_x(0), s_line_w[0], nullptr, REC_VALUE_STATE, 0);
        s_switch_list =
            dropdown_open(line_x(0), rec_line_y() - MENU_ROW_PITCH, s_line_w[0], lang_list(kOnOffList), 2, on ? 1 : 0);
      } else if (t.cur_col == kDays) {
        draw_days(0);
        open_spin(s_work.video.auto_del_date);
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

void quality_initfunc() {
  s_switch_list = nullptr;
  s_spin = nullptr;
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  record_conf* rec = getconf_record_ptr();
  sysconf_copy_out(&s_work.mode, &rec->m_record_mode, sizeof s_work.mode);
  sysconf_copy_out(&s_work.video, &rec->m_record_video, sizeof s_work.video);
  sysconf_copy_out(&s_work.event, &getconf_event_ptr()->m_event_record, sizeof s_work.event);
  set_widths();
  s_rt.captions[0] = rec_table_cam_caption();
  s_rt.captions[1] = lang_text(kNormal);
  s_rt.captions[2] = lang_text(kEvent);
  get_record_quality_menu()->title = lang_text(kTitle);
  setup_place_buttons(s_buttons, 2);
  rec_table_init(&s_rt);
}
void quality_enterfunc() {}
void quality_exitfunc() {
  // Left from outside (menu_exit) with the switch list or the spin box open.
  if (s_switch_list != nullptr) dropdown_close(s_switch_list);
  s_switch_list = nullptr;
  if (s_spin != nullptr) trimbox_close(s_spin);
  s_spin = nullptr;
  rec_table_release(&s_rt);
}
int quality_action(dvr_message* msg) {
  if (msg == nullptr) return 0;
  if (s_rt.table.cur_row == REC_TABLE_LINE) return line_key(msg);
  return rec_table_action(&s_rt, msg, [] {
    s_rt.table.cur_col = kSwitch;
    draw_switch(1);
  });
}
void quality_draw() {
  rec_table_draw(&s_rt);
  draw_line();
  if (s_rt.table.cur_row == REC_TABLE_LINE) draw_line_item(s_rt.table.cur_col, 1);
}

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_RECORD_MODE)
                         .tables(s_tables)
                         .buttons(s_buttons, 2)
                         .initfunc(quality_initfunc)
                         .enterfunc(quality_enterfunc)
                         .exitfunc(quality_exitfunc)
                         .action(quality_action)
                         .draw(quality_draw);

}  // namespace

menu_desc* get_record_quality_menu() { return &s_screen; }

rec_table* record_quality_table() { return &s_rt; }
const char16_t* record_quality_days_text() { return days_text(); }
trimbox_rec* record_quality_spin() { return s_spin; }
bool record_quality_switch_open() { return s_switch_list != nullptr; }
