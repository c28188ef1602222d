// Playback layouts, audio and cursor: the entry points the player task calls
// for the MODE, AUDIO and cursor commands and for the audio set-up of a new
// or resumed playback.  They do nothing yet; each returns 0 (or -1 where -1
// means "nothing found").
#pragma once

struct player_info;

int proc_cmd_mode_16ch(player_info* pi, int key);
int proc_cmd_audio(player_info* pi);
int proc_cmd_cursor(player_info* pi, int key);
// Playback audio of the current search (decoder and multiplexer routing).
int play_audio_setup(player_info* pi);
// Shows channel ch alone: 0 refused, 1 switched, -1 switched while paused
// from a split layout.
int change_single_pb(player_info* pi, int ch);
// Seconds of the next I-frame of channel ch from t, forward (mode 21) or
// backward (mode 29), in the record index (play_mode 0) or in the backup
// file's index at path (play_mode 1); -1 when none.
long next_frame_time(long t, int ch, int mode, const char* path, int play_mode);
// Moves the audio cursor one tile: 0 moved, -1 not.
int player_move_cursor(player_info* pi, int key);
