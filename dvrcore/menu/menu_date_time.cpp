// The Date/Time/Language setup screen (menu_date_time.h): rows of the setup
// kit over a copy of m_date_time, the running clock of the date and time
// rows (menu_date_time_rows.h), and the restart its OK asks for after a
// date or time edit.
#include "menu_date_time.h"
#include "menu_date_time_testing.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "main_sysstat.h"
#include "menu_date_time_rows.h"
#include "menu_popup_reboot.h"
#include "menu_setup.h"
#include "mid_osg_live.h"
#include "mid_osg_popup.h"
#include "plat_clock.h"

namespace {

// Row numbers, also the field numbers of rows 0-4; kRows is 6.
enum : int { ROW_DATE, ROW_TIME, ROW_DATE_FORMAT, ROW_TIME_FORMAT, ROW_LANGUAGE, ROW_DST, kRows };
// The fields: rows 0-4 one each, then the DST row's three.
enum : int { F_DST = kRows - 1, F_DST_START, F_DST_END };
// DST row cells: 0 is the label, 1 the On/Off value, then the start and end rules.
enum : int { DST_START = 2, DST_END = 3 };  // the DST row's cells
// The four parts of one rule in cell order; the same index picks the kDstFields entry and the
// part's word in the configuration.
enum : int { DST_MONTH, DST_WEEK, DST_WDAY, DST_HOUR, DST_FIELDS };
// Tags handed to setup_popup and given back to popup_done to tell the backup warning from the
// restart question.
enum : int { ASK_BACKUP = 1, ASK_RESTART = 2 };
// list_row subtracts this for the language row only.
constexpr int kLanguageRowsUp = 2;  // the language list opens two rows higher
constexpr int kDstLabelWidth = 106;
constexpr int kDstOnOffWidth = 82;
constexpr int kOkPlace = 0;
// The font dst_text measures its prefixes in, so the offsets it returns are widths in that font.
constexpr int kFont = 1;

const char16_t* const kLabelTexts[kRows] = {u"Date", u"Time", u"Date Format", u"Time Format", u"Language", u"DST"};
const char16_t* const kDateFormatTexts[3] = {u"YYYY-MM-DD", u"DD-MM-YYYY", u"MM-DD-YYYY"};
const char16_t* const kTimeFormatTexts[2] = {u"24 Hours", u"12 Hours(AM/PM)"};
const char16_t* const kMonthTexts[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
const char16_t* const kWeekTexts[5] = {u"1st", u"2nd", u"3rd", u"4th", u"last"};
const char16_t* const kWdayTexts[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
const char16_t* const kHourTexts[24] = {u"00", u"01", u"02", u"03", u"04", u"05", u"06", u"07",
                                        u"08", u"09", u"10", u"11", u"12", u"13", u"14", u"15",
                                        u"16", u"17", u"18", u"19", u"20", u"21", u"22", u"23"};
const char16_t* const kBackupLines[1] = {u"Stop backup and retry."};
const lang_list_row kLabels = lang_same_list(kLabelTexts);
const lang_list_row kDateFormats = lang_same_list(kDateFormatTexts);
const lang_list_row kTimeFormats = lang_same_list(kTimeFormatTexts);
const lang_list_row kBackupRunning = lang_same_list(kBackupLines);
const lang_list_row kMonths = lang_same_list(kMonthTexts);
const lang_list_row kWeeks = lang_same_list(kWeekTexts);
const lang_list_row kWdays = lang_same_list(kWdayTexts);
const lang_list_row kHours = lang_same_list(kHourTexts);

// A DST rule's four fields, 8 bytes apart (start and end interleaved).
struct dst_field_def {
  const lang_list_row* texts;
  int count;
};
// Each count bounds the values dst_text will show and gives the spin box its maximum (count - 1)
// in dst_part: the hour part runs 0-23.
const dst_field_def kDstFields[DST_FIELDS] = {{&kMonths, 12}, {&kWeeks, 5}, {&kWdays, 7}, {&kHours, 24}};
// Parts are 8 bytes apart, so part f is word f * 2 from the rule's month word: week at word 2,
// weekday 4, hour 6.
constexpr int kDstPartBytes = 8;

// The screen edits this copy; the single slice below maps it onto the configuration.
date_time_conf s_work;  // the first 14 words of m_system
// One slice: all of s_work, from its offset 0, onto m_system.m_date_time of the configuration
// record.
const setup_slice kSlices[] = {{0, sizeof s_work, offsetof(sysconf_record, m_system.m_date_time)}};

constexpr setup_field dst_rule(uint16_t offset, size_t size) {
  return setup_parts_field(offset, size, DST_FIELDS, kDstPartBytes, 0, 0, 2, nullptr, SETUP_PARTS_REDRAW);
}
// Order follows the field numbers: rows 0 and 1 store nothing (clock_row_key edits them), 2-4 are
// lists, 5 the DST switch (redrawing row 5 so start and end change look), then F_DST_START and
// F_DST_END as part fields.
const setup_field kFields[] = {
    setup_edit_kind(setup_shown_field(0, 0, nullptr), setup_edit::own),
    setup_edit_kind(setup_shown_field(0, 0, nullptr), setup_edit::own),
    setup_list_field(SETUP_AT(date_time_conf, date_format), &kDateFormats, 3),
    setup_list_field(SETUP_AT(date_time_conf, time_format), &kTimeFormats, 2),
    setup_list_field(SETUP_AT(date_time_conf, lang), &lang_names, LANG_SLOTS),
    setup_redraws(setup_list_field(SETUP_AT(date_time_conf, dst_enable), &setup_off_on_texts, SETUP_OFF_ON_COUNT),
                  ROW_DST, ROW_DST),
    dst_rule(SETUP_AT(date_time_conf, dst_start_month)),
    dst_rule(SETUP_AT(date_time_conf, dst_end_month)),
};
const setup_cell kRowCells[] = {setup_label(DT_LABEL_WIDTH, &kLabels), setup_value(-DT_VALUE_LESS, ROW_DATE)};
// The DST row's four cells; the start and end widths of 0 are filled in by dst_widths.
const setup_cell kDstCells[] = {setup_label(kDstLabelWidth, &kLabels), setup_value(kDstOnOffWidth, F_DST),
                                setup_value(0, F_DST_START), setup_value(0, F_DST_END)};
const setup_row kRowTemplates[] = {setup_plain(kRowCells, ROW_DST), setup_plain(kDstCells)};

// ---- the clock ----
dt_rows s_rows;
// Guards s_rows.shown and the last drawn texts against the OSD thread's
// refresh, and the clock flag with them.
std::mutex s_lock;
// The date and time texts the refresh last drew, handed to draw_edit_text with the new ones;
// date_init fills them with spaces.
char s_last_date[DT_TEXT];
char s_last_time[DT_TEXT];
bool s_clock_run = false;
// Atomic because date_action writes it on the main thread without s_lock while the OSD thread's
// refresh reads it; the date value cell is 0 * 8 + 1 = 1, the time value cell 1 * 8 + 1 = 9.
std::atomic<int> s_focus{0};  // the focused cell as the refresh reads it: row * 8 + column
bool s_open = false;          // between initfunc and exitfunc
bool s_changed = false;       // a date or time edit ended with ENTER
// Replaced through date_menu_set_reboot_popup; apply_time_change opens whatever it returns.
menu_getter s_reboot_popup = get_reboot_popup_menu;

// Sets both this screen's flag (read by the refresh under s_lock) and the shared flag that decides
// whether the OSD thread calls the refresh at all.
void set_clock(bool run) {
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_clock_run = run;
  }
  set_date_menu_clock_run(run ? 1 : 0);
}

// The rows' formats follow the working copy.
void take_formats() {
  // Locked because the OSD thread's refresh reads the formats to build its texts.
  std::lock_guard<std::mutex> g(s_lock);
  s_rows.date_format = s_work.date_format;
  s_rows.time_format = s_work.time_format;
}

// ---- the DST rules ----

// "Mar-2nd-Sun  02"; the end cell's text begins with "~".  `lead` gets
// each field's x offset.
const char16_t* dst_text(int field, int lead[DST_FIELDS]) {
  // One static buffer: each call overwrites the text the previous call returned.
  static char16_t text[48];
  static const char16_t* const kSeparators[DST_FIELDS] = {u"", u"-", u"-", u"  "};
  const int32_t* word = field == F_DST_START ? &s_work.dst_start_month : &s_work.dst_end_month;
  text[0] = 0;
  // Only the end rule gets the leading "~", so its part offsets are one character wider than the
  // start's.
  if (field == F_DST_END) wstr_cat(text, sizeof text / sizeof text[0], u"~");
  for (int f = 0; f < DST_FIELDS; ++f) {
    wstr_cat(text, sizeof text / sizeof text[0], kSeparators[f]);
    // Measured before the part's value is appended, so lead[f] is the width of the text before
    // part f: for "Mar-2nd-Sun  02", lead[1] is the width of "Mar-".
    if (lead != nullptr) wtext_size(text, kFont, &lead[f], nullptr);
    const int32_t v = word[f * kDstPartBytes / 4];
    // A value outside its list adds nothing, leaving only the separators for that part.
    if (v >= 0 && v < kDstFields[f].count)
      wstr_cat(text, sizeof text / sizeof text[0], lang_list(*kDstFields[f].texts)[v]);
  }
  return text;
}

const char16_t* dst_cell_text(const setup_screen*, int field, int) {
  // Other fields get nullptr.
  return field == F_DST_START || field == F_DST_END ? dst_text(field, nullptr) : nullptr;
}

// Points the part field at its list and maximum, then returns the part's x offset within the cell
// text: part 3 (hour) gets max 23 and the width of the text before the hour.
int dst_part(const setup_screen*, int field, int part, setup_field* f) {
  int lead[DST_FIELDS] = {};
  dst_text(field, lead);
  f->texts = kDstFields[part].texts;
  f->max = kDstFields[part].count - 1;
  return lead[part];
}

// Start and end are pale, and passed over, while summer time is off.
int dst_look(const setup_screen*, int row, int column) {
  // The DST switch field redraws row 5 when it changes, so this look follows it at once.
  return row == ROW_DST && column >= DST_START && s_work.dst_enable == 0 ? SETUP_LOOK_INACTIVE : SETUP_LOOK_NORMAL;
}

void dst_widths(setup_screen* s) {
  // The four DST cells take the width of a plain row's label and value: what is left after the
  // 106-pixel label and 82-pixel switch is split between start and end, the odd pixel to the end
  // (301 gives 150 and 151).
  const int rest = DT_LABEL_WIDTH + setup_table_width() - DT_VALUE_LESS - kDstLabelWidth - kDstOnOffWidth;
  s->widths[DST_START] = int16_t(rest / 2);
  s->widths[DST_END] = int16_t(rest - rest / 2);
}

// The language list opens at row 2 instead of 4; every other list opens at its own row.
int list_row(const setup_screen*, int row, int, int) { return row == ROW_LANGUAGE ? row - kLanguageRowsUp : row; }

// Only the format fields matter: their new values reach s_rows before the date or time row is
// redrawn; a date format change also redraws the DST row.
void formats_changed(setup_screen* s, int field, int) {
  if (field != ROW_DATE_FORMAT && field != ROW_TIME_FORMAT) return;
  take_formats();
  setup_draw_row(s, field == ROW_DATE_FORMAT ? ROW_DATE : ROW_TIME, CELL_DRAW_ALL);
  if (field == ROW_DATE_FORMAT) setup_draw_row(s, ROW_DST, CELL_DRAW_ALL);
}

// ---- the date and time rows ----

bool draw_clock_cell(setup_screen* s, int row, int column, int flags, int focused) {
  // false for every cell except the value cells of rows 0 and 1, which are drawn here from the
  // clock.
  if (row > ROW_TIME || column != 1) return false;
  std::lock_guard<std::mutex> g(s_lock);
  // Under s_lock because the OSD thread rewrites s_rows.shown.
  dt_rows_draw_value(&s_rows, row == ROW_DATE ? DT_ROW_DATE : DT_ROW_TIME, setup_cell_x(s, row, 1), s->table.y, row,
                     &s->cells[row][1], flags, focused);
  return true;
}

int clock_row_key(setup_screen* s, dvr_message* msg) {
  const int row = s->table.cur_row;
  // Keys on the button row or on rows 2-5 are left to the setup kit.
  if (setup_on_buttons(s) || row > ROW_TIME) return 0;
  if (dt_rows_editing(&s_rows)) {
    dt_key k;
    {
      std::lock_guard<std::mutex> g(s_lock);
      k = dt_rows_key(&s_rows, msg);
    }
    // Only an edit ended with ENTER marks the change; one ended with MENU still puts the edited
    // values in `shown` but leaves s_changed as it was.
    if (k == dt_key::ended_enter) s_changed = true;
    if (k == dt_key::ended_enter || k == dt_key::ended_menu) setup_draw_cell(s, row, 1, CELL_DRAW_ALL, 1);
    return 1;  // every message belongs to the edit
  }
  // Outside an edit only ENTER starts one; other keys fall through to the kit.
  if (msg->id != msg_key_enter) return 0;
  // The edit owns the shown values from now on: the clock stops for good.
  set_clock(false);
  setup_draw_cell(s, row, 1, CELL_DRAW_ALL, 1);
  std::lock_guard<std::mutex> g(s_lock);
  // The box opens over the value text, at the cell's x plus its margin; the clock time is used
  // only by the first time edit since date_init.
  dt_rows_begin(&s_rows, row == ROW_DATE ? DT_ROW_DATE : DT_ROW_TIME, setup_cell_x(s, row, 1) + SETUP_CELL_MARGIN,
                setup_row_top(s, row), plat_time());
  return 1;
}

// ---- OK ----

void date_ok(setup_screen* s) {
  // No date or time edit confirmed: the other settings are committed and the screen left without a
  // restart.
  if (!s_changed) {
    setup_commit(s);
    menu_back();
    return;
  }
  // A running backup refuses the time change: the OK button is redrawn, the focus moved back to
  // the date value cell, and the warning's tag brings the date row's redraw in popup_done.
  if (getstat_backup_run() != 0) {
    setup_draw_place(s, kOkPlace, 0);
    s->table.cur_row = ROW_DATE;
    s->table.cur_col = 1;
    setup_popup(s, lang_list(kBackupRunning), 1, POPUP_WARNING, ASK_BACKUP);
    return;
  }
  // A two-line question; answer 0 applies the time change.
  setup_popup(s, lang_list(dt_restart_question), 2, POPUP_QUESTION, ASK_RESTART);
}

// The confirmed time change: the reboot popup sets the clock and restarts.
void apply_time_change(setup_screen* s) {
  time_t t;
  {
    std::lock_guard<std::mutex> g(s_lock);
    // Read under s_lock so the refresh cannot rewrite `shown` mid-read; after the first edit the
    // clock is stopped, so this is the operator's date and time.
    t = dt_rows_shown_time(&s_rows);
  }
  // The target clock is left in the status block; the reboot popup sets it and restarts.
  getstat_ptr()->time_change_target = static_cast<int32_t>(t);
  (void)setup_write_back(s);
  setstat_enum_menu_reboot(REBOOT_TIME_CHANGE);
  menu_change(s_reboot_popup());
}

void popup_done(setup_screen* s, int tag, int answer, const dvr_message* msg) {
  // The backup warning only needs the date row redrawn; on the question, MENU returns the focus to
  // OK, answer 0 applies the change, and any other answer leaves the screen through menu_back.
  if (tag == ASK_BACKUP)
    setup_draw_row(s, ROW_DATE, CELL_DRAW_ALL);
  else if (msg->id == msg_key_menu)
    setup_focus_buttons(s, kOkPlace);
  else if (answer == 0)
    apply_time_change(s);
  else
    menu_back();
}

// ---- callbacks ----

void date_init(setup_screen*) {
  {
    std::lock_guard<std::mutex> g(s_lock);
    // A fresh visit starts from the current clock, with no edit and no time edit begun.
    dt_rows_reset(&s_rows, plat_time());
    std::memset(s_last_date, ' ', DT_TEXT - 1);
    std::memset(s_last_time, ' ', DT_TEXT - 1);
    s_last_date[DT_TEXT - 1] = s_last_time[DT_TEXT - 1] = 0;
    s_open = true;
  }
  take_formats();
  s_changed = false;
  // The refresh treats the date value cell as focused until the first message updates this.
  s_focus = ROW_DATE * 8 + 1;
  set_clock(true);
}

void date_enter(setup_screen*) {
  // Copies this screen's flag to the shared one, so a clock stopped by an edit stays stopped.
  bool run = false;
  {
    std::lock_guard<std::mutex> g(s_lock);
    run = s_clock_run;
  }
  set_date_menu_clock_run(run ? 1 : 0);
}

void date_exit(setup_screen*) {
  // Stops the clock, drops an open box without taking its value, and marks the screen closed so a
  // late refresh draws nothing.
  set_clock(false);
  std::lock_guard<std::mutex> g(s_lock);
  dt_rows_abort(&s_rows);
  s_open = false;
}

button_rec s_buttons[2];
const setup_def kDef = make_setup(&s_work, get_date_menu)
                           .slices(kSlices)
                           .announce(CONF_MENU_SYSTEM, CONF_SYSTEM_DATE_TIME)
                           .title(1)
                           .flags(SETUP_NO_WRAP)
                           .fields(kFields)
                           .rows(kRowTemplates)
                           .buttons(s_buttons, 2)
                           .init(date_init)
                           .enter(date_enter)
                           .exit(date_exit)
                           .key(clock_row_key)
                           .look(dst_look)
                           .text(dst_cell_text)
                           .changed(formats_changed)
                           .ok(date_ok)
                           .popup_done(popup_done)
                           .list_row(list_row)
                           .layout(dst_widths)
                           .draw_cell(draw_clock_cell)
                           .part(dst_part);
setup_screen s_setup{&kDef};

int date_action(dvr_message* msg) {
  const int used = setup_action(&s_setup, msg);
  // After every message the focused cell is published for the refresh, which draws a focused value
  // cell with its focus look.
  s_focus = s_setup.table.cur_row * 8 + s_setup.table.cur_col;
  return used;
}

void date_draw() {
  {
    std::lock_guard<std::mutex> g(s_lock);
    // A running clock is re-read before drawing, so the cells show the present time.
    if (s_clock_run) dt_rows_set_shown(&s_rows, plat_time());
  }
  // The lock is released around setup_draw because draw_clock_cell takes s_lock itself and
  // std::mutex does not allow a second lock on the same thread.
  setup_draw(&s_setup);
  std::lock_guard<std::mutex> g(s_lock);
  // After drawing, `edited` follows `shown` again.
  dt_rows_sync(&s_rows);
}

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_SYSTEM)
                         .tables(s_setup.tables)
                         .buttons(s_buttons, 2)
                         .initfunc([] { setup_init(&s_setup); })
                         .enterfunc([] { setup_enter(&s_setup); })
                         .exitfunc([] { setup_exit(&s_setup); })
                         .action(date_action)
                         .draw(date_draw);

}  // namespace

