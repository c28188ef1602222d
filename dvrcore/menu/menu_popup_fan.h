// The fan failure popup of the live view.
#pragma once

struct menu_desc;

menu_desc* get_fan_popup_menu();
