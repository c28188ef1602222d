// Playback layouts, audio and cursor: the player task's procedures for the
// MODE and channel keys (which layout class shows the search), the AUDIO key
// and the audio set-up other commands call (which channel is heard), and the
// audio cursor of the split layouts (which tile's channel AUDIO picks).
//
// Layout classes (pi->play_layout) and their display modes: 0 four tiles
// (9), 1 nine (12), 2 sixteen (13) -- the whole search; 3 one channel alone
// (11); 4 (15), 6 (18), 7 (17), 8 (19) -- one channel beside live tiles.
// The black-screen task applies a new class (play_vcdc.h).
#pragma once

struct player_info;

// MODE and channel keys: key 1 to 16 shows that channel alone, 17 (MODE)
// steps the class: 0-2 -> the first channel of the search that can be shown
// alone -> 4 -> 6 -> 7 -> 8 -> the class of the search.  0 or 1 when done;
// -1 when nothing changed or the player does not play (the task then skips
// its frame work on this pass).
int proc_cmd_mode_16ch(player_info* pi, int key);
// The audio set-up.  Run for the AUDIO key (the slot holds cmd_audio) it
// toggles the audio of the channel shown alone or under the cursor; run by
// any other command it switches the playback audio on for the channel shown
// alone, else mutes it.  Tells the system keyboard (state item 96).  0.
int proc_cmd_audio(player_info* pi);
// Cursor keys of a split layout in the playback operating mode: arrows
// (28 left, 29 right, 30 up, 31 down) move the shown cursor, ENTER (32)
// hides it or puts it on the first channel of the search that carries
// audio.  0, -1 outside the playback operating mode or the split classes.
int proc_cmd_cursor(player_info* pi, int key);
// The audio set-up as other commands call it (new play, resume): the same as
// proc_cmd_audio.
int play_audio_setup(player_info* pi);
// Shows channel ch alone: 0 refused, 1 switched, -1 switched while paused
// from a split layout.
int change_single_pb(player_info* pi, int ch);
// Seconds of the next I-frame of channel ch from t, forward (mode 21) or
// backward (mode 29), in the record index (play_mode 0) or in the backup
// file's index at path (play_mode 1); -1 when none, for another mode or
// play_mode, or for a backup path that is empty, does not fit 64 characters
// or has a ".." component.
long next_frame_time(long t, int ch, int mode, const char* path, int play_mode);
// Moves the audio cursor one tile: 0 moved, -1 not.  Only within the grid
// of the class (2, 3 or 4 columns), never past tile 3 nor onto a channel
// above 3, no wrap-around.
int player_move_cursor(player_info* pi, int key);

// Keys of the commands (the key messages' ids).
constexpr int PLAY_CTL_KEY_MODE = 17;
constexpr int PLAY_CTL_KEY_LEFT = 28;
constexpr int PLAY_CTL_KEY_RIGHT = 29;
constexpr int PLAY_CTL_KEY_UP = 30;
constexpr int PLAY_CTL_KEY_DOWN = 31;
constexpr int PLAY_CTL_KEY_ENTER = 32;
// A channel is shown alone only with an I-frame this near the playback time.
constexpr long PLAY_SINGLE_WINDOW = 16;
// The black-screen period of a layout change.
constexpr unsigned PLAY_MODE_BLACK_MS = 700;
