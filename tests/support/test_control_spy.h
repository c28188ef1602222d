// A controller whose one control keeps a copy of every message it takes, for
// tests of what a unit posts.  One spy at a time (the control's handler has
// no context); the list is read on the thread that dispatches.
#pragma once

#include <cstdint>
#include <vector>

#include "main_msg.h"

// Resets the controller, installs a table with the spy (under `name`, e.g.
// "recorder" where the unit posts to the recorder) and starts it; the list
// starts empty.
void test_spy_install(const char* name = "recorder");
// Resets the controller and removes the table.
void test_spy_remove();
// Every message taken so far, oldest first (the test may clear it).
std::vector<dvr_message>& test_spy_seen();
// Dispatches what is queued, then the messages of one id taken so far.
std::vector<dvr_message> test_spy_taken(uint32_t id);
// Dispatches what is queued.
void test_spy_dispatch();
