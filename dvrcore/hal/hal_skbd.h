// System keyboard on the RS-485 line.  A keyboard operates the recorder as
// its front panel does: it sends 9-byte 0xA0 frames (command 0x1A) that
// become controller messages, and the recorder tells it its state (0x1C
// items), its status (0x1D), its model (0x1E, 0x1F) and the addresses of the
// maker's cameras (0xC0 to 0xFF).
//
// Frame: {0xA0, sender, receiver, command, d4, d5, d6, d7, check}, check =
// 0xFF minus the 8-bit sum of bytes 1 to 7.  Received frames come from the PTZ
// receive task (ptz_control), which hands every frame that is not a camera's
// report to skbd_proc_packet; the line's frame assembler has already checked
// the check byte.
//
// Threads: decoding and the replies run on the PTZ receive task; state items
// are sent from whatever thread changes the state, with whatever line
// settings are current (PTZ commands set the keyboard's settings back after
// each command).  mid_serial_tx keeps whole frames together on the line.
#pragma once

#include <cstdint>

#include "devif_ptz.h"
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

// Frame commands (byte 3).
constexpr uint8_t SKBD_CMD_KEY = 0x1A;       // keyboard to recorder
constexpr uint8_t SKBD_CMD_STATE = 0x1C;     // state item
constexpr uint8_t SKBD_CMD_STATUS = 0x1D;    // status codes
constexpr uint8_t SKBD_CMD_MODEL = 0x1E;     // model
constexpr uint8_t SKBD_CMD_VERSION = 0x1F;   // version
constexpr uint8_t SKBD_CMD_CAM_ADDR = 0xC0;  // | group << 4 | bits: camera addresses

// Commands of the keyboard's own making (not keys): the init request and
// the seven PTZ requests, which no message answers.
constexpr int SKBD_INIT_REQUEST = 97;

// Throttles of the keyboard's keys (milliseconds on mclock).
constexpr uint32_t SKBD_THROTTLE_MS = 500;        // menu, search, mode
constexpr uint32_t SKBD_THROTTLE_ARROW_MS = 150;  // the four arrows, one timestamp
constexpr uint32_t SKBD_THROTTLE_REC_MS = 2000;   // record, panic

// The "skbd" control: its init and handler do nothing.
const control_desc* get_skbd_control();
void skbd_control_init();
int skbd_control_handler(dvr_message* msg);

// Handles one received frame.  Nothing happens before start-up is done.
// A key from the keyboard is posted to the controller (waiting for room) or,
// for the navigation keys while zoom, the zoom box or a camera adjustment is
// shown in live view or playback, injected into the microcontroller as a key
// code (240 to 244).  0 when a key was posted or injected, -1 otherwise
// (not for this recorder, no keyboard configured, PTZ mode, unknown command,
// throttled, replies only).
int skbd_proc_packet(const uint8_t* frame);

// Maps a keyboard command (1 to 97) to its message id and p1.  1 when the
// command is known, 0 otherwise.  Every other field of *msg is left alone.
int skbd_key_map(int command, dvr_message* msg);

// Remembers value when item is 96.  Sends {A0, REM_CONT_ID, keyboard address,
// 1C, 0, item, value, FF, check} and returns 1; with no keyboard configured
// (REM_CONT_DEV 0) sends nothing and returns 0.  Does not set the line.
int skbd_send_state(int item, int value);
// The PTZ mode was entered: prints "enter ptz mode!!" and sends item 253 = 1.
void skbd_enter_ptz_mode();

// The keyboard's line settings from the configuration (baud, data and stop
// bits from their tables; parity and mode as stored).  1, or -1 when no
// keyboard is configured.
int skbd_get_serial_params(ptz_line_settings* s);
// Sets the line to the keyboard's settings: 1, or -1 (nothing set) when no
// keyboard is configured.
int skbd_set_serial_port();

// 0xFF minus the 8-bit sum of bytes 1 to length - 2.
uint8_t skbd_checksum(const uint8_t* frame, int length);

// The status reply asks two things the layers above own.  Installed at
// start-up (main_hooks.cpp); null = 0.
// 1 while a scheduled recording runs (the recorder).
using skbd_sched_rec_hook = int (*)();
void skbd_set_sched_rec_hook(skbd_sched_rec_hook fn);
// Whether a live auto sequence is the current display (the live view).
using skbd_autoseq_hook = bool (*)();
void skbd_set_autoseq_hook(skbd_autoseq_hook fn);
