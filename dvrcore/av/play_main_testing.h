// Test access to the player: the hour it is taken to play.
#pragma once

#include <cstdint>

#include "play_main.h"

// get_play_hour answers `hour` from now on (-1: nothing plays).
void play_test_set_play_hour(int32_t hour);
