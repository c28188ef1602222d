// The event record duration screen (menu_event_duration.h).
#include "menu_event_duration.h"

#include <cstddef>

#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_event_duration_testing.h"
#include "menu_record_table.h"
#include "menu_setup.h"
#include "mid_osg_text.h"

namespace {

constexpr int kPreCount = 5;
constexpr int kPostCount = 10;
constexpr int kListTop = 31;         // the first camera row
constexpr int kPreListLowTop = 124;  // rows 5-8: row 4, the five entries cover rows 4-8
constexpr int kLowRows = 5;
constexpr int kOk = 0;
constexpr int kCancel = 1;

const char16_t* const kPre[kPreCount] = {u"Off", u" 5sec", u"10sec", u"20sec", u"30sec"};
const char16_t* const kPost[kPostCount] = {u"Off",   u" 5sec", u"10sec", u"20sec", u"30sec",
                                           u" 1min", u" 3min", u" 5min", u"10min", u"20min"};
const lang_list_row kPreList = lang_same_list(kPre);
const lang_list_row kPostList = lang_same_list(kPost);
const lang_text_row kTitle = lang_same_text(u"Event Record Duration");
const lang_text_row kPreCaption = lang_same_text(u"PreEve.");
const lang_text_row kPostCaption = lang_same_text(u"PostEve.");

event_record_conf s_work;

int get(int cam, int field) { return field == 0 ? s_work.cams[cam].pre : s_work.cams[cam].post; }
void set(int cam, int field, int v) { (field == 0 ? s_work.cams[cam].pre : s_work.cams[cam].post) = v; }
const char16_t* text(int cam, int field) {
  const int v = get(cam, field);
  const int n = field == 0 ? kPreCount : kPostCount;
  if (v < 0 || v >= n) return nullptr;
  return lang_list(field == 0 ? kPreList : kPostList)[v];
}
int list(int row, int field, const char16_t* const** texts, int* count) {
  *texts = lang_list(field == 0 ? kPreList : kPostList);
  *count = field == 0 ? kPreCount : kPostCount;
  return field == 0 && row >= kLowRows ? kPreListLowTop : kListTop;
}

rec_table s_rt = [] {
  rec_table t{};
  t.get = get;
  t.set = set;
  t.text = text;
  t.list = list;
  t.trace_set_all = true;
  return t;
}();
table_rec* s_tables[] = {&s_rt.table, nullptr};
button_rec s_buttons[2] = {};

void set_widths() {
  static constexpr int16_t kSlot8[5] = {60, 124, 104, 60, 124};
  static constexpr int16_t kSlot4[5] = {60, 104, 124, 60, 104};
  static constexpr int16_t kOthers[5] = {60, 114, 114, 60, 114};
  rec_table_set_widths(&s_rt, cur_lang == 8 ? kSlot8 : cur_lang == 4 ? kSlot4 : kOthers);
}

void line_focus(int col, int focused) { menu_draw_button(&s_buttons[col], focused); }

void ok() {
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    event_record_conf* live = &getconf_event_ptr()->m_event_record;
    for (int c = 0; c < CONF_CAMS; ++c) {
      live->cams[c].pre = s_work.cams[c].pre;
      live->cams[c].post = s_work.cams[c].post;
    }
  }
  send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_RECORD, 0);
  menu_back();
}

int line_key(dvr_message* msg) {
  table_rec& t = s_rt.table;
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right:
      line_focus(t.cur_col, 0);
      t.cur_col = t.cur_col == kOk ? kCancel : kOk;
      line_focus(t.cur_col, 1);
      return 1;
    case msg_key_up:
    case msg_key_down:
      line_focus(t.cur_col, 0);
      rec_table_from_line(&s_rt, msg->id == msg_key_up);
      return 1;
    case msg_key_enter:
      if (t.cur_col == kOk) {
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

void duration_initfunc() {
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  sysconf_copy_out(&s_work, &getconf_event_ptr()->m_event_record, sizeof s_work);
  set_widths();
  s_rt.captions[0] = rec_table_cam_caption();
  s_rt.captions[1] = lang_text(kPreCaption);
  s_rt.captions[2] = lang_text(kPostCaption);
  get_event_duration_menu()->title = lang_text(kTitle);
  setup_place_buttons(s_buttons, 2);
  rec_table_init(&s_rt);
}
void duration_enterfunc() {}
void duration_exitfunc() { rec_table_release(&s_rt); }
int duration_action(dvr_message* msg) {
  if (msg == nullptr) return 0;
  if (s_rt.table.cur_row == REC_TABLE_LINE) return line_key(msg);
  return rec_table_action(&s_rt, msg, [] {
    s_rt.table.cur_col = kOk;
    line_focus(kOk, 1);
  });
}
void duration_draw() {
  rec_table_draw(&s_rt);
  if (s_rt.table.cur_row == REC_TABLE_LINE) line_focus(s_rt.table.cur_col, 1);
}

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_RECORD_MODE)
                         .tables(s_tables)
                         .buttons(s_buttons, 2)
                         .initfunc(duration_initfunc)
                         .enterfunc(duration_enterfunc)
                         .exitfunc(duration_exitfunc)
                         .action(duration_action)
                         .draw(duration_draw);

}  // namespace

menu_desc* get_event_duration_menu() { return &s_screen; }

rec_table* event_duration_table() { return &s_rt; }
