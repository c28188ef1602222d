// Screens not built yet: each is an empty framed page (the page colour under
// the top bar) that one key leaves for the live view again.
#pragma once

#include <cstdint>

#include "main_msg.h"

// action of such a screen: `leave_key` closes every screen and gives the
// monitor back to the live view (used); nothing else is used.
int menu_least_action(const dvr_message* msg, uint32_t leave_key);

// action of a screen not built yet that was opened from another screen:
// `back_key` goes back to that screen (menu_back, used); nothing else is used.
int menu_least_back_action(const dvr_message* msg, uint32_t back_key);
