// The Date/Time/Language setup screen: the running clock, the date and time
// set through the reboot popup (time change), and the date format, 12- or
// 24-hour time, the screens' language and the summer-time rule, saved on OK.
//
// Rows: 0 Date, 1 Time (menu_date_time_rows.h), 2 Date Format, 3 Time
// Format, 4 Language (dropdowns; the language list opens two rows higher),
// 5 DST (On/Off cell 1, start cell 2, end cell 3; start and end are edited
// field by field: month, week, weekday, hour); row 6 holds OK and Cancel.
//
// While the screen is open its date and time cells tick: the live OSD
// thread calls refresh_date_menu_clock once a second while the screen's
// clock flag is set (set_date_menu_clock_run).  The first date or time edit
// stops the clock for the rest of the visit; ENTER at the end of such an
// edit marks the date and time changed (MENU does not).
//
// OK: without a date/time change, the 14 words are written back and
// announced as {81, 0, 0} when they differ; with one, a running backup is
// refused ("Stop backup and retry."), else the restart is confirmed and the
// reboot popup opened with reason 3 and the shown time as the new clock.
//
// Threads: the screen's callbacks run on the main thread,
// refresh_date_menu_clock on the OSD thread; the shown date and time and
// the texts they share are guarded by the screen's own mutex.
#pragma once

struct menu_desc;

menu_desc* get_date_menu();

// Redraws the date and time cells with the clock (nothing while the screen
// is not open or its clock is stopped).
void refresh_date_menu_clock();
