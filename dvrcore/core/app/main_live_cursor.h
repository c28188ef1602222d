// Live cursor and tile maps: in a split layout ENTER shows a cursor that the
// arrow keys move over the tiles, a number key puts another camera into the
// cursor tile (and stores the new tile order in the configuration), AUDIO
// gives it the live audio and PTZ takes it under PTZ control; the same cursor
// serves the live tiles of the mixed playback layouts 15 to 19.  The maps
// between tiles and cameras of every display mode are used by the live view
// and event monitoring.  Runs on the controller's main thread.
//
// Display modes and their tiles (row by row on the grids):
//   0, 8   single tile: status single_channel
//   1      4 x 4: "LIVE_16FOLD" entry t
//   2      3 x 3: "LIVE_9FOLD" [page9][t] (auto page: the first eight tiles of seq_page)
//   3      2 x 2: "LIVE_4FOLD" [page4][t] (auto page: seq_page)
//   4..7   the six-, seven-, eight- and two-tile orders, entry t
//   10, 14 four playback cameras 0..3 on tiles 0, 3, 6, 7
//   15     live tile 1: status pb_live_ch
//   16     3 x 3, playback on 0, 1, 3, 4: tile 2 pb_live5[0], 5 [1], 6..8 [t - 4]
//   17     4 x 4, playback on 5, 6, 9, 10: pb_live12 [t] (t < 5), [t - 2] (7, 8), [t - 4] (11..15)
//   18     3 x 3, playback on tile 8 (pb_channel 0) or 4 (pb_channel 1): pb_live8, the
//          tiles after the playback picture one entry lower
//   19     4 x 4, playback on 15: pb_live15[t]
// A tile entry of 255 is an empty tile.  A camera is a number 0 to 15; any
// other value (255 empty tile, -1 a sequence that found none) is no camera.
#pragma once

#include "main_controller.h"

// The camera under the cursor of the current display mode (the cursor of the
// mode, or of the nine- or four-tile page); 0 for modes 8 to 14 and for the
// playback tiles of mode 16.
int get_current_channel();
// Mask of the tiles of display mode `mode` that show `camera` (bit t = tile
// t); 0 for a value that is no camera and for modes 9, 11, 12, 13.
int get_tiles_of_channel(int mode, int camera);
// A key for the cursor of display mode `mode`: LEFT, RIGHT, UP, DOWN move
// it, ENTER shows or hides it, AUDIO and the number keys act on its tile, PTZ
// takes its camera under PTZ control or gives it back (also outside cursor
// mode).  Afterwards single_channel is the camera under the cursor (in mode
// 15 pb_live_ch).
void handle_cursor_key(dvr_message* msg, int mode);
// Stores `camera` in tile `tile` of display mode `mode`: the live tile orders
// of modes 1 to 7 (saved at once; in the two-tile layout the entries swap
// when the other one holds the camera already), the playback live tiles of
// modes 15 to 19 (status only).  Tiles outside the mode change nothing.
void set_tile_channel(int mode, int tile, int camera);
// Marks (1) the current camera's tiles for the PTZ mode and enters it, or
// unmarks them (0) and goes back to the live view (with the cursor shown in
// a split layout).
void ptz_tile_mark(int on);
// msg_play_display_mode (p1 the playback layout code 0 to 10): the display
// mode of the playback layout and its live tiles, in playback and the
// diagnostics test only.
void show_pb_live_tiles(dvr_message* msg);
