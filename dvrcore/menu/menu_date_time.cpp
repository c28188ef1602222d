// The Date/Time/Language setup screen (menu_date_time.h).
#include "menu_date_time.h"
#include "menu_date_time_testing.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "main_sysstat.h"
#include "menu_date_time_rows.h"
#include "menu_page.h"
#include "menu_popup_reboot.h"
#include "menu_setup.h"
#include "menu_widget.h"
#include "mid_osg_live.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "plat_clock.h"

namespace {

constexpr int kTitleEntry = 1;  // "Date/Time/Language Setup"
constexpr int kRows = 6;
enum : int { ROW_DATE = 0, ROW_TIME = 1, ROW_DATE_FORMAT = 2, ROW_TIME_FORMAT = 3, ROW_LANGUAGE = 4, ROW_DST = 5 };
constexpr int kButtonRow = kRows;
constexpr int kOk = 0;
constexpr int kCancel = 1;
// DST row cells.
enum : int { DST_ONOFF = 1, DST_START = 2, DST_END = 3 };
// DST start/end fields.
enum : int { DST_MONTH = 0, DST_WEEK = 1, DST_WDAY = 2, DST_HOUR = 3, DST_FIELDS = 4 };
constexpr int kLanguageRowsUp = 2;  // the language list opens two rows higher

constexpr int kLabelWidth = 188;
constexpr int kValueLess = 253;  // value width: usable width - 253 (- 333 wide)
constexpr int kValueLessWide = 333;
constexpr int kDstLabelWidth = 106;
constexpr int kDstOnOffWidth = 82;
constexpr int kMargin = 10;
constexpr uint32_t kLabelState = cell_state(0, 0);
constexpr uint32_t kValueState = cell_state(0, 1);  // state 16
constexpr int kFont = 1;

const char16_t* const kLabelTexts[kRows] = {u"Date", u"Time", u"Date Format", u"Time Format", u"Language", u"DST"};
const char16_t* const kDateFormatTexts[3] = {u"YYYY-MM-DD", u"DD-MM-YYYY", u"MM-DD-YYYY"};
const char16_t* const kTimeFormatTexts[2] = {u"24 Hours", u"12 Hours(AM/PM)"};
const char16_t* const kOnOffTexts[2] = {u"Off", u"On"};
const char16_t* const kMonthTexts[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
const char16_t* const kWeekTexts[5] = {u"1st", u"2nd", u"3rd", u"4th", u"last"};
const char16_t* const kWdayTexts[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
const char16_t* const kHourTexts[24] = {u"00", u"01", u"02", u"03", u"04", u"05", u"06", u"07",
                                        u"08", u"09", u"10", u"11", u"12", u"13", u"14", u"15",
                                        u"16", u"17", u"18", u"19", u"20", u"21", u"22", u"23"};
const char16_t* const kSureLines[2] = {u"System must restart.", u"Sure to update date/time?"};
const char16_t* const kBackupLines[1] = {u"Stop backup and retry."};
const lang_list_row kLabels = lang_same_list(kLabelTexts);
const lang_list_row kDateFormats = lang_same_list(kDateFormatTexts);
const lang_list_row kTimeFormats = lang_same_list(kTimeFormatTexts);
const lang_list_row kOnOff = lang_same_list(kOnOffTexts);
const lang_list_row kSure = lang_same_list(kSureLines);
const lang_list_row kBackupRunning = lang_same_list(kBackupLines);

// One DST field: its texts and count.
struct dst_field_def {
  const char16_t* const* texts;
  int count;
};
const dst_field_def kDstFields[DST_FIELDS] = {{kMonthTexts, 12}, {kWeekTexts, 5}, {kWdayTexts, 7}, {kHourTexts, 24}};

// ---- the screen's state ----
date_time_conf s_work;  // the first 14 words of m_system
dt_rows s_rows;
// Guards s_rows.shown and the last drawn texts against the OSD thread's
// refresh, and the clock flag with them.
std::mutex s_lock;
char s_last_date[DT_TEXT];
char s_last_time[DT_TEXT];
bool s_clock_run = false;
// The focused cell as the refresh reads it: row * 8 + column.
std::atomic<int> s_focus{0};
bool s_open = false;  // between initfunc and exitfunc
bool s_changed = false;
dropdown_rec* s_dropdown = nullptr;
trimbox_rec* s_dst_box = nullptr;
int s_dst_field = 0;
popup_rec* s_popup = nullptr;
bool s_popup_backup = false;  // the open popup is the backup warning
menu_getter s_reboot_popup = get_reboot_popup_menu;

cell_rec s_cells[kRows][2];
cell_rec s_dst_cells[4];
cell_rec* s_cell_lists[kRows - 1][3];
cell_rec* s_dst_list[5] = {&s_dst_cells[0], &s_dst_cells[1], &s_dst_cells[2], &s_dst_cells[3], nullptr};
row_rec s_row_recs[kRows];
row_rec* s_row_ptrs[kRows + 1];
table_rec s_table = {0, 0, 0, 1, s_row_ptrs, kRows, nullptr, nullptr};
table_rec* s_tables[] = {&s_table, nullptr};
button_rec s_buttons[2] = {};

void date_initfunc();
void date_enterfunc();
void date_exitfunc();
int date_action(dvr_message* msg);
void date_draw();

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_SYSTEM)
                         .tables(s_tables)
                         .buttons(s_buttons, 2)
                         .initfunc(date_initfunc)
                         .enterfunc(date_enterfunc)
                         .exitfunc(date_exitfunc)
                         .action(date_action)
                         .draw(date_draw);

// ---- geometry ----

int value_width() { return osg_usable_width() - (setup_wide() ? kValueLessWide : kValueLess); }
int value_x() { return s_table.x + kLabelWidth; }
int row_top(int row) { return s_table.y + MENU_ROW_PITCH * row; }
int dst_cell_x(int cell) {
  int x = s_table.x;
  for (int c = 0; c < cell; ++c) x += s_dst_cells[c].width;
  return x;
}

void build_table() {
  s_table.x = setup_table_x();
  s_table.y = setup_table_y();
  const int v = value_width();
  for (int r = 0; r < kRows - 1; ++r) {
    s_cells[r][0] = cell_rec{kMargin, kLabelWidth, kLabelState};
    s_cells[r][1] = cell_rec{kMargin, v, kValueState};
    s_cell_lists[r][0] = &s_cells[r][0];
    s_cell_lists[r][1] = &s_cells[r][1];
    s_cell_lists[r][2] = nullptr;
    s_row_recs[r] = row_rec{s_cell_lists[r], nullptr, nullptr};
  }
  // The start and end cells share what is left of the row.
  const int rest = kLabelWidth + v - kDstLabelWidth - kDstOnOffWidth;
  s_dst_cells[0] = cell_rec{kMargin, kDstLabelWidth, kLabelState};
  s_dst_cells[DST_ONOFF] = cell_rec{kMargin, kDstOnOffWidth, kValueState};
  s_dst_cells[DST_START] = cell_rec{kMargin, rest / 2, kValueState};
  s_dst_cells[DST_END] = cell_rec{kMargin, rest - rest / 2, kValueState};
  s_row_recs[ROW_DST] = row_rec{s_dst_list, nullptr, nullptr};
  for (int r = 0; r < kRows; ++r) s_row_ptrs[r] = &s_row_recs[r];
  s_row_ptrs[kRows] = nullptr;
}

// ---- texts ----

int32_t* dst_word(int cell, int field) {
  const bool start = cell == DST_START;
  switch (field) {
    case DST_MONTH:
      return start ? &s_work.dst_start_month : &s_work.dst_end_month;
    case DST_WEEK:
      return start ? &s_work.dst_start_week : &s_work.dst_end_week;
    case DST_WDAY:
      return start ? &s_work.dst_start_wday : &s_work.dst_end_wday;
    default:
      return start ? &s_work.dst_start_hour : &s_work.dst_end_hour;
  }
}

const char16_t* dst_field_text(int cell, int field) {
  const int v = *dst_word(cell, field);
  const dst_field_def& d = kDstFields[field];
  return v >= 0 && v < d.count ? d.texts[v] : u"";
}

// "Mar-2nd-Sun  02"; the end cell's text begins with "~".  A field's box
// stands over its text: `lead` gets each field's x offset.
void dst_text(int cell, char16_t* out, size_t n, int lead[DST_FIELDS]) {
  static const char16_t* const kSeparators[DST_FIELDS] = {u"", u"-", u"-", u"  "};
  out[0] = 0;
  if (cell == DST_END) wstr_cat(out, n, u"~");
  for (int f = 0; f < DST_FIELDS; ++f) {
    wstr_cat(out, n, kSeparators[f]);
    if (lead != nullptr) wtext_size(out, kFont, &lead[f], nullptr);
    wstr_cat(out, n, dst_field_text(cell, f));
  }
}

const char16_t* option_text(const char16_t* const* texts, int count, int32_t v) {
  return v >= 0 && v < count ? texts[v] : u"";
}

// ---- drawing ----

void draw_label(int row, int flags) {
  const cell_rec* cell = row == ROW_DST ? &s_dst_cells[0] : &s_cells[row][0];
  menu_draw_cell(s_table.x, s_table.y, row, cell, lang_list(kLabels)[row], -1, flags, 0);
}

void draw_dst_cell(int cell, int flags, int focused) {
  char16_t text[48];
  const char16_t* t = nullptr;
  int state = -1;
  if (cell == DST_ONOFF) {
    t = option_text(lang_list(kOnOff), 2, s_work.dst_enable);
  } else {
    dst_text(cell, text, sizeof text / sizeof text[0], nullptr);
    t = text;
    // Start and end are pale while summer time is off.
    state = int(cell_state(0, s_work.dst_enable != 0 ? 1 : 0));
  }
  menu_draw_cell(dst_cell_x(cell), s_table.y, ROW_DST, &s_dst_cells[cell], t, state, flags, focused);
}

void draw_row(int row, int flags, int focused) {
  draw_label(row, flags);
  const int x = value_x();
  const int f = focused && s_table.cur_col == 1;
  switch (row) {
    case ROW_DATE:
    case ROW_TIME: {
      std::lock_guard<std::mutex> g(s_lock);
      dt_rows_draw_value(&s_rows, row == ROW_DATE ? DT_ROW_DATE : DT_ROW_TIME, x, s_table.y, row, &s_cells[row][1],
                         flags, f);
      break;
    }
    case ROW_DATE_FORMAT:
      menu_draw_cell(x, s_table.y, row, &s_cells[row][1], option_text(lang_list(kDateFormats), 3, s_work.date_format),
                     -1, flags, f);
      break;
    case ROW_TIME_FORMAT:
      menu_draw_cell(x, s_table.y, row, &s_cells[row][1], option_text(lang_list(kTimeFormats), 2, s_work.time_format),
                     -1, flags, f);
      break;
    case ROW_LANGUAGE:
      menu_draw_cell(x, s_table.y, row, &s_cells[row][1], option_text(lang_list(lang_names), LANG_SLOTS, s_work.lang),
                     -1, flags, f);
      break;
    case ROW_DST:
      for (int c = DST_ONOFF; c <= DST_END; ++c) draw_dst_cell(c, flags, focused && s_table.cur_col == c);
      break;
    default:
      break;
  }
}

void draw_button(int index, int focused) { menu_draw_button(&s_buttons[index], focused); }

// ---- the clock ----

void set_clock(bool run) {
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_clock_run = run;
  }
  set_date_menu_clock_run(run ? 1 : 0);
}

// The rows' formats follow the working copy.
void take_formats() {
  std::lock_guard<std::mutex> g(s_lock);
  s_rows.date_format = s_work.date_format;
  s_rows.time_format = s_work.time_format;
}

// ---- the date and time rows ----

int date_time_row_key(int row, dvr_message* msg) {
  if (dt_rows_editing(&s_rows)) {
    dt_key k;
    {
      std::lock_guard<std::mutex> g(s_lock);
      k = dt_rows_key(&s_rows, msg);
    }
    if (k == dt_key::ended_enter || k == dt_key::ended_menu) {
      if (k == dt_key::ended_enter) s_changed = true;
      draw_row(row, CELL_DRAW_ALL, 1);
    }
    return 1;  // every key belongs to the edit
  }
  if (msg->id != msg_key_enter) return 0;
  // The edit owns the shown values from now on: the clock stops for good.
  set_clock(false);
  draw_row(row, CELL_DRAW_ALL, 1);
  std::lock_guard<std::mutex> g(s_lock);
  dt_rows_begin(&s_rows, row == ROW_DATE ? DT_ROW_DATE : DT_ROW_TIME, value_x() + kMargin, row_top(row), plat_time());
  return 1;
}

// ---- dropdowns (rows 2-4 and the DST On/Off cell) ----

int32_t* dropdown_word(int row) {
  switch (row) {
    case ROW_DATE_FORMAT:
      return &s_work.date_format;
    case ROW_TIME_FORMAT:
      return &s_work.time_format;
    case ROW_LANGUAGE:
      return &s_work.lang;
    default:
      return &s_work.dst_enable;
  }
}

void open_dropdown(int row) {
  const char16_t* const* texts = nullptr;
  int count = 0;
  int x = value_x(), width = value_width(), top = row;
  switch (row) {
    case ROW_DATE_FORMAT:
      texts = lang_list(kDateFormats), count = 3;
      break;
    case ROW_TIME_FORMAT:
      texts = lang_list(kTimeFormats), count = 2;
      break;
    case ROW_LANGUAGE:
      texts = lang_list(lang_names), count = LANG_SLOTS, top = row - kLanguageRowsUp;
      break;
    default:
      texts = lang_list(kOnOff), count = 2, x = dst_cell_x(DST_ONOFF), width = kDstOnOffWidth;
      break;
  }
  s_dropdown = dropdown_open(x, row_top(top), width, texts, count, *dropdown_word(row));
}

void close_dropdown(int row, bool take) {
  const int v = dropdown_get_selected(s_dropdown);
  dropdown_close(s_dropdown);
  s_dropdown = nullptr;
  if (take) {
    *dropdown_word(row) = v;
    take_formats();
  }
  draw_row(row, CELL_DRAW_ALL, 1);
  if (!take) return;
  if (row == ROW_DATE_FORMAT) {
    draw_row(ROW_DATE, CELL_DRAW_ALL, 0);
    draw_row(ROW_DST, CELL_DRAW_ALL, 0);
  } else if (row == ROW_TIME_FORMAT) {
    draw_row(ROW_TIME, CELL_DRAW_ALL, 0);
  }
}

int dropdown_row_key(int row, dvr_message* msg) {
  if (s_dropdown != nullptr) {
    switch (msg->id) {
      case msg_key_up:
      case msg_key_down:
        dropdown_key(s_dropdown, msg);
        break;
      case msg_key_enter:
        close_dropdown(row, true);
        break;
      case msg_key_menu:
        close_dropdown(row, false);
        break;
      default:
        break;  // LEFT and RIGHT are swallowed while the list is open
    }
    return 1;
  }
  if (msg->id != msg_key_enter) return 0;
  open_dropdown(row);
  return 1;
}

// ---- the DST row ----

void open_dst_box() {
  int lead[DST_FIELDS] = {};
  char16_t text[48];
  const int cell = s_table.cur_col;
  dst_text(cell, text, sizeof text / sizeof text[0], lead);
  const dst_field_def& d = kDstFields[s_dst_field];
  s_dst_box = trimbox_open(dst_cell_x(cell) + kMargin + lead[s_dst_field], row_top(ROW_DST), 0, d.count - 1,
                           *dst_word(cell, s_dst_field), 1, 2, d.texts);
}

void take_dst_box() {
  if (s_dst_box == nullptr) return;
  *dst_word(s_table.cur_col, s_dst_field) = trimbox_close(s_dst_box);
  s_dst_box = nullptr;
}

void move_dst_cell(int to) {
  draw_dst_cell(s_table.cur_col, CELL_DRAW_ALL, 0);
  s_table.cur_col = to;
  draw_dst_cell(to, CELL_DRAW_ALL, 1);
}

int dst_edit_key(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_up:
    case msg_key_down:
      trimbox_key(s_dst_box, msg);
      return 1;
    case msg_key_left:
    case msg_key_right: {
      const int next = s_dst_field + (msg->id == msg_key_left ? -1 : 1);
      if (next < 0 || next >= DST_FIELDS) return 1;
      take_dst_box();
      draw_dst_cell(s_table.cur_col, CELL_DRAW_ALL, 1);
      s_dst_field = next;
      open_dst_box();
      return 1;
    }
    case msg_key_enter:
    case msg_key_menu:
      take_dst_box();
      draw_dst_cell(s_table.cur_col, CELL_DRAW_ALL, 1);
      return 1;
    default:
      return 1;
  }
}