menu_desc* get_date_menu() { return &s_screen; }

void refresh_date_menu_clock() {
  std::lock_guard<std::mutex> g(s_lock);
  // Runs on the OSD thread and holds s_lock throughout; a closed screen or stopped clock draws
  // nothing.
  if (!s_open || !s_clock_run) return;
  dt_rows_set_shown(&s_rows, plat_time());
  char date[DT_TEXT], time[DT_TEXT];
  dt_date_text(s_rows.shown, s_rows.date_format, date);
  dt_time_text(s_rows.shown, s_rows.time_format, time);
  const int x = setup_cell_x(&s_setup, ROW_DATE, 1);
  const int focus = s_focus;
  draw_edit_text(x, setup_row_top(&s_setup, ROW_DATE), s_last_date, date, focus == ROW_DATE * 8 + 1, 1);
  draw_edit_text(x, setup_row_top(&s_setup, ROW_TIME), s_last_time, time, focus == ROW_TIME * 8 + 1, 1);
  // Kept as the previous texts for the next call.
  std::memcpy(s_last_date, date, DT_TEXT);
  std::memcpy(s_last_time, time, DT_TEXT);
}

date_menu_view date_menu_state() {
  date_menu_view v{};
  v.row = s_setup.table.cur_row;
  v.column = s_setup.table.cur_col;
  {
    std::lock_guard<std::mutex> g(s_lock);
    v.clock_run = s_clock_run;
  }
  v.changed = s_changed;
  v.dropdown_open = s_setup.dropdown != nullptr;
  v.dropdown_y = s_setup.dropdown != nullptr ? s_setup.dropdown->y : 0;
  v.dst_editing = s_setup.box != nullptr;
  v.dst_field = s_setup.edit_part;
  // -1 when no DST part box is open.
  v.dst_box_value = s_setup.box != nullptr ? trimbox_value(s_setup.box) : -1;
  v.popup_open = s_setup.popup != nullptr;
  return v;
}

const date_time_conf& date_menu_work() { return s_work; }
const dt_rows& date_menu_rows() { return s_rows; }
void date_menu_set_reboot_popup(menu_getter getter) {
  // A null getter restores the default reboot popup.
  s_reboot_popup = getter != nullptr ? getter : get_reboot_popup_menu;
}
