// The PTZ protocols: one builder per protocol turns a PTZ command code into
// the bytes for the camera, and the protocol table picks the builder by the
// camera's protocol number (0 none, 1 to 12).
//
// Builder contract, the same for all: build(cmd, param, address, out) with
// cmd a ptz_command (a code outside 0 to 49 is taken as 0), param the speed
// of a move or the preset number of 15 to 17, address the camera's PTZ_ID;
// it fills out->bytes and out->length (0 when the protocol sends nothing
// for the command) and returns 0.
//
// AD, PANASONIC, VCLTP and KALATEL remember what they sent last (a stop is
// built from the move it ends); that state is shared by every camera of the
// protocol and guarded here, but a command's build and send belong together
// and are kept in order by the caller (the PTZ mutex).
#pragma once

#include <cstdint>

// PTZ command codes.
enum ptz_command : int {
  PTZ_STOP = 0,
  PTZ_UP = 1,
  PTZ_DOWN = 2,
  PTZ_LEFT = 3,
  PTZ_RIGHT = 4,
  PTZ_LEFT_DOWN = 5,
  PTZ_RIGHT_DOWN = 6,
  PTZ_LEFT_UP = 7,
  PTZ_RIGHT_UP = 8,
  PTZ_ZOOM_TELE = 9,
  PTZ_ZOOM_WIDE = 10,
  PTZ_FOCUS_NEAR = 11,
  PTZ_FOCUS_FAR = 12,
  PTZ_IRIS_OPEN = 13,
  PTZ_IRIS_CLOSE = 14,
  PTZ_PRESET_SET = 15,
  PTZ_PRESET_CLEAR = 16,
  PTZ_PRESET_GO = 17,
  PTZ_MENU_UP = 19,
  PTZ_MENU_DOWN = 20,
  PTZ_MENU_LEFT = 21,
  PTZ_MENU_RIGHT = 22,
  PTZ_MENU_ENTER = 23,
  PTZ_CMD_24 = 24,  // protocol-table entries only
  PTZ_MENU_START = 25,
  PTZ_MENU_END = 26,
  PTZ_FUNC1_START = 27,
  PTZ_FUNC1_END = 28,
  PTZ_FUNC2_START = 29,
  PTZ_FUNC2_END = 30,
  PTZ_FUNC3_START = 31,
  PTZ_FUNC3_END = 32,
  PTZ_POSITION_QUERY = 35,  // maker protocol, click-to-position
  PTZ_CMD_36 = 36,          // protocol-table entries only
  PTZ_CMD_LAST = 49,
};

// Protocol numbers (PTZ_PROTOCOL of the configuration).
enum ptz_protocol_no : int {
  PTZ_PROTO_NONE = 0,
  PTZ_PROTO_TORVALE = 1,
  PTZ_PROTO_VICON = 2,
  PTZ_PROTO_PANASONIC = 3,
  PTZ_PROTO_AD = 4,
  PTZ_PROTO_PHILIPS = 5,
  PTZ_PROTO_ERNA = 6,
  PTZ_PROTO_PELCOD = 7,
  PTZ_PROTO_PELCOP = 8,
  PTZ_PROTO_VCLTP = 9,
  PTZ_PROTO_DIAMOND = 10,
  PTZ_PROTO_KALATEL = 11,
  PTZ_PROTO_12 = 12,
  PTZ_PROTOCOL_COUNT = 13,
};

constexpr int PTZ_OUT_MAX = 100;

// What a builder produced.
struct ptz_out {
  int length;
  uint8_t bytes[PTZ_OUT_MAX];
};

using ptz_builder = int (*)(int cmd, int param, int address, ptz_out* out);

struct ptz_protocol {
  const char* name;   // the name the recorder reports; null for protocol 12
  ptz_builder build;  // null for protocol 0
};

// Entry 0 is empty (no PTZ); entries 1 to 12 are the builders below.
extern const ptz_protocol ptz_protocol_table[PTZ_PROTOCOL_COUNT];

int ptz_cmd_torvale(int cmd, int param, int address, ptz_out* out);     // 1: the maker's 9-byte 0xA0 frame
int ptz_cmd_vicon(int cmd, int param, int address, ptz_out* out);       // 2: 8 bytes (address frame apart)
int ptz_cmd_panasonic(int cmd, int param, int address, ptz_out* out);   // 3: ASCII, 18 or 26 bytes
int ptz_cmd_ad(int cmd, int param, int address, ptz_out* out);          // 4: 3 bytes
int ptz_cmd_philips(int cmd, int param, int address, ptz_out* out);     // 5: 7 bytes
int ptz_cmd_erna(int cmd, int param, int address, ptz_out* out);        // 6: 2, 6 or 12 bytes
int ptz_cmd_pelcod(int cmd, int param, int address, ptz_out* out);      // 7: Pelco-D, 7 bytes
int ptz_cmd_pelcop(int cmd, int param, int address, ptz_out* out);      // 8: Pelco-P, 8 bytes
int ptz_cmd_vcltp(int cmd, int param, int address, ptz_out* out);       // 9: 0 to 6 bytes
int ptz_cmd_diamond(int cmd, int param, int address, ptz_out* out);     // 10: 6 bytes (none for 23)
int ptz_cmd_kalatel(int cmd, int param, int address, ptz_out* out);     // 11: ASCII, 7 or 14 bytes
int ptz_cmd_protocol12(int cmd, int param, int address, ptz_out* out);  // 12: 11 bytes
