// The PTZ function bar of the live view (Preset, three camera functions, Exit), opened by VIEW or SEARCH in the PTZ
// mode.
#pragma once

struct menu_desc;

menu_desc* get_ptz_function_menu();
