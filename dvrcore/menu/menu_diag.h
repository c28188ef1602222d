// The factory diagnostics screen: one page of 13 test rows (AUTO RUN, the
// board tests, the MAC address and the model variant) and the "CPU TEST" and
// "Exit" buttons.  Opening it resets the configuration to the factory
// defaults and saves it (keeping the monitor output, the MAC address and the
// video standard); "Exit" ends the program through the reboot popup with the
// factory exit codes.
//
// The screen has its own cursor and row drawing (24-line rows) and no MENU
// exit.  The tests of rows 1 to 10 and of "CPU TEST" are a table of their own
// (diag_tests below, the board's in menu_diag_tests.h): a row without a test
// answers nothing.
//
// Threads: the callbacks and every function here run on the controller's
// main thread, except diag_set_activity (also from test threads) and the
// watchdog.  One watchdog thread serves the program: started by the first
// opening, it posts msg_diag_timeout (116) once a second while a test has
// waited more than 3 s for an input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "main_msg.h"

struct menu_desc;

// Rows of the screen.
constexpr int DIAG_ROW_AUTO_RUN = 0;
constexpr int DIAG_ROW_KEY = 1;
constexpr int DIAG_ROW_ALARM = 2;
constexpr int DIAG_ROW_BEEP = 3;
constexpr int DIAG_ROW_RS485 = 4;
constexpr int DIAG_ROW_NETWORK = 5;
constexpr int DIAG_ROW_SUB_IDE = 6;
constexpr int DIAG_ROW_USB = 7;
constexpr int DIAG_ROW_LIVE_AV = 8;
constexpr int DIAG_ROW_PLAYBACK_AV = 9;
constexpr int DIAG_ROW_RTC = 10;
constexpr int DIAG_ROW_MAC = 11;
constexpr int DIAG_ROW_MODEL = 12;
constexpr int DIAG_ROWS = 13;
// The row count in front-panel mode (/root/front_diag): "FRONT DIAG" and
// the key test.
constexpr int DIAG_FRONT_ROWS = 2;
// The start() argument of the "CPU TEST" button.
constexpr int DIAG_CPU_TEST = -1;

// Result words (diag_result).  Rows 1-5, 8-10: -1 "...", 0 "FAIL", 1 "OK";
// row 6 also 2 "NO Device"; row 7 keeps the USB code 0-3.
constexpr int DIAG_RESULT_NONE = -1;
constexpr int DIAG_RESULT_FAIL = 0;
constexpr int DIAG_RESULT_OK = 1;
constexpr int DIAG_RESULT_NO_DEVICE = 2;
// Row 12: 0 "ZRK7380", 2 "ZRK7382".
constexpr int DIAG_MODEL_7380 = 0;
constexpr int DIAG_MODEL_7382 = 2;

// The tests the rows start.  start(row) runs on ENTER of rows 1-10 (and
// DIAG_CPU_TEST for the button); a test ends with diag_set_result, at once
// or later.  message(row, msg) is offered every message while the focused
// row's test is running (diag_test_running); 1 when used.  A null member
// does nothing.
struct diag_tests {
  void (*start)(int row);
  int (*message)(int row, dvr_message* msg);
};
// Null: the board's own tests (menu_diag_tests.h).
void diag_set_tests(const diag_tests* tests);

// The diagnostics screen's record.
menu_desc* get_diag_menu();

// The screen's action: busy flag, popup, the row's own messages, cursor and
// ENTER.  1 when used.
int diag_action(dvr_message* msg);
// Offers a message to the row (the running test, ENTER on the MAC row).
int diag_row_action(int row, dvr_message* msg);
// ENTER on the focused row or button.
void do_command();
// LEFT, RIGHT, UP, DOWN.
void handle_up_down_key(dvr_message* msg);
// Stores the focused row's result (row 7 keeps the value, the others 1 for
// non-zero, else 0), redraws it focused and moves AUTO RUN on.
void diag_set_result(int value);
// Draws an 8-bit text into the name (cell 0) or value (cell 1) cell of a row
// with CELL_DRAW_* flags.
void draw_diag_cell_txt(int row, int cell, int flags, int focused, const char* text);

// A test's run state, shared with the test units: the running flag, and the
// activity time the watchdog looks at (on: now; off: no test waits).
bool diag_test_running();
void diag_set_test_running(bool on);
void diag_set_activity(bool on);
// The question popup of a test (kind 1, "OK" passes): the answer arrives as
// diag_set_result.  The message popup (kind 0) stays until diag_close_popup.
void diag_ask(const char* question);
void diag_show_message(const char* text);
void diag_close_popup();
// The busy flag (an audio/video test thread runs): keys are not used.
void diag_set_busy(bool on);

// Two hexadecimal characters to a byte (0-9, a-f, A-F; any other character
// counts as 0; a text ending after the first character reads that one).
int parse_hex_byte(const char* text);
// The six bytes of an NVRAM "MAC_ADDRESS" text ("00:1A:..."): the pairs at
// character offsets 0, 3, ... 15; a pair beyond the text's end gives 0.
void diag_mac_from_nvram_text(const char* text, uint8_t mac[6]);
// A console line of `len` bytes (its newline included): 0 and the six bytes
// of the pairs at offsets 0, 2, ... 10 when it is exactly 13 bytes long,
// else -1 (mac untouched).
int diag_mac_from_console_line(const char* line, size_t len, uint8_t mac[6]);
