// Playback layouts, audio and cursor: the entry points the player task calls
// for the MODE, AUDIO and cursor commands and for the audio set-up of a new
// or resumed playback.  They do nothing yet; each returns 0.
#pragma once

struct player_info;

int proc_cmd_mode_16ch(player_info* pi, int key);
int proc_cmd_audio(player_info* pi);
int proc_cmd_cursor(player_info* pi, int key);
// Playback audio of the current search (decoder and multiplexer routing).
int play_audio_setup(player_info* pi);
