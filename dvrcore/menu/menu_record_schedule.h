// The Record Schedule screen: the weekly grid of every camera (Sunday to
// Saturday and the Holiday row, 24 hours each) edited in a working copy of
// the schedule section.  A cell cycles none -> continuous -> event -> both;
// the " All" corner, an hour header or a day label set every cell they
// cover from one reference cell; the "CH" cell copies CH 1 over every
// camera; "Holiday" opens the holiday calendar.  OK writes the grid back and
// has the recorder re-read it at once.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include "menu_control.h"

// Focus rows of the screen.
constexpr int SCHED_ROW_CAM0 = 0;      // "CH" cell (column 0) and cameras 1-8
constexpr int SCHED_ROW_CAM1 = 1;      // "CH" cell and cameras 9-16
constexpr int SCHED_ROW_HOURS = 2;     // " All" corner (column 0) and hours 0-23 (columns 1-24)
constexpr int SCHED_ROW_DAY0 = 3;      // day kinds 0-7 on rows 3-10: label (column 0), hours 0-23
constexpr int SCHED_ROW_BUTTONS = 11;  // 0 "Holiday", 1 "OK", 2 "Cancel"

menu_desc* get_record_schedule_menu();