int dst_row_key(dvr_message* msg) {
  const int cell = s_table.cur_col;
  if (cell == DST_ONOFF) {
    if (s_dropdown != nullptr || msg->id == msg_key_enter) return dropdown_row_key(ROW_DST, msg);
    if (msg->id == msg_key_left) return 1;
    if (msg->id == msg_key_right) {
      if (s_work.dst_enable != 0) move_dst_cell(DST_START);
      return 1;
    }
    return 0;
  }
  if (s_dst_box != nullptr) return dst_edit_key(msg);
  switch (msg->id) {
    case msg_key_enter:
      s_dst_field = DST_MONTH;
      open_dst_box();
      return 1;
    case msg_key_left:
      move_dst_cell(cell - 1);
      return 1;
    case msg_key_right:
      if (cell < DST_END) move_dst_cell(cell + 1);
      return 1;
    case msg_key_up:
    case msg_key_down:
      // Leaving the row: the table moves from the On/Off cell.
      draw_dst_cell(cell, CELL_DRAW_ALL, 0);
      s_table.cur_col = DST_ONOFF;
      return 0;
    default:
      return 0;
  }
}

int row_key(int row, dvr_message* msg) {
  switch (row) {
    case ROW_DATE:
    case ROW_TIME:
      return date_time_row_key(row, msg);
    case ROW_DATE_FORMAT:
    case ROW_TIME_FORMAT:
    case ROW_LANGUAGE:
      return dropdown_row_key(row, msg);
    default:
      return dst_row_key(msg);
  }
}

