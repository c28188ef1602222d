#include "play_control.h"

int proc_cmd_mode_16ch(player_info*, int) { return 0; }
int proc_cmd_audio(player_info*) { return 0; }
int proc_cmd_cursor(player_info*, int) { return 0; }
int play_audio_setup(player_info*) { return 0; }
int change_single_pb(player_info*, int) { return 0; }
long next_frame_time(long, int, int, const char*, int) { return -1; }
int player_move_cursor(player_info*, int) { return -1; }
