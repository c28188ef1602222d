// The player interface's side of the player record: accessors, taking and
// posting the command slot, and the playback OSD of every tile.
#pragma once

#include <cstdint>

struct player_info;
struct player_cmd;

player_info* get_pi();
player_cmd* get_player_cmd_slot();
int32_t get_play_speed();
uint32_t get_play_state();
bool is_cmd_pending();
void clear_cmd_pending();

// Takes the command slot.  wait 1 blocks until the task has finished the
// command before; wait 0 only tries: when a command is still being run,
// prints "<caller>() ignored by <code of the command in the slot>" and
// returns -1.  0 when the slot is the caller's (fill it, then
// notify_player_cmd).
int wait_cmdq(int wait, const char* caller);
// Marks the slot's command pending and wakes the task when it waits (state
// below 4 and the pause semaphore at 0).
void notify_player_cmd();

// Draws the playback OSD of the current layout class (nothing while a black
// screen runs).  0.
int play_osd(int redraw);
// The search screen closed over a paused playback: layout, OSD, clock and
// speed mark again.
void redraw_play_osd();
