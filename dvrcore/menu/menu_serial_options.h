// The option lists of a serial line's settings, shared by the screens that
// set up a device on the RS-485 line (PTZ Device, Remote Control Device):
// baud rate, parity, data bits, stop bits and the duplex mode, in the order
// the settings record stores their indexes.
//
// Threads: the main thread only (screen callbacks; the texts follow cur_lang).
#pragma once

#include <cstdint>

#include "main_msg.h"
#include "menu_widget.h"

enum serial_option : int { SERIAL_BAUD = 0, SERIAL_PARITY, SERIAL_DATA, SERIAL_STOP, SERIAL_DUPLEX };

// The texts of `what`'s list in the current language, their count in *count.
const char16_t* const* serial_option_texts(serial_option what, int* count);

// The list editor of a value cell in a device screen's table: row `row`,
// column `column` at x of a table at table_y, `width` wide.  ENTER opens the
// `count` texts on *value (the cell drawn filled first); in the open list
// ENTER keeps the choice and MENU drops it, both close it and draw the cell
// focused; UP/DOWN move in the open list.  `draw(row, column, flags,
// focused)` draws a cell.  1 when the key was used; *list is the open list
// or null.
int device_cell_list_key(dropdown_rec** list, const dvr_message* msg, int row, int column, int x, int table_y,
                         int width, const char16_t* const* texts, int count, int32_t* value,
                         void (*draw)(int row, int column, int flags, int focused));
