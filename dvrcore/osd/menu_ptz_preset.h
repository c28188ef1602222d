// The PTZ preset screens of the camera shown in the PTZ mode (the current
// channel): the preset screen, where presets are named (the camera stores
// its present position under the preset), deleted one by one or a page at a
// time, while PTZ control lets the arrow and zoom keys steer the camera;
// and the position list, which lists only the named presets and moves the
// camera to the one chosen.  Both page through presets 1-20 eight at a time
// (pages of 1-8, 9-16, 17-24; numbers above 20 are drawn empty) and show the
// camera's video under the screen while open.
//
// Opening: ptz_preset_open() from the PTZ popup, ptz_position_open() from
// the PTZ function screen; both refuse (-1, traced, nothing opened) while
// the current channel is outside 0-15.  Opening either stops the camera's
// running PTZ functions (their flags cleared, end commands sent) and saves
// the configuration.
//
// Threads: the controller's main thread only, like every screen.
#pragma once

#include "mid_osg_text.h"

struct menu_desc;

// The screens' records (menu_change opens them; prefer the openers below).
menu_desc* get_ptz_preset_menu();
menu_desc* get_ptz_position_menu();

// Opens the preset screen / the position list for the current channel on
// top of the screen now open.  0, or -1 when the current channel is outside
// 0-15 (nothing opened).
int ptz_preset_open();
int ptz_position_open();

// x of the setup screens' right-hand table: 469 on an 800-wide screen with
// monitor_out 1, else 423.
int get_setup_table_x();

// Preset numbers are 1 to PTZ_PRESET_COUNT; a page shows PTZ_PRESET_ROWS.
constexpr int PTZ_PRESET_COUNT = 20;
constexpr int PTZ_PRESET_ROWS = 8;
constexpr int PTZ_PRESET_PAGES = 3;
// Longest preset name (characters).
constexpr int PTZ_PRESET_NAME_MAX = 15;

// Texts of the screens (slot 0: English).
extern const lang_text_row lang_ptz_preset_no;       // "No."
extern const lang_text_row lang_ptz_preset_name;     // "      Position Name"
extern const lang_text_row lang_ptz_preset_del;      // "Del"
extern const lang_text_row lang_ptz_preset_control;  // " PTZ Control"
extern const lang_text_row lang_ptz_preset_prev;     // "Prev"
extern const lang_text_row lang_ptz_preset_next;     // "Next"
extern const lang_text_row lang_ptz_preset_exit;     // "Exit"
