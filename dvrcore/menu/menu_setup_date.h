// The setup kit's date and time edited part by part: the date/time fields of
// the search screens and the backup screen, and the date row of the clock
// screens (menu_date_time_rows.h).
//
// A time is six parts (year, month, day, hour, minute, second); the date's
// parts are shown in the order of the configured date format (0 year, month,
// day; 1 day, month, year; 2 month, day, year), then hour, minute and
// second.  A field is a part's place in that order (0-5).  Each field is
// edited in its own spin box over the field's digits in the shown text:
// year 2000-2037 with 4 digits, month 1-12, day 1 to the days of the edited
// month, hour 0-23, minute and second 0-59 with 2 digits, step 1.  A taken
// value brings a day past the month's end back to its last day.
//
// Times are broken down and composed with UTC rules (gmtime, timegm): the
// board's calendar time as the screens show it.
//
// Threads: the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "main_msg.h"
#include "menu_setup.h"

struct trimbox_rec;

// Parts of a date and time.
constexpr int DT_YEAR = 0;
constexpr int DT_MONTH = 1;
constexpr int DT_DAY = 2;
constexpr int DT_HOUR = 3;
constexpr int DT_MINUTE = 4;
constexpr int DT_SECOND = 5;
constexpr int DT_PARTS = 6;

constexpr int DT_FIRST_YEAR = 2000;
constexpr int DT_LAST_YEAR = 2037;

// The parts of `t`, and the time of `parts`.
void date_parts_from(time_t t, int parts[DT_PARTS]);
time_t date_parts_time(const int parts[DT_PARTS]);
// The text of `parts`: the date ("%04d-%02d-%02d", or "%02d-%02d-%04d" with
// day, month, year in format 1 and month, day, year in 2), `gap`, the time
// ("%02d:%02d:%02d").
void date_parts_text(const int parts[DT_PARTS], int date_format, const char* gap, char* out, size_t room);

// The part edited by field 0-5 in `date_format`'s order (a format outside
// 0-2 counts as 0).
int date_field_part(int date_format, int field);
// Font-1 width of `text` before the digits of field `field` (its group of
// digits counted from the left).  `text` null: the format's template
// "0000-00-00  00:00:00" or "00-00-0000  00:00:00".
int date_field_lead_width(int date_format, int field, const char* text);
// Opens the spin box of field `field` at (x, y) on its part's value (the
// limits above).
trimbox_rec* open_date_trimbox(int x, int y, int date_format, int field, const int parts[DT_PARTS]);
// Closes the box, stores its value in its part and keeps the day inside the
// month (day 31 of a 30-day month becomes 30).
void exit_date_trimbox(trimbox_rec* box, int date_format, int field, int parts[DT_PARTS]);

// ---- the editor -----------------------------------------------------------------

// One date/time field of a screen.  The screen sets the parts, the format,
// where the text stands and how it reads; the kit opens one box at a time.
struct setup_date_box {
  int parts[DT_PARTS];
  int format;        // the field order: the date format (0-2)
  int x, y;          // the shown text's left end; the boxes' line
  const char* gap;   // between the date and the time of the shown text
  bool over_value;   // boxes placed over the value's own digits (else over zeros)
  int field;         // the open box's field
  int box_x;         // where it stands
  trimbox_rec* box;  // null: no box open
};

// Opens field `field`'s box (a box open is closed first without its value).
void setup_date_open(setup_date_box* b, int field);
// A key while a box is open, by the rules of every spin box
// (setup_spin_rule over the six fields, `flags` as a field's): UP/DOWN step;
// LEFT/RIGHT take the value and open the neighbouring field (at either end:
// with SETUP_ENDS_STORE the same field again, else not used); ENTER, and MENU
// unless SETUP_MENU_DROPS, take the value and close the box.  Returns what
// the key did (none: not used).
setup_spin_key setup_date_key(setup_date_box* b, const dvr_message* msg, uint16_t flags);
// Closes an open box, its value taken or not.
void setup_date_close(setup_date_box* b, bool take);
