// A small client of the RS-485 line written from the line's frame
// definitions (not from the recorder's code): it makes what a system keyboard
// or a maker camera sends, and names what the recorder sent.
//
// Maker frame: {A0, sender, receiver, command, d4, d5, d6, d7, check}, check =
// 0xFF minus the 8-bit sum of bytes 1 to 7.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using rs485_bytes = std::vector<uint8_t>;

// A maker frame with its check byte.
rs485_bytes rs485_frame(int sender, int receiver, int command, int d4, int d5, int d6, int d7);
// A keyboard key frame (command 0x1A) from keyboard `kbd` to recorder `dvr`.
rs485_bytes rs485_key(int kbd, int dvr, int d4, int d5 = 0, int d6 = 0, int d7 = 0);

// Cuts bytes the recorder sent into maker frames (each starting at 0xA0, 9
// bytes) and names each one; bytes outside frames are named "bytes <hex>".
//   state item:    "item <item>=<value> <from>-><to>"
//   status:        "status <c0> <c1> <c2> <c3> <c4> <c5> <from>-><to>"
//   model:         "model <d4> <d5> <d6> <d7>"  (hex)
//   version:       "version <d4> <d5> <d6> <d7>" (hex)
//   cameras:       "cams <group> bits <b> <a0> <a1> <a2> <a3>"
//   position:      "position <to> <p4> <p5> <p6> <p7>" (hex)
//   other:         "frame <hex of 9 bytes>"
// A frame whose check byte is wrong gets " BAD-CHECK" appended.
std::vector<std::string> rs485_describe(const rs485_bytes& sent);

// "a0 01 ..." (lower-case hex, one blank between bytes).
std::string rs485_hex(const rs485_bytes& b);
// The bytes of the `tx` lines of the board's "rs485" control command
// ("<n> <s.us> tx <len> <hex>", two hex digits a byte), in order.
rs485_bytes rs485_tx_of_log(const std::string& log);
