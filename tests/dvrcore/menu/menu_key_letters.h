// One-letter names of the key messages, for the menu tests' tables of key
// presses.
#pragma once

#include <cstdint>

#include "main_msg.h"

inline constexpr uint32_t U = msg_key_up, D = msg_key_down, L = msg_key_left, R = msg_key_right, E = msg_key_enter,
                          M = msg_key_menu;