// ---- OK ----

void open_popup(const lang_list_row& lines, int count, int kind, bool backup) {
  if (s_popup != nullptr) return;
  s_popup = popup_init(lang_list(lines), count, nullptr, kind, -1);
  s_popup_backup = backup;
}

void focus_buttons_ok() {
  s_table.cur_row = kButtonRow;
  s_table.cur_col = kOk;
  draw_button(kOk, 1);
}

void save_formats() {
  date_time_conf* live = &getconf_system_ptr()->m_date_time;
  if (conf_copy_back(live, s_work) != 0) send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_SYSTEM, 0);
  menu_back();
}

void press_ok() {
  if (!s_changed) {
    save_formats();
    return;
  }
  if (getstat_backup_run() != 0) {
    draw_button(kOk, 0);
    s_table.cur_row = ROW_DATE;
    s_table.cur_col = 1;
    open_popup(kBackupRunning, 1, POPUP_WARNING, true);
    return;
  }
  open_popup(kSure, 2, POPUP_QUESTION, false);
}

// The confirmed time change: the reboot popup sets the clock and restarts.
void apply_time_change() {
  time_t t;
  {
    std::lock_guard<std::mutex> g(s_lock);
    t = dt_rows_shown_time(&s_rows);
  }
  getstat_ptr()->time_change_target = static_cast<int32_t>(t);
  sysconf_copy_back(&getconf_system_ptr()->m_date_time, &s_work, sizeof s_work);
  setstat_enum_menu_reboot(REBOOT_TIME_CHANGE);
  menu_change(s_reboot_popup());
}

