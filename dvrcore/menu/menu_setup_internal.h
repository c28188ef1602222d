// What the kit's two units share (menu_setup.cpp and menu_setup_edit.cpp);
// screens include menu_setup.h only.
#pragma once

#include <cstdint>

#include "main_msg.h"

struct setup_screen;

// A value of 1, 2 or 4 bytes (1: unsigned), and its store; other sizes
// read 0 and store nothing.
int32_t setup_read(const void* p, int size);
void setup_write(void* p, int size, int32_t v);
// What cell (row, column) shows while a digit entry's second field is typed
// in it (null: what it shows otherwise).
const char16_t* setup_entry_text(const setup_screen* s, int row, int column);
// The keys of an open editor (menu_setup.h, "editors"); 1 when used.
int setup_editor_key(setup_screen* s, const dvr_message* msg);
// A chooser's popup has ended: its cell drawn focused.
void setup_chooser_done(setup_screen* s);
// Place `place`'s look (the look hook with row -1) and whether the focus
// may take it.
int setup_place_look(const setup_screen* s, int place);
bool setup_place_focusable(const setup_screen* s, int place);
// Place cell `place` with CELL_DRAW_* flags (filled only without a text),
// and its x.
void setup_draw_place_cell(setup_screen* s, int place, int flags, int focused);
int setup_place_x(const setup_screen* s, int place);
// The keys of a free grid (menu_setup_grid.cpp) after the key hook; 1 when
// used.
int setup_grid_key(setup_screen* s, const dvr_message* msg);
