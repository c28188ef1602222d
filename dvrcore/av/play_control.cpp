#include "play_control.h"

int proc_cmd_mode_16ch(player_info*, int) { return 0; }
int proc_cmd_audio(player_info*) { return 0; }
int proc_cmd_cursor(player_info*, int) { return 0; }
int play_audio_setup(player_info*) { return 0; }
