// PTZ control: turns pan, tilt, zoom, preset and camera-menu requests into
// frames of the camera's protocol on the RS-485 line, one camera at a time,
// and handles what comes back on the line (the PTZ receive task): position
// reports for click-to-position, the maker cameras' acknowledgements, the
// diagnostics loop-back frame, and every frame of the system keyboard.
//
// Locking: the PTZ mutex is held for a whole command (camera line settings,
// pre-step, frame, post-step, the keyboard's line settings), so a maker
// camera's menu-enter holds it for at least 600 ms.  Position commands of
// click-to-position are camera frames and take it too.  Keyboard replies of
// the receive task do not (they go out with whatever settings are current).
// The acknowledgement record, the click-to-position request and the
// loop-back store have a small lock of their own.
#pragma once

#include <cstdint>

#include "devif_ptz.h"
#include "main_msg.h"
#include "mid_util_channels.h"
#include "ptz_protocol.h"

// Speed the key-driven callers pass with a move.
constexpr int PTZ_KEY_SPEED = 50;
// ptz_cmd modes: a single press (0; the network passes 2), a held key
// repeating (1).
constexpr int PTZ_MODE_SINGLE = 0;
constexpr int PTZ_MODE_HELD = 1;
constexpr int PTZ_MODE_NETWORK = 2;

constexpr int PTZ_CHANNELS = DVR_CHANNELS;

// The "ptz" control (init only): prints "[file:line function]".
const control_desc* get_ptz_control();
// Opens the port (mid_serial_init), sets the keyboard's line settings and
// starts the PTZ receive task.  Run once by controller_init.
void ptz_init();

// Sends one PTZ command (cmd 0 to 49, another code counts as 0) to the camera
// of `channel` in its protocol.  Mode 0 and 2: one press (pre-step, frame,
// post-step); mode 1: a held key, sent on every 3rd of 7 calls (camera-menu
// arrows of protocols 1, 3, 7 and 8 also become the matching move on the
// 6th).  A camera of protocol 0 gets nothing.  The line is set to the
// camera's settings first and back to the keyboard's at the end.  0, or -1
// for a channel outside 0 to 15 (nothing done).
int ptz_cmd(int channel, int cmd, int param, int mode);
// The pause between key-driven PTZ commands (30 ms).
void ptz_key_delay();

// The camera's line settings: baud, data and stop bits from their tables,
// parity as stored, mode = PTZ_SERIAL.  1, or -1 for a channel outside 0 to
// 15.
int ptz_get_serial_params(int channel, ptz_line_settings* s);

// Starts a click-to-position request for a camera of the maker's protocol:
// prints "power ptz addr %d, prot %d", sends the position query (command 35)
// and remembers {channel, x, y, kind}, replacing an earlier request.  kind 1
// zooms in, -1 out, 0 only moves.  0, or -1 (nothing sent) when the camera's
// protocol is not 1, the channel is outside 0 to 15 or x or y outside -100
// to 100.
int ptz_proc_power_ptz(int channel, int x, int y, int kind);

// The diagnostics loop-back frame: copies the stored 9 bytes to `frame`
// (when none came since the last call: "rs485 diag try one more..", 500 ms,
// and again), then empties the store (0xFF).  0.
int rs485_diag_get_frame(uint8_t* frame);

// Handles one received frame by its command byte: 0x60/0x70 position report,
// 0xA3 loop-back (stored, then to the keyboard too), 0xFF acknowledgement,
// anything else the system keyboard.  Called by the PTZ receive task.
void proc_torvale_packet(const uint8_t* frame);
// A maker camera's acknowledgement (command 0xFF) of its menu-enter: 0 when
// it matches the recorded menu-enter (sender, within 2 s, byte 5 0, byte 7
// 0xAF), else -1.
int ptz_proc_torvale_ack(const uint8_t* frame);