int popup_action(dvr_message* msg) {
  if (!popup_key(s_popup, msg) || !is_menu_or_enter_msg(msg)) return 1;
  const int answer = popup_close(s_popup);
  s_popup = nullptr;
  if (s_popup_backup) {
    draw_row(ROW_DATE, CELL_DRAW_ALL, 1);
  } else if (msg->id == msg_key_menu) {
    focus_buttons_ok();
  } else if (answer == 0) {
    apply_time_change();
  } else {
    menu_back();
  }
  return 1;
}

// ---- keys ----

int button_key(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_menu:
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right:
      draw_button(s_table.cur_col, 0);
      s_table.cur_col = 1 - s_table.cur_col;
      draw_button(s_table.cur_col, 1);
      return 1;
    case msg_key_up:
    case msg_key_down:
      draw_button(s_table.cur_col, 0);
      s_table.cur_row = msg->id == msg_key_up ? ROW_DST : ROW_DATE;
      s_table.cur_col = 1;
      draw_row(s_table.cur_row, CELL_DRAW_ALL, 1);
      return 1;
    case msg_key_enter:
      if (s_table.cur_col == kCancel)
        menu_back();
      else
        press_ok();
      return 1;
    default:
      return 0;
  }
}

int table_key(dvr_message* msg) {
  const int row = s_table.cur_row;
  if (row_key(row, msg)) return 1;
  switch (msg->id) {
    case msg_key_menu:
      menu_back();
      return 1;
    case msg_key_up:
    case msg_key_down: {
      const bool up = msg->id == msg_key_up;
      draw_row(row, CELL_DRAW_ALL, 0);
      if ((up && row == ROW_DATE) || (!up && row == ROW_DST)) {
        focus_buttons_ok();
        return 1;
      }
      s_table.cur_row = row + (up ? -1 : 1);
      s_table.cur_col = 1;
      draw_row(s_table.cur_row, CELL_DRAW_ALL, 1);
      return 1;
    }
    default:
      return 0;
  }
}

