// Geometry of the screen layouts: where each tile's OSD block sits, which
// tiles show recorded video, which tiles shorten their titles, the grey
// borders around the live picture and between playback tiles, and the date
// and time texts of the configured formats.
//
// Layouts are numbered by display mode (main_sysstat.h): 0 to 8 live, 9, 11,
// 12, 13 playback, 10 and 14 to 19 recorded and live pictures mixed; their
// tiles, anchor kinds, played tiles, short titles and logos come from the
// display-mode table (main_display_mode.h).  Every
// geometry depends on the screen width (800, 640, any other width uses the
// 720 tables), the video standard and, on 720-wide screens, on whether the
// monitor output is VGA (`monitor_out` 1).
//
// Threads: the geometry functions read the status and configuration words
// and draw nothing; any thread may call them.  draw_split_borders draws
// through the engine (mid_osg_draw.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

struct bmp_image;

// Width of a tile's OSD block: large tiles and small ones.
constexpr int TILE_BLOCK_LARGE = 183;
constexpr int TILE_BLOCK_SMALL = 127;

// The OSD anchor of tile `tile` of layout `mode`: the status icons are drawn
// on the line at y, the camera title on the line at y + 20.  Writes x, y and
// the block width (any output may be null).  For layouts 2, 10, 12, 14, 16
// and 18, when both logo outputs are given, also where the logo of an empty
// tile is drawn (centred in the tile's grid cell).  A layout, tile or
// picture-in-picture position outside its table writes nothing and returns
// -1; else 0.
int get_tile_osd_pos(int mode, int tile, int* x, int* y, int* width, int* logo_x, int* logo_y);
// 1 when the tile of the layout shows recorded video, else 0.
bool is_playback_tile(int mode, int tile);
// 1 when the tile's camera title is cut to 8 characters and "...", else 0.
bool is_short_title_tile(int mode, int tile);

// Grey borders (0x777777, 2 pixels): frame 1 outlines the whole picture of
// live layout `value`; frame 0 outlines every tile of the playback split
// kind `value` (0 four tiles, 1 nine, 2 sixteen, others one picture).  Each
// outline waits for the engine.
void draw_split_borders(int frame, int value);

// The logo of empty tiles ("logo_torvale.bmp"), read once (a missing file
// ends the program, as every live picture does).
const bmp_image* live_logo();

// Size of each text of format_date_time, with its ending 0.
constexpr size_t DATE_TIME_TEXT = 50;
// Date formats 0 "%Y-%m-%d", 1 "%d-%m-%Y", 2 "%m-%d-%Y"; time formats 0
// "%H:%M:%S", 1 "%I:%M:%S %p" (AM/PM in English whatever the locale).  The
// time value is broken down without any time-zone shift.  A format number
// outside its table counts as 0.  Either output may be null; each receives
// at most DATE_TIME_TEXT bytes.
void format_date_time(int date_format, int time_format, time_t t, char* date, char* time);
