// "Event Record Duration": the pre-event and post-event spans of the 16
// cameras (Record Mode, sub-item 2).  OK writes `pre` and `post` of every
// camera without comparing and announces {81, 3, 0} (the recorder takes
// the spans at once); Cancel and MENU leave without writing.
#pragma once

#include "menu_control.h"

menu_desc* get_event_duration_menu();
