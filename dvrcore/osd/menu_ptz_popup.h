// The PTZ popup of the live view (Preset, Camera Menu, Exit), opened by PRESET or MENU in the PTZ mode.
#pragma once

struct menu_desc;

menu_desc* get_ptz_popup_menu();
