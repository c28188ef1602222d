// Live cursor and tile maps: in a split layout ENTER shows a cursor that the
// arrow keys move over the tiles, a number key puts another camera into the
// cursor tile, AUDIO gives it the live audio and PTZ takes it under PTZ
// control; the same cursor serves the live tiles of the mixed playback
// layouts 15 to 19.
//
// Least form until the cursor is built: the entries are accepted and change
// nothing.
#pragma once

#include "main_controller.h"

// A key for the cursor of display mode `mode` (live cursor mode, playback
// cursor, and the PTZ key also outside cursor mode).
void handle_cursor_key(dvr_message* msg, int mode);
// Marks (1) or unmarks (0) the current camera's tiles for the PTZ mode.
void ptz_tile_mark(int on);
// msg_play_display_mode: the live tiles of a playback layout.
void show_pb_live_tiles(dvr_message* msg);
