// System keyboard on the RS-485 line.
#pragma once

#include "main_msg.h"

// State items the recorder reports to the keyboard (skbd_send_state).
enum skbd_state_item : int {
  SKBD_ITEM_MENU = 1,           // the setup menu opens / closes
  SKBD_ITEM_SEARCH = 2,         // the search screen opens / playback stops
  SKBD_ITEM_REC = 11,           // record indicator on / off
  SKBD_ITEM_FREEZE = 45,        // freeze on / off
  SKBD_ITEM_EVENT = 46,         // the event state
  SKBD_ITEM_PTZ_POPUP = 58,     // the PTZ popup opens / closes
  SKBD_ITEM_PTZ_FUNCTION = 59,  // the PTZ function screen opens / closes
  SKBD_ITEM_ZOOM = 60,          // zoom on / off
  SKBD_ITEM_AUDIO = 96,         // live or playback audio on / off
  SKBD_ITEM_PTZ_MODE = 253,     // the PTZ mode is entered
  SKBD_ITEM_REINIT = 254,       // the keyboard settings changed
};

// The "skbd" control: its init and handler do nothing.
const control_desc* get_skbd_control();
void skbd_control_init();
int skbd_control_handler(dvr_message* msg);
// Sends a state item to the system keyboard.  0 when no keyboard is set up
// (nothing sent), 1 when sent.
int skbd_send_state(int item, int value);
// The PTZ mode was entered: prints "enter ptz mode!!" and sends item 253 = 1.
void skbd_enter_ptz_mode();

// --- for tests -----------------------------------------------------------
// The last value given for `item` (-1 when none).
int skbd_last_state(int item);
