// The player interface's side of the player record: accessors, taking and
// posting the command slot, and the playback OSD of every tile.
#pragma once

#include <cstdint>

#include "mid_util_queue.h"
#include "play_search_msg.h"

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

// ---- the player interface ---------------------------------------------------
// Each function runs on the controller thread, fills the command slot and
// wakes the player task; none plays by itself (the zoom toggle apart).  The
// functions that take the slot by trying drop their command when the task
// still runs the one before ("<name>() ignored by <code>") and return -1;
// player_start, player_cursor, player_system_pause and player_rec_overwrite
// wait for the slot instead.  -1 also when the function's condition does not
// hold: then the slot is not touched.

// Sources of player_start.
constexpr int PLAY_START_DISKS = 0;   // the recording disks
constexpr int PLAY_START_BACKUP = 1;  // a stream file on a backup device
constexpr int PLAY_START_RESUME = 2;  // the last search again, where it stopped

// Switches the monitor to playback and starts it: the operating mode becomes
// playback, the live modes end, the screen is cleared and the live layout is
// kept to return to.  Sources 0 and 1 play `list` (SEARCH_LIST_LEN entries,
// -1 or out-of-range entries skipped, the rest fill the tiles in order; null
// = none) from `time` with `count` channels; source 1 also the file of
// `bupara` (copied: device id, name, mount point).  Source 2 resumes the
// slot's last search.  The playback layout follows the count (1: single,
// 2-4: four, 5-9: nine, else sixteen tiles).  Logs "Play Back Start".  0, or
// -1 for source 1 without a record or an unknown source.
int player_start(uint32_t time, uint32_t count, const int32_t* list, const PLAY_BUPARA* bupara, int mode);
int player_stop();
// Pauses; the command carries the message id (SEARCH: the task opens the
// search screen once paused).
int player_pause(const dvr_message* msg);
// Normal play at speed 1.
int player_play();
// Fast forward: FF (36) doubles the speed up to 64 from at least 1; the
// shuttle (39) sets 2 to the power of its position p1 (1 to 6).  Other ids
// do nothing.
int player_ff(const dvr_message* msg);
// Fast backward: FB (33) doubles the backward speed (from 1 when playing
// forward) up to 64; the shuttle (40) sets minus 2 to the power of p1 (1 to
// 6).  Other ids do nothing.
int player_fb(const dvr_message* msg);
// One picture forward or backward.
int player_next();
int player_prev();
// A channel key (1 to 16; 1 to 4 only in the playback operating mode) or
// MODE (17): the task changes the layout.
int player_mode(const dvr_message* msg);
// AUDIO (18) in the playback operating mode: the task moves the playback
// audio to the next channel.
int player_audio(int id);
// An arrow or ENTER in a split playback layout (class 0 to 2) in the
// playback operating mode: the task moves the audio cursor.
int player_cursor(const dvr_message* msg);
// The orderly pause before a restart: the task closes playback and answers
// msg_sub_system_paused {1}.
int player_system_pause();
// The recorder is about to remove the hour in p1's hands: the task closes
// playback and posts the semaphore p1 (a plat_sema*).
int player_rec_overwrite(const dvr_message* msg);
// ZOOM (27) in the single-channel playback layout in the playback operating
// mode: zoom on or off (no command).  0, or -1 when not switched.
int player_zoom(const dvr_message* msg);

// Upward calls of the player interface (the live view and the display),
// installed at start-up; a null member does nothing.
struct play_api_hooks {
  void (*cancel_live_modes)();
  void (*osg_clear_screen)();
  void (*draw_zoom_icon)(int place, int show);
};
void play_set_api_hooks(const play_api_hooks* hooks);
