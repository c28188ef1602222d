// The twenty screen layouts (display modes, main_sysstat.h) as one table:
// what kind of pictures each shows, how many tiles, where their OSD blocks
// sit, which tiles show recorded video or cut their titles, where the logo
// of an empty tile goes, and how the layout is told to the board
// microcontroller.  Every component that switches on a display mode (the
// live and playback OSD, the tile cursor, the player, the microcontroller
// frames) reads its facts here instead of keeping its own numbers.
//
// Threads: the table is constant; the two functions that read a setting
// (display_playback_tile_mask) read it in place, as every reader of the
// configuration does.
#pragma once

#include <cstdint>

#include "main_sysstat.h"

// What a layout shows.
enum display_kind : uint8_t {
  DISPLAY_KIND_LIVE,      // live cameras only (0 to 8)
  DISPLAY_KIND_PLAYBACK,  // recorded channels only (9, 11, 12, 13)
  DISPLAY_KIND_MIXED,     // recorded and live pictures on one screen (10, 14 to 19)
};

// How the tile OSD anchors of a layout are laid out (mid_osg_layout.h).
enum display_anchor : uint8_t {
  ANCHOR_FULL,       // one picture: the bottom-left cell of the 3 x 3 grid
  ANCHOR_GRID16,     // the cells of the 4 x 4 grid, row by row
  ANCHOR_GRID9,      // the cells of the 3 x 3 grid, row by row
  ANCHOR_QUAD,       // 2 x 2 on the 4 x 4 grid's even columns and odd rows
  ANCHOR_SIX,        // one large tile, two beside it, three below (3 x 3 grid)
  ANCHOR_SEVEN,      // three large tiles and four small ones (4 x 4 grid)
  ANCHOR_EIGHT,      // one 3 x 3-cell tile, three beside it, four below (4 x 4 grid)
  ANCHOR_PIP,        // full picture and a picture-in-picture window
  ANCHOR_PB_GRID9,   // the 3 x 3 grid with the playback nine-split's shifts
  ANCHOR_PB_GRID16,  // the 4 x 4 grid with the playback sixteen-split's shifts
};

// No split kind: the layout is not told to the microcontroller by a split.
constexpr int8_t DISPLAY_NO_SPLIT = -1;
// No layout: the layout has no live tiles drawn as another layout's.
constexpr int8_t DISPLAY_NO_LAYOUT = -1;

struct display_mode_desc {
  display_kind kind;
  uint8_t tiles;             // tiles of the layout (its OSD blocks)
  display_anchor anchor;     // where the tiles' OSD blocks sit
  int8_t split_kind;         // live: kind of the split frame; 15 to 19: kind of the
                             // mixed-layout frame; else DISPLAY_NO_SPLIT
  uint8_t live_tiles;        // tiles showing live cameras
  uint16_t playback_tiles;   // bit t: tile t shows recorded video
  int8_t pb_channel_tile;    // layout 18: the played tile when the monitoring
                             // setting pb_channel is 1 (else the mask holds); -1
  uint8_t short_title_from;  // first tile whose camera title is cut (tiles: none)
  bool logo;                 // an empty tile shows the logo
  int8_t live_tile_layout;   // mixed layouts: the layout whose tiles draw the
                             // live tiles; else DISPLAY_NO_LAYOUT
};

// The layouts 0 to DISPLAY_MODES - 1, indexed by display mode.
extern const display_mode_desc DISPLAY_MODE_TABLE[DISPLAY_MODES];

// The layout's entry, or null for a number outside 0 to 19.
const display_mode_desc* display_mode_get(int mode);
// Tiles of a layout; 0 outside the table.
int display_mode_tiles(int mode);
// Bit t set for every tile of the layout that shows recorded video (layout
// 18 follows the monitoring setting pb_channel); 0 outside the table.
uint16_t display_playback_tile_mask(int mode);

// Playback display classes 0 to 10 (the player's layout classes and the
// parameter of msg_play_display_mode) and the layout each shows.
constexpr int DISPLAY_PLAY_CLASSES = 11;
// The layout of playback class `cls`, or -1 outside 0 to 10.
int display_mode_of_play_class(int cls);
