// Screen texts: 16-bit texts (code units 0x20 to 0x7E are ASCII, higher ones
// glyphs of the program's own fonts) in 16 language slots, and the language
// slot in use.
//
// Least form until the fonts and language tables land: the text helpers and
// the rows of the controller's popups, written in slot 0 only (the other
// slots show slot 0).
#pragma once

#include <cstdint>

constexpr int LANG_SLOTS = 16;

// Language slot (0 to 15) that every screen text is taken from.
extern int32_t cur_lang;

// One text in every language slot; a list of texts in every language slot.
using lang_text_row = const char16_t* const[LANG_SLOTS];
using lang_list_row = const char16_t* const* const[LANG_SLOTS];

// The row's text in the slot of cur_lang (slot 0 when that slot is empty or
// cur_lang is out of range).
const char16_t* lang_text(const lang_text_row& row);
const char16_t* const* lang_list(const lang_list_row& row);

// Appends / copies a 16-bit text, widens an 8-bit text (one unit per byte).
// The destination must be large enough.  The length of the result.
int wstr_cat(char16_t* dst, const char16_t* src);
int wstr_copy(char16_t* dst, const char16_t* src);
int wstr_from_str(char16_t* dst, const char* src);
// Length in code units.
int wstr_len(const char16_t* s);

// Texts of the controller's popups.
extern const lang_text_row lang_clock_failed;    // start-up notice when the clock had no valid time
extern const lang_text_row lang_remote_id;       // remote-id popup, before " : %02d"
extern const lang_text_row lang_no_hdd;          // no recording disk at all
extern const lang_text_row lang_hdd_fail_title;  // recording disks not mounted: first line
extern const lang_text_row lang_hdd_fail_close;  // ... last line
extern const lang_list_row lang_hdd_names;       // names of recording disks 0 to 8
constexpr int LANG_HDD_NAMES = 9;
