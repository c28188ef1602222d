// The PTZ Device screen: for each of the 16 cameras the pan/tilt/zoom
// receiver on the RS-485 line (its address 000-255, the protocol the
// recorder speaks to it, baud rate, parity, data and stop bits), eight
// cameras a page under a header row whose Protocol .. Stop cells fill their
// column down from the page's first camera; and, once for the line, half
// or full duplex (the serial-mode cell, the first place of the button row).
//
// Everything is edited in a working copy of m_ptz_dev; OK writes it back,
// saves and announces (send_message_menu_update(0, 1, 1)) when it changed.
// Nothing goes to the line: the PTZ control reads a camera's entry at each
// command it sends.  MENU and Cancel leave without writing.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include "menu_control.h"

menu_desc* get_ptz_dev_menu();
