// The Remote Control Device screen: whether a system keyboard is attached
// to the RS-485 line (the Device line), its address and line settings (a
// one-row table), and whether the infrared remote control is accepted and
// which remote-control ID the recorder answers (the Remocon line).
//
// Everything is edited in a working copy of m_remote_control; OK writes it
// back and announces it (send_message_menu_update(0, 0, 8)) when it
// changed, and applies it at once: the line takes the keyboard's settings,
// the keyboard is told to re-initialise (state item 254) and the board
// microcontroller gets the remote-control setting (0x32).  MENU and Cancel
// leave without writing.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include "menu_control.h"

menu_desc* get_remote_ctrl_menu();
