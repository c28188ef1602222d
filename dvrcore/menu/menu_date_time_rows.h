// The date and time rows of the clock screens (the Date/Time/Language
// setup screen and the battery-failure screen): the texts of a date and a
// time in the configured formats, the value cell that shows them, and the
// edit of one row field by field in spin boxes.
//
// A screen keeps one dt_rows record:
//   - `shown` is the date and time its rows display (the running clock, or
//     the values the operator set); `edited` is what the spin boxes change;
//   - dt_rows_draw_value draws a row's value cell from `shown`;
//   - ENTER on the date or time row (not editing): dt_rows_begin opens the
//     first field's box (a time edit re-reads hour, minute and second from
//     the clock the first time after dt_rows_reset);
//   - while dt_rows_editing, every key goes to dt_rows_key: UP/DOWN step the
//     box (with wrap-around), LEFT/RIGHT take the value and open the
//     neighbouring field (not used at the first or last field), ENTER and
//     MENU take the value and end the edit, the row's part of `shown`
//     becoming the edited one; the screen then redraws the row and does its
//     own work (a changed flag, ...);
//   - the screen's draw sets `edited` equal to `shown` (dt_rows_sync).
//
// Date fields follow the date format (0 year, month, day; 1 day, month,
// year; 2 month, day, year): year 2000-2037 (4 digits), month 1-12, day 1 to
// the days of the edited month (2 digits); a day past the month's end is
// brought back to its last day whenever a field's value is taken.  Time
// fields: hour, minute, second and, in 12-hour format, AM/PM (position 3).
// In 12-hour format the hour box shows 1-12 (12 for hours 0 and 12) and a
// taken hour keeps the edited time's half of the day; choosing "PM" adds 12
// to a morning hour, "AM" takes 12 from an afternoon one.
//
// Each box stands over its field: x = the value text's x + the width of
// the template ("0000-00-00", "00-00-0000" or "00:00:00 AM") before it.
//
// Times are the board's calendar time, broken down without a zone shift
// (as the live clock line shows it).
//
// Threads: the main thread.  A screen whose clock is redrawn by another
// thread guards `shown` and its texts itself.
#pragma once

#include <cstddef>
#include <ctime>

#include "main_msg.h"
#include "menu_setup_date.h"
#include "mid_osg_text.h"

struct cell_rec;
struct trimbox_rec;

// The two rows.
constexpr int DT_ROW_DATE = 0;
constexpr int DT_ROW_TIME = 1;
// Their cells on both screens: the label, and the value as wide as the
// table less DT_VALUE_LESS.
constexpr int DT_LABEL_WIDTH = 188;
constexpr int DT_VALUE_LESS = 189;
// The question before a new clock time restarts the recorder (2 lines).
extern const lang_list_row dt_restart_question;

// Time field positions (the date's follow the date format).
constexpr int DT_FIELD_HOUR = 0;
constexpr int DT_FIELD_MINUTE = 1;
constexpr int DT_FIELD_SECOND = 2;
constexpr int DT_FIELD_HALF = 3;  // AM/PM, 12-hour format only

// Room for a date or time text with its ending 0.
constexpr size_t DT_TEXT = 16;

struct dt_rows {
  int shown[DT_PARTS];   // DT_YEAR .. DT_SECOND (menu_setup_date.h)
  int edited[DT_PARTS];  // what the spin boxes change
  int date_format;       // 0-2, set by the screen from its working copy
  int time_format;       // 0 24-hour, 1 12-hour
  bool editing;
  int row;         // DT_ROW_DATE or DT_ROW_TIME while editing
  int field;       // field position in that row
  int time_edits;  // time edits begun since dt_rows_reset
  int text_x;      // x of the edited row's value text
  int row_y;       // top of the edited row
  trimbox_rec* box;
};

// What dt_rows_key did with a key.
enum class dt_key { unused, used, ended_enter, ended_menu };

// `shown` and `edited` = t, no edit, no time edit begun yet.
void dt_rows_reset(dt_rows* r, time_t t);
// `shown` = t (the running clock); `edited` unchanged.
void dt_rows_set_shown(dt_rows* r, time_t t);
// `edited` = `shown`.
void dt_rows_sync(dt_rows* r);
// `shown` as a time (the calendar fields taken as they stand).
time_t dt_rows_shown_time(const dt_rows* r);

// The texts: "%4d-%02d-%02d" (year, month, day) in format 0, "%02d-%02d-%4d"
// with day, month, year in 1 and month, day, year in 2; "%02d:%02d:%02d" in
// 24-hour format, "%02d:%02d:%02d %s" with the 12-hour hour and "AM"/"PM" in
// 12-hour format.  `out` has DT_TEXT bytes.
void dt_date_text(const int parts[DT_PARTS], int date_format, char* out);
void dt_time_text(const int parts[DT_PARTS], int time_format, char* out);
// The hour a 12-hour clock shows: 12 for 0 and 12, hour - 12 for 13-23.
int dt_hour12(int hour);

// Draws row `which`'s value cell (x, table y, table row as menu_draw_cell
// takes them) with the text of `shown`.
void dt_rows_draw_value(const dt_rows* r, int which, int x, int y, int row, const cell_rec* cell, int flags,
                        int focused);

// Starts the edit of row `which` on its first field: the box at text_x +
// the template's lead, on the row whose top is row_y.  `now` is the clock,
// read by the first time edit.
void dt_rows_begin(dt_rows* r, int which, int text_x, int row_y, time_t now);
bool dt_rows_editing(const dt_rows* r);
// A key while editing (dt_key::unused when not editing).
dt_key dt_rows_key(dt_rows* r, const dvr_message* msg);
// Closes an open box without taking its value (a screen that goes away).
void dt_rows_abort(dt_rows* r);
// x of the box of field `field` of row `which`, for text at text_x.
int dt_rows_box_x(const dt_rows* r, int which, int field, int text_x);