void publish_focus() { s_focus = s_table.cur_row * 8 + s_table.cur_col; }

int date_action(dvr_message* msg) {
  if (msg == nullptr) return 0;
  int used = 0;
  if (s_popup != nullptr)
    used = popup_action(msg);
  else
    used = s_table.cur_row == kButtonRow ? button_key(msg) : table_key(msg);
  publish_focus();
  return used;
}

// ---- callbacks ----

void date_initfunc() {
  sysconf_copy_out(&s_work, &getconf_system_ptr()->m_date_time, sizeof s_work);
  cur_lang = s_work.lang;
  {
    std::lock_guard<std::mutex> g(s_lock);
    dt_rows_reset(&s_rows, plat_time());
    std::memset(s_last_date, ' ', DT_TEXT - 1);
    std::memset(s_last_time, ' ', DT_TEXT - 1);
    s_last_date[DT_TEXT - 1] = s_last_time[DT_TEXT - 1] = 0;
  }
  take_formats();
  s_changed = false;
  s_dropdown = nullptr;
  s_dst_box = nullptr;
  s_popup = nullptr;
  s_screen.title = setup_title(kTitleEntry);
  setup_place_buttons(s_buttons, 2);
  build_table();
  s_table.cur_row = ROW_DATE;
  s_table.cur_col = 1;
  publish_focus();
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_open = true;
  }
  set_clock(true);
}

