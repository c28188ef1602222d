// The PTZ function bar of the live view (Preset, three camera functions, Exit), opened by VIEW or SEARCH in the PTZ
// mode.
//
// The three functions depend on the camera's PTZ protocol (1, 3, 7 and 8 have
// them; the others read "  None" and are skipped).  ENTER starts a function,
// or stops it when it runs; one runs at a time.  The running state is kept
// per camera in the configuration (PTZ_FLAG_cc_kk) and shown by check marks.
// Preset opens the position list.  The bar tells the system keyboard it is
// open (state item 59) while shown.
//
// Threads: the controller's main thread only, like every screen.
#pragma once

#include "mid_osg_text.h"

struct menu_desc;

menu_desc* get_ptz_function_menu();

// The bar's texts (slot 0: English).
extern const lang_text_row lang_ptz_function_preset;  // " Preset"
extern const lang_text_row lang_ptz_function_exit;    // "Exit"
extern const lang_text_row lang_ptz_function_none;    // "  None"
// The function texts of protocols 1 (TORVALE), 3 (PANASONIC), 7 / 8 (PELCO).
extern const lang_text_row lang_ptz_function_torvale[3];
extern const lang_text_row lang_ptz_function_panasonic[3];
extern const lang_text_row lang_ptz_function_pelco[3];
