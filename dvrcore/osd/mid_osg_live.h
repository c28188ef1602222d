// Live view on screen: the OSD of the live tiles (title, video state, status
// icons, cursor bar), the screen-wide icons, the date and time line, the
// playback tile OSD and speed mark, and the live OSD thread.  The controller
// and the live keys draw with these whenever a layout, a channel, a record
// state, an event or a key changes; the player draws its tiles, its clock
// and its speed with them.
//
// The OSD plane lies over the video: what is drawn in the colour key
// 0xEEEEEE is transparent, so to erase is to fill with 0xEEEEEE.  Per tile
// the OSD is a block of two 20-pixel lines at the tile's anchor
// (mid_osg_layout.h): status icons or "V.Loss"/"V.Off" on the first, the
// camera title on the second, a cursor bar behind the title while the tile
// is selected.  Screen-wide icons sit on the top line.
//
// Channels outside 0 to 15 (other than 255, an empty tile, and -1, the
// missing auto-sequence channel of layout 8) are drawn as empty tiles; pages
// of the split orders are bounded to their tables.
//
// Threads: the controller's main thread, the player's tasks and the live OSD
// thread draw; nothing here takes a lock (the engine serialises each
// operation).  The run flags are atomic.
#pragma once

#include <cstdint>
#include <ctime>

#include "mid_osg_layout.h"

// Tile flags, the last argument of draw_live_tile.  A flags word above
// 0x00FFFFFF (compared as a signed number) asks for an icon update only.
constexpr uint32_t TILE_PTZ_SELECTED = 0x1;       // the PTZ icon in its selected form
constexpr uint32_t TILE_AUDIO_SELECTED = 0x2;     // playback tile: the selected audio icon
constexpr uint32_t TILE_AUDIO_ON = 0x4;           // playback tile: the plain audio icon
constexpr uint32_t TILE_SIZE_1 = 0x20;            // playback tile: picture size mark 94
constexpr uint32_t TILE_SIZE_2 = 0x40;            // ... 93
constexpr uint32_t TILE_SIZE_3 = 0x80;            // ... 92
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

// Channel of an empty tile.
constexpr int TILE_EMPTY = 255;

// Status bitmaps of draw_state_icon.
constexpr int STATE_ICON_CANNOT_PLAY = 53;  // "live_cannotplay.bmp"
constexpr int STATE_ICON_CANNOT_PTZ = 55;   // "live_cannotptz.bmp"
constexpr int STATE_ICON_NO_HDD = 60;       // "hdd_not.bmp"

// Colours of the live OSD.
constexpr uint32_t LIVE_KEY = 0xEEEEEE;     // transparent: the video shows
constexpr uint32_t LIVE_TEXT = 0xB2B2B2;    // titles, "V.Loss", "V.Off"
constexpr uint32_t LIVE_CLOCK = 0xC0C0C0;   // date, time and speed texts
constexpr uint32_t LIVE_CURSOR = 0x6A82D0;  // cursor bar

// Loads the 20 live bitmaps and the logo (once, at the first live screen); a
// missing file ends the program (62).
void load_live_bitmaps();
// Draws the OSD of every tile of live layout `mode` (0 to 8), its border
// and the screen-wide icons; with flags 0 the screen is cleared and the
// clock redrawn first, other flags are handed to every tile.
void draw_live_layout(int mode, uint32_t flags);
// Draws or updates one tile: cursor TILE_CURSOR_*, clear non-zero erases the
// block first, channel 255 an empty tile, -1 the missing sequence channel.
void draw_live_tile(int mode, int tile, int channel, int cursor, int clear, uint32_t flags);
// The player's tile entry (only in the playback operating mode): size class
// 1 to 3 picks the size mark, audio state 1 the plain and 2 the selected
// audio icon; force erases the block and drops the size mark.  Mode -1
// erases the playback OSD area.
void draw_play_tile_osd(int mode, int tile, int channel, int size_class, int cursor, int clear, int audio_state,
                        int force);
// The playback speed mark (-64 to 64, powers of two; only in playback).
void draw_play_speed(int speed);

// Screen-wide icons: show 1 draws, 0 erases.
void draw_autoseq_icon(int show);
void draw_freeze_icon(int show);
void draw_fan_fail_icon(int show);
void draw_rec_lock_icon(int show);
void draw_full_icon(int show);             // nothing while there is no disk
void draw_zoom_icon(int place, int show);  // place 0: the live position at the top right
void draw_state_icon(int icon, int show);  // STATE_ICON_*; other numbers do nothing
// The record-lock icon follows record-key recording under the record lock
// (live and PTZ modes, no system popup open).
void refresh_rec_lock_icon();

// Whether the live auto sequence runs (main_autoseq.h), asked by the icon
// updates.  Installed at start-up (main_hooks.cpp); null = never.
using live_autoseq_hook = bool (*)();
void live_set_autoseq_hook(live_autoseq_hook fn);

// The live clock and the Date/Time setup screen's clock: run flags of the
// OSD thread (both start at 0).
void set_live_clock_run(int on);
int get_live_clock_run();
void set_date_menu_clock_run(int on);
// Redraws the live date and time line for the current time; without force
// only when the second changed since the last drawing.
void update_live_clock(int force);
// The date and time line of a recorded time (only in playback).
void draw_play_clock(time_t t);
// The date and time line itself; in playback both texts are always shown.
void draw_date_time_osd(time_t t, int playback);
// Erases the clock area.
void clear_live_clock();

// Redraws the Date/Time setup screen's clock, once a second while its flag
// is set.  Installed at start-up (main_hooks.cpp); null = nothing.
using live_date_menu_clock_hook = void (*)();
void live_set_date_menu_clock_hook(live_date_menu_clock_hook fn);

// Starts the live OSD thread (once, at the first live screen): every 200 ms
// while the live clock runs it redraws the clock, blinks the no-disk icon
// during a disk problem and hides the live tile cursor after 10 s without
// change (posting ENTER); otherwise every second the Date/Time screen's
// clock or, in playback, the time-out of the mixed layouts' cursor (11 s).
void start_live_osd_thread();
