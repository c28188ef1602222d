// "Record Rate & Video Size": the recording picture size of the recorder
// and the normal and event frame rates of every camera whose video is on
// (Record Mode, sub-item 1).  The rates offered are the codec's frame-rate
// budget for the size and the number of cameras on (get_fps_list); a size
// whose budget is smaller raises the rates below it and says so.  OK writes
// the size and the rates of the enabled cameras without comparing and
// announces {81, 3, 0} (the recorder's encoders follow at once); Cancel and
// MENU leave without writing.
#pragma once

#include "menu_control.h"

menu_desc* get_record_rate_menu();

// The rate texts for record size `size` (1 Half D1, 2 CIF) and the number
// of enabled cameras taken at opening; every rate of the working copy below
// the first offered index is raised to it.  1 when one was raised.
int init_frame_rate_strings(int size);
// The first table row of the rate list opened from `row` with `count`
// choices.
int rate_dropdown_start(int row, int count);
