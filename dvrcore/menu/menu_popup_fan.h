// The fan popup: tells the operator that the cooling fan failed.  The
// controller opens it (menu_change) on a fan failure while the live view is
// shown and no other system popup is open; ENTER closes it and gives the
// monitor back to the live view.
//
// Layout, with W the usable width and H the screen height (not offset by the
// margins), the box's width by the current language (cur_lang): 455 for
// languages 1, 2, 3, 4 and 6, 230 for 5, 340 for 8, else 320; height 110:
//   x = (W - width) / 2, y = (H - 140) / 2 + 30;
//   title bar FAN_POPUP_TITLE_COLOUR (x, y - 30, width, 30), "Fan Information"
//   white (font 1) at (x + 10, y - 23);
//   box POPUP_FILL (x, y, width, 110); "util_warning.bmp" at (x + 20, y + 10)
//   without its magenta; "Fan problem occurred." and "Please refer to
//   manual." white at (x + 80, y + 10) and (x + 80, y + 35);
//   "OK" focused at (x + (width - 96) / 2, y + 68).
// While it is open the status record's popup_busy is 1.  Its action uses no
// message (it answers 0 to all, ENTER included).
#pragma once

#include <cstdint>

#include "mid_osg_text.h"

struct menu_desc;

constexpr uint32_t FAN_POPUP_TITLE_COLOUR = 0x00154E;
constexpr int FAN_POPUP_HEIGHT = 110;

menu_desc* get_fan_popup_menu();

// The box's width for a language slot.
int fan_popup_width(int lang);

extern const lang_text_row lang_fan_title;  // "Fan Information"
extern const lang_text_row lang_fan_line1;  // "Fan problem occurred."
extern const lang_text_row lang_fan_line2;  // "Please refer to manual."
extern const lang_text_row lang_fan_ok;     // "OK"