void date_enterfunc() {
  s_popup = nullptr;
  bool run = false;
  {
    std::lock_guard<std::mutex> g(s_lock);
    run = s_clock_run;
  }
  set_date_menu_clock_run(run ? 1 : 0);
}

void date_exitfunc() {
  set_clock(false);
  std::lock_guard<std::mutex> g(s_lock);
  dt_rows_abort(&s_rows);
  s_open = false;
}

void date_draw() {
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (s_clock_run) dt_rows_set_shown(&s_rows, plat_time());
  }
  for (int r = 0; r < kRows; ++r) draw_row(r, CELL_DRAW_TEXT, r == s_table.cur_row);
  if (s_table.cur_row == kButtonRow) draw_button(s_table.cur_col, 1);
  std::lock_guard<std::mutex> g(s_lock);
  dt_rows_sync(&s_rows);
}

}  // namespace

menu_desc* get_date_menu() { return &s_screen; }

void refresh_date_menu_clock() {
  std::lock_guard<std::mutex> g(s_lock);
  if (!s_open || !s_clock_run) return;
  dt_rows_set_shown(&s_rows, plat_time());
  char date[DT_TEXT], time[DT_TEXT];
  dt_date_text(s_rows.shown, s_rows.date_format, date);
  dt_time_text(s_rows.shown, s_rows.time_format, time);
  const int x = value_x();
  const int focus = s_focus;
  draw_edit_text(x, row_top(ROW_DATE), s_last_date, date, focus == ROW_DATE * 8 + 1, 1);
  draw_edit_text(x, row_top(ROW_TIME), s_last_time, time, focus == ROW_TIME * 8 + 1, 1);
  std::memcpy(s_last_date, date, DT_TEXT);
  std::memcpy(s_last_time, time, DT_TEXT);
}

date_menu_view date_menu_state() {
  date_menu_view v{};
  v.row = s_table.cur_row;
  v.column = s_table.cur_col;
  {
    std::lock_guard<std::mutex> g(s_lock);
    v.clock_run = s_clock_run;
  }
  v.changed = s_changed;
  v.dropdown_open = s_dropdown != nullptr;
  v.dropdown_y = s_dropdown != nullptr ? s_dropdown->y : 0;
  v.dst_editing = s_dst_box != nullptr;
  v.dst_field = s_dst_field;
  v.dst_box_value = s_dst_box != nullptr ? trimbox_value(s_dst_box) : -1;
  v.popup_open = s_popup != nullptr;
  return v;
}

const date_time_conf& date_menu_work() { return s_work; }
const dt_rows& date_menu_rows() { return s_rows; }
void date_menu_set_reboot_popup(menu_getter getter) {
  s_reboot_popup = getter != nullptr ? getter : get_reboot_popup_menu;
}
