// The Screen Setup screen: brightness, contrast and colour (0-100) of each
// camera's picture as the multiplexer shows it, with the chosen camera on
// the monitor beside the page (the preview area is left clear for it).
//
// The configuration follows the edit: every accepted change is copied into
// m_screen.cams and the camera's picture tables are sent to the board
// microcontroller (mux_set_brightness, _contrast, _color; a spin box's
// steps are sent when it closes with ENTER).  Leaving (Exit or MENU; there
// is no cancel) announces the change (send_message_menu_update(0, 1, 2))
// when anything changed.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include "menu_control.h"

menu_desc* get_screen_menu();
