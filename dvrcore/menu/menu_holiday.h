// The Holiday Setup screen: one month of the current year as a calendar;
// ENTER on a day opens a popup to mark it as a fixed date (month and day),
// as a weekday rule (month, week of the month, weekday), or both.  The
// recording schedule uses its Holiday row on the marked days.  OK writes
// both holiday tables back and has the recorder re-read the schedule.
//
// Opened only from the Record Schedule screen's "Holiday" button.
// Threads: the main thread only (screen callbacks).
#pragma once

#include "menu_control.h"

// Focus rows of the screen.
constexpr int HOLIDAY_ROW_MONTH = 0;     // column 0 the left arrow, 1 the right arrow
constexpr int HOLIDAY_ROW_WEEKDAYS = 1;  // never focused
constexpr int HOLIDAY_ROW_WEEK0 = 2;     // calendar weeks on rows 2-7, columns 0-6 (Sunday first)
constexpr int HOLIDAY_ROW_BUTTONS = 8;   // 0 "OK", 1 "Cancel"

menu_desc* get_holiday_menu();
