// The player control.
#pragma once

#include "main_controller.h"

// The "player" control; key messages reach it in the diagnostics mode.
const control_desc* get_player_control();
void player_init();
int player_msg_handler(dvr_message* msg);
