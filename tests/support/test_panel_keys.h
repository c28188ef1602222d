// The operator's road of a whole-program test: front-panel keys pressed as
// a person presses them and the menu window waited for, through the board's
// control socket.
#pragma once

#include <string>

#include "test_program.h"
#include "test_sandbox.h"

// The controller's key log (a line per key it took).
std::string test_key_log(const test_sandbox& sb);

// Presses `code` 0.6 s of board time after the last key (the key thread
// drops MENU closer than 500 ms to the last one and takes the same key
// within 99 ms as a held one), then waits until the controller has logged
// it; a test failure when it was not taken.
void test_press_logged(test_program& rec, const test_sandbox& sb, const std::string& sock, int code);

// Waits (at most a minute) until the "screen" answer shows the menu window
// `on`.
bool test_wait_menu_window(const std::string& sock, int on);

// From the live view to item `item` (0 the first) of the System list of
// the setup main screen, not opened: MENU, the login (ENTER: a board whose
// password lock is off), RIGHT into the list, DOWN `item` times.
void test_press_to_system_item(test_program& rec, const test_sandbox& sb, const std::string& sock, int item);
