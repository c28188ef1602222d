// Live view on screen: the OSD of the live tiles (title, video state, status
// icons, cursor bar), the screen-wide icons, the live clock and the live OSD
// thread.  The controller and the live keys draw with these whenever a
// layout, a channel, a record state, an event or a key changes.
//
// Least form until the live OSD is drawn: the calls are accepted and draw
// nothing; the live clock's run flag is kept.
#pragma once

#include <cstdint>

// Tile flags, the last argument of draw_live_tile.  A flags word above
// 0x00FFFFFF asks for an icon update only.
constexpr uint32_t TILE_PTZ_SELECTED = 0x1;       // the PTZ icon in its selected form
constexpr uint32_t TILE_EVENT_FIRST = 0x2;        // the first camera of the event screen
constexpr uint32_t TILE_CLEAR_OSD = 0x100000;     // erase the tile's OSD block only
constexpr uint32_t TILE_DRAW_LOGO = 0x200000;     // empty nine-split tile: draw the logo
constexpr uint32_t TILE_ERASE_LOGO = 0x400000;    // empty nine-split tile: erase the logo
constexpr uint32_t TILE_UPD_AUDIO = 0x1000000;    // redraw the audio icon only
constexpr uint32_t TILE_UPD_REC = 0x10000000;     // redraw the record icon only
constexpr uint32_t TILE_UPD_ALARM = 0x20000000;   // redraw the alarm icon only
constexpr uint32_t TILE_UPD_MOTION = 0x40000000;  // redraw the motion icon only

// Tile cursor argument of draw_live_tile: 1 draws the cursor bar, 2 erases it.
constexpr int TILE_CURSOR_KEEP = 0;
constexpr int TILE_CURSOR_ON = 1;
constexpr int TILE_CURSOR_OFF = 2;

// Status bitmaps of draw_state_icon.
constexpr int STATE_ICON_CANNOT_PLAY = 53;  // "live_cannotplay.bmp"
constexpr int STATE_ICON_CANNOT_PTZ = 55;   // "live_cannotptz.bmp"
constexpr int STATE_ICON_NO_HDD = 60;       // "hdd_not.bmp"

// Loads the live status bitmaps (once, at the first live screen).
void load_live_bitmaps();
// Draws the OSD of every tile of live layout `mode` (0 to 8) and the
// screen-wide icons; with flags 0 the screen is cleared and the clock redrawn
// first, other flags are handed to every tile.
void draw_live_layout(int mode, uint32_t flags);
// Draws or updates one tile: cursor TILE_CURSOR_*, clear non-zero erases the
// block first, channel 255 an empty tile, -1 the missing sequence channel.
void draw_live_tile(int mode, int tile, int channel, int cursor, int clear, uint32_t flags);
// Lines between the tiles of a layout: 1 draw, 0 erase.
void draw_split_borders(int on, int layout);

// Screen-wide icons: show 1 draws, 0 erases.
void draw_autoseq_icon(int show);
void draw_freeze_icon(int show);
void draw_fan_fail_icon(int show);
void draw_full_icon(int show);             // nothing while there is no disk
void draw_zoom_icon(int place, int show);  // place 0: the live position at the top right
void draw_state_icon(int icon, int show);  // STATE_ICON_*; other numbers do nothing
void refresh_rec_lock_icon();

// The live clock: the OSD thread redraws it every 200 ms while it runs.
void set_live_clock_run(int on);
int get_live_clock_run();
void update_live_clock(int force);
void clear_live_clock();
// Starts the live OSD thread (once, at the first live screen).
void start_live_osd_thread();
