// The player control.
#pragma once

#include <cstdint>

#include "main_controller.h"

// The "player" control; key messages reach it in the diagnostics mode.
const control_desc* get_player_control();
void player_init();
// Nothing is played yet: msg_rec_rmfile (the writer is about to remove the
// oldest hour) is answered at once by posting its semaphore (p1, a sem_t*);
// other messages are left.
int player_msg_handler(dvr_message* msg);
// The hour start of the recording being played from a recording disk, -1
// when none is played.  Called on the writer's thread.
int32_t get_play_hour();
