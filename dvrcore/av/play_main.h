// The player control.
#pragma once

#include <cstdint>

#include "main_controller.h"
#include "mid_util_queue.h"
#include "play_data_read.h"

// The "player" control; key messages reach it in the diagnostics mode.
const control_desc* get_player_control();
// The init hook: init_play_stream.
void player_init();
// Builds the playback machinery once: the frame queue of 20 messages with
// its 20 frame buffers (one block), the black-screen queue of 64, the
// decoder's video-frame time table, and the data reader's, the player's and
// the black-screen threads (the first two started behind a semaphore).  0 (a queue or
// block that cannot be had stops the program).
int init_play_stream();
// The frame queue between the data reader and the player task (null before
// init_play_stream).
io_queue* play_frame_queue();
// The black-screen queue (null before init_play_stream).
msg_queue* play_bs_queue();
// The control's handler: hands the message to the procedure of the player's
// state (play_stream.h), which turns keys, jog and shuttle turns, searches
// and the system's playback messages into calls of the player interface
// (play_api.h).  1 when the message was used, 0 when not (also for a state
// outside 0 to 6).  Never waits for playback work, only for the command slot
// where the interface does.
int player_msg_handler(dvr_message* msg);

// The password check PLAY asks for before it resumes a stopped playback
// (the password popup's purpose 5, installed at start-up): it posts
// msg_hotkey_play at once when no password is asked, else once one was
// accepted.  Not installed: PLAY in the stopped state does nothing.
void play_set_password_hook(void (*start_password_popup)(int purpose));
