// The clock screens' date and time rows (menu_date_time_rows.h).
#include "menu_date_time_rows.h"

#include <cstdio>
#include <cstring>

#include "menu_page.h"
#include "menu_setup.h"
#include "menu_widget.h"
#include "mid_osg_text.h"
#include "mid_util_string.h"

namespace {

constexpr int kFont = 1;
// Hours in a half day; also the boundary between AM and PM.
constexpr int kHoursHalf = 12;
constexpr int kDateFields = 3;
constexpr int kTimeFields24 = 3;
constexpr int kTimeFields12 = 4;
// The box of time field n sits after the first 3 * n characters of kTimeTemplate: the second's box
// after "00:00:".
constexpr int kTimeLeadPerField = 3;  // "00:" before each next field
const char* const kTimeTemplate = "00:00:00 AM";
const char16_t* const kHalfTexts[2] = {u"AM", u"PM"};
const char16_t* const kRestartLines[2] = {u"System must restart.", u"Sure to update date/time?"};

}  // namespace

// The restart question, shared by both clock screens.
const lang_list_row dt_restart_question = lang_same_list(kRestartLines);

namespace {

// An out-of-range format falls back to 0: -1 or 3 both give format 0.
int fmt_of(int f, int count) { return f < 0 || f >= count ? 0 : f; }

// Only time format 1 is 12-hour; any other value counts as 24-hour.
bool twelve(const dt_rows* r) { return r->time_format == 1; }

// The date has 3 fields; the time 3, or 4 with AM/PM in 12-hour format.
int field_count(const dt_rows* r, int which) {
  if (which == DT_ROW_DATE) return kDateFields;
  return twelve(r) ? kTimeFields12 : kTimeFields24;
}

void open_box(dt_rows* r) {
  const int x = dt_rows_box_x(r, r->row, r->field, r->text_x);
  if (r->row == DT_ROW_DATE) {
    r->box = open_date_trimbox(x, r->row_y, r->date_format, r->field, r->edited);
    return;
  }
  const int hour = r->edited[DT_HOUR];
  switch (r->field) {
    case DT_FIELD_HOUR:
      // In 12-hour format the box runs 1-12 and starts at the shown hour: 15 opens at 3, 0 at 12.
      r->box = twelve(r) ? trimbox_open(x, r->row_y, 1, kHoursHalf, dt_hour12(hour), 1, 2, nullptr)
                         : trimbox_open(x, r->row_y, 0, 23, hour, 1, 2, nullptr);
      break;
    case DT_FIELD_MINUTE:
      r->box = trimbox_open(x, r->row_y, 0, 59, r->edited[DT_MINUTE], 1, 2, nullptr);
      break;
    case DT_FIELD_SECOND:
      r->box = trimbox_open(x, r->row_y, 0, 59, r->edited[DT_SECOND], 1, 2, nullptr);
      break;
    default:
      // The AM/PM field: a 0-1 box named by kHalfTexts, starting at 1 for hours 12-23.
      r->box = trimbox_open(x, r->row_y, 0, 1, hour >= kHoursHalf ? 1 : 0, 1, 2, kHalfTexts);
      break;
  }
}

// The 12-hour value v taken into a 24-hour hour of the edited half day.
int hour_from12(int v, bool pm) {
  // 12 means noon or midnight: 12 in the PM half gives 12, in the AM half 0; otherwise PM adds 12
  // (3 becomes 15).
  if (v == kHoursHalf) return pm ? kHoursHalf : 0;
  return pm ? v + kHoursHalf : v;
}

// Closes the box and stores its value in the edited field.
void take_box(dt_rows* r) {
  if (r->box == nullptr) return;
  if (r->row == DT_ROW_DATE) {
    exit_date_trimbox(r->box, r->date_format, r->field, r->edited);
    r->box = nullptr;
    return;
  }
  const int v = trimbox_close(r->box);
  r->box = nullptr;
  int& hour = r->edited[DT_HOUR];
  switch (r->field) {
    case DT_FIELD_HOUR:
      // The half of the day comes from the hour before the box's value is stored: with hour 15 and
      // box value 4 the result is 16.
      hour = twelve(r) ? hour_from12(v, hour >= kHoursHalf) : v;
      break;
    case DT_FIELD_MINUTE:
      r->edited[DT_MINUTE] = v;
      break;
    case DT_FIELD_SECOND:
      r->edited[DT_SECOND] = v;
      break;
    default:
      // Only a change of half moves the hour: PM on 9 gives 21, AM on 21 gives 9; the same half
      // leaves it alone.
      if (v == 1 && hour < kHoursHalf) hour += kHoursHalf;
      if (v == 0 && hour >= kHoursHalf) hour -= kHoursHalf;
      break;
  }
}

// The edit ends: the row's part of `shown` becomes the edited one.
void end_edit(dt_rows* r) {
  take_box(r);
  const int first = r->row == DT_ROW_DATE ? DT_YEAR : DT_HOUR;
  // Copies the row's three parts, from DT_YEAR for the date or DT_HOUR for the time; the other
  // row's parts of `shown` stay as they were.
  for (int i = first; i < first + 3; ++i) r->shown[i] = r->edited[i];
  r->editing = false;
}

}  // namespace

void dt_rows_reset(dt_rows* r, time_t t) {
  // An open box is closed without taking its value before `shown` and `edited` are reloaded.
  dt_rows_abort(r);
  date_parts_from(t, r->shown);
  dt_rows_sync(r);
  // With time_edits back at 0, the next time edit re-reads hour, minute and second from the clock.
  r->time_edits = 0;
  r->field = 0;
  r->row = DT_ROW_DATE;
}

