// The Camera Configuration screen: for each of the 16 cameras whether and
// how its picture is shown (Video: Off, On, Covert1, Covert2), its audio
// (cameras 1-4), its title (typed on the virtual keyboard, at most 15
// characters) and its dwell in the live auto sequence.  Eight cameras a
// page under a header row whose Video, Audio and Auto Seq cells fill their
// column down from the page's first camera.  Everything is edited in a
// working copy of m_camera_config.cams that OK writes back and announces
// (send_message_menu_update(0, 1, 0)) when it changed; MENU and Cancel
// leave without writing.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include "menu_control.h"

menu_desc* get_camera_config_menu();
