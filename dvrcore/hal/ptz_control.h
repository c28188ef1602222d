// PTZ control over the RS-485 line.
#pragma once

#include "main_msg.h"

// The "ptz" control (init only).
const control_desc* get_ptz_control();
void ptz_init();

// PTZ command codes (the `cmd` of ptz_cmd); a code outside 0 to 49 counts as
// PTZ_STOP.
enum ptz_command : int {
  PTZ_STOP = 0,
  PTZ_UP = 1,
  PTZ_DOWN = 2,
  PTZ_LEFT = 3,
  PTZ_RIGHT = 4,
  PTZ_ZOOM_IN = 9,    // tele
  PTZ_ZOOM_OUT = 10,  // wide
  PTZ_MENU_UP = 19,
  PTZ_MENU_DOWN = 20,
  PTZ_MENU_LEFT = 21,
  PTZ_MENU_RIGHT = 22,
  PTZ_MENU_ENTER = 23,
  PTZ_SETUP_MENU_END = 26,
};
// Speed the key-driven callers pass with a move.
constexpr int PTZ_KEY_SPEED = 50;
// ptz_cmd modes: a single press (0; the network passes 2), a held key
// repeating (1).
constexpr int PTZ_MODE_SINGLE = 0;
constexpr int PTZ_MODE_HELD = 1;

// Sends one PTZ command to the camera of `channel` (0 to 15) in its protocol.
// 0.
int ptz_cmd(int channel, int cmd, int param, int mode);
// The pause between key-driven PTZ commands (30 ms).
void ptz_key_delay();
