// The Date/Time search: channels and a typed date and time inside their
// recorded span; playback from there.
//
// Also the date/time field both search screens with a typed start time use
// (this one and the backup-data search): six spin boxes, one per part, in
// the order of the configured date format (0 year, month, day; 1 day,
// month, year; 2 month, day, year; then hour, minute, second), opened one at
// a time over the field's text.
#pragma once

struct menu_desc;
struct trimbox_rec;

menu_desc* get_search_datetime_menu();

// Parts of a date and time as the spin boxes edit them.
constexpr int DT_YEAR = 0;
constexpr int DT_MONTH = 1;
constexpr int DT_DAY = 2;
constexpr int DT_HOUR = 3;
constexpr int DT_MINUTE = 4;
constexpr int DT_SECOND = 5;
constexpr int DT_PARTS = 6;

// The part edited by field position 0-5 in `date_format`'s order (a format
// outside 0-2 counts as 0).
int date_field_part(int date_format, int field);
// Font-1 width of the characters of `text` before field `field` (k = 0, 5, 8
// for year, month, day in format 0; 6, 3, 0 in format 1; 6, 0, 3 in format 2;
// 12, 15, 18 for hour, minute, second).  `text` null: the format's template
// "0000-00-00  00:00:00" or "00-00-0000  00:00:00".
int date_field_lead_width(int date_format, int field, const char* text);
// Opens the spin box of field `field` at (x, y) on its part's value: year
// 2000-2037 with 4 digits, month 1-12, day 1 to the days of the month,
// hour 0-23, minute and second 0-59 with 2 digits, step 1.
trimbox_rec* open_date_trimbox(int x, int y, int date_format, int field, const int parts[DT_PARTS]);
// Closes the box, stores its value in its part and keeps the day inside the
// month (day 31 of a 30-day month becomes 30).
void exit_date_trimbox(trimbox_rec* box, int date_format, int field, int parts[DT_PARTS]);