void dt_rows_set_shown(dt_rows* r, time_t t) { date_parts_from(t, r->shown); }

void dt_rows_sync(dt_rows* r) { std::memcpy(r->edited, r->shown, sizeof r->edited); }

time_t dt_rows_shown_time(const dt_rows* r) { return date_parts_time(r->shown); }

void dt_date_text(const int p[DT_PARTS], int date_format, char* out) {
  switch (fmt_of(date_format, 3)) {
    case 1:
      // The % keeps each number within its width, so the 10-character text and its ending 0 always
      // fit DT_TEXT.
      std::snprintf(out, DT_TEXT, "%02d-%02d-%4d", p[DT_DAY] % 100, p[DT_MONTH] % 100, p[DT_YEAR] % 10000);
      break;
    case 2:
      std::snprintf(out, DT_TEXT, "%02d-%02d-%4d", p[DT_MONTH] % 100, p[DT_DAY] % 100, p[DT_YEAR] % 10000);
      break;
    default:
      std::snprintf(out, DT_TEXT, "%4d-%02d-%02d", p[DT_YEAR] % 10000, p[DT_MONTH] % 100, p[DT_DAY] % 100);
      break;
  }
}

void dt_time_text(const int p[DT_PARTS], int time_format, char* out) {
  // The modulos keep hour 0-23 and minute and second 0-59; the 12-hour text is 11 characters.
  const int h = p[DT_HOUR] % 24, m = p[DT_MINUTE] % 60, s = p[DT_SECOND] % 60;
  if (fmt_of(time_format, 2) == 1)
    std::snprintf(out, DT_TEXT, "%02d:%02d:%02d %s", dt_hour12(h), m, s, h >= kHoursHalf ? "PM" : "AM");
  else
    std::snprintf(out, DT_TEXT, "%02d:%02d:%02d", h, m, s);
}

int dt_hour12(int hour) {
  // 0 and 12 both show as 12; 13-23 drop by 12, so 13 shows 1.
  if (hour == 0 || hour == kHoursHalf) return kHoursHalf;
  return hour > kHoursHalf ? hour - kHoursHalf : hour;
}

void dt_rows_draw_value(const dt_rows* r, int which, int x, int y, int row, const cell_rec* cell, int flags,
                        int focused) {
  char text[DT_TEXT];
  if (which == DT_ROW_DATE)
    dt_date_text(r->shown, r->date_format, text);
  else
    dt_time_text(r->shown, r->time_format, text);
  char16_t wide[DT_TEXT];
  // menu_draw_cell takes wide text, so the narrow text is widened first.
  wstr_from_str(wide, DT_TEXT, text);
  menu_draw_cell(x, y, row, cell, wide, -1, flags, focused);
}

int dt_rows_box_x(const dt_rows* r, int which, int field, int text_x) {
  if (which == DT_ROW_DATE) return text_x + date_field_lead_width(r->date_format, field, nullptr);
  char lead[DT_TEXT] = {};
  // The field is clamped to 0-3: field 3 (AM/PM) sits after "00:00:00 ", field 0 at text_x itself.
  const int n = field < 0 ? 0 : field > DT_FIELD_HALF ? DT_FIELD_HALF : field;
  std::snprintf(lead, sizeof lead, "%.*s", kTimeLeadPerField * n, kTimeTemplate);
  int w = 0;
  text_size(lead, kFont, &w, nullptr);
  return text_x + w;
}

void dt_rows_begin(dt_rows* r, int which, int text_x, int row_y, time_t now) {
  dt_rows_abort(r);
  // Any `which` other than DT_ROW_TIME edits the date row.
  r->row = which == DT_ROW_TIME ? DT_ROW_TIME : DT_ROW_DATE;
  // The post-increment makes only the first time edit after dt_rows_reset read hour, minute and
  // second from `now`.
  if (r->row == DT_ROW_TIME && r->time_edits++ == 0) {
    int parts[DT_PARTS];
    date_parts_from(now, parts);
    for (int i = DT_HOUR; i <= DT_SECOND; ++i) r->edited[i] = parts[i];
  }
  r->editing = true;
  r->field = 0;
  r->text_x = text_x;
  r->row_y = row_y;
  open_box(r);
}

bool dt_rows_editing(const dt_rows* r) { return r->editing; }

dt_key dt_rows_key(dt_rows* r, const dvr_message* msg) {
  if (!r->editing) return dt_key::unused;
  int next = r->field;
  // setup_spin_rule classifies the key and puts the neighbouring field in `next` for a move.
  switch (setup_spin_rule(msg, r->field, field_count(r, r->row), 0, &next)) {
    case setup_spin_key::step:
      // UP and DOWN go to the open box.
      if (r->box != nullptr) trimbox_key(r->box, msg);
      return dt_key::used;
    case setup_spin_key::move:
      // A move stores the old field's value before the new field's box opens.
      take_box(r);
      r->field = next;
      open_box(r);
      return dt_key::used;
    case setup_spin_key::end_take:
    case setup_spin_key::end_drop:
      end_edit(r);
      // Both ways of ending store the value; ENTER is reported as ended_enter, any other ending
      // key as ended_menu.
      return msg->id == msg_key_enter ? dt_key::ended_enter : dt_key::ended_menu;
    default:
      return dt_key::unused;
  }
}

void dt_rows_abort(dt_rows* r) {
  // The box's value is dropped; `shown` and `edited` are left as they are.
  if (r->box != nullptr) trimbox_close(r->box);
  r->box = nullptr;
  r->editing = false;
}
