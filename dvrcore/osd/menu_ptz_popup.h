// The PTZ popup of the live view (Preset, Camera Menu, Exit), opened by PRESET or MENU in the PTZ mode.
//
// Preset opens the camera's preset screen; Camera Menu opens the camera's own
// on-screen menu (protocols 1, 3 and 12 only) and hands it the arrow, ENTER
// and zoom keys until PRESET or MENU closes it again; Exit closes the popup
// and restores the live screen.  The popup tells the system keyboard it is
// open (state item 58) while shown.
//
// Threads: the controller's main thread only, like every screen.
#pragma once

#include "mid_osg_text.h"

struct menu_desc;

menu_desc* get_ptz_popup_menu();

// The popup's texts (slot 0: English; the leading blanks are part of them).
extern const lang_text_row lang_ptz_popup_preset;       // "        Preset"
extern const lang_text_row lang_ptz_popup_camera_menu;  // "  Camera Menu"
extern const lang_text_row lang_ptz_popup_exit;         // "          Exit"
