// The option lists of a serial line's settings, shared by the screens that
// set up a device on the RS-485 line (PTZ Device, Remote Control Device):
// baud rate, parity, data bits, stop bits and the duplex mode, in the order
// the settings record stores their indexes.
//
// Threads: the main thread only (screen callbacks; the texts follow cur_lang).
#pragma once

enum serial_option : int { SERIAL_BAUD = 0, SERIAL_PARITY, SERIAL_DATA, SERIAL_STOP, SERIAL_DUPLEX };

// The texts of `what`'s list in the current language, their count in *count.
const char16_t* const* serial_option_texts(serial_option what, int* count);
