// Texts of the on-screen display: 16-bit texts, the three bitmap fonts,
// measuring, glyph drawing with background and outline, aligned drawing,
// and the language tables.
//
// A 16-bit text is an array of code units ending with 0: units 0x20 to 0x7E
// are ASCII, units from 0x7F up to 0x55C glyphs of the program's own fonts.
// 8-bit texts (numbers, times, file names, titles from the configuration)
// are drawn through the same fonts, one byte per unit.  A unit without a
// glyph (below 0x20, above 0x55C) draws nothing and advances 0, in
// measuring too: titles come from imports and the web bridge.
//
// Glyphs are drawn pixel by pixel through put-pixel (mid_osg_draw.h), so
// every pixel is clipped to the screen; colours are 0xRRGGBB.
//
// Threads: drawing and measuring take no lock and keep no state; cur_lang
// is set by the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mid_osg_draw.h"

// Fonts: 0 line height 15 (grids), 1 line height 17 (menu texts, live
// tile titles), 2 line height 19 (page titles, date/time lines).
constexpr int OSD_FONT_COUNT = 3;
// Code units 0 to 0x55C have an index entry.
constexpr int OSD_FONT_UNITS = 0x55D;

// One font: the index (OSD_FONT_UNITS entries, -1 = no glyph, else the
// word where the unit's glyph record begins) and the glyph words.  A glyph
// record: width - 1, height, extra advance, a spare word, then one word per
// pixel row from the top, bit 0 the rightmost column, a set bit ink.
struct osd_font {
  const int32_t* index;
  const uint32_t* glyphs;
  uint32_t glyph_words;
  int32_t line_height;
};
extern const osd_font osd_fonts[OSD_FONT_COUNT];

// Glyph drawing flags; 0 measures only.
constexpr int GLYPH_BACKGROUND = 1;  // paint the cell's other pixels in the background colour
constexpr int GLYPH_DRAW = 2;
constexpr int GLYPH_OUTLINE = 4;  // a one-pixel black edge around the ink

// Background colour "none".
constexpr uint32_t OSG_NO_COLOUR = 0xFFFFFFFF;

// Length of a 16-bit text.
size_t wstr_len(const char16_t* s);
// Append / copy / widen (each byte one unit) into `dst` of `dst_size` units,
// cutting what does not fit (the result always ends with 0).  Return the
// length of the result.
int wstr_cat(char16_t* dst, size_t dst_size, const char16_t* src);
int wstr_copy(char16_t* dst, size_t dst_size, const char16_t* src);
int wstr_from_str(char16_t* dst, size_t dst_size, const char* src);

// Width (the sum of the glyph widths) and height (the last glyph's; 0 for
// an empty text) of a text; either output may be null.  A font number
// other than 0 to 2 leaves both outputs unchanged.
void text_size(const char* text, int font, int* width, int* height);
void wtext_size(const char16_t* text, int font, int* width, int* height);

// Draws one glyph with its top-left corner at (x, y).  Returns the advance:
// glyph width + extra advance, plus 1 with the outline; 0 for a unit
// without a glyph; -1 (nothing drawn) for a font number other than 0 to 2.
int draw_glyph(int x, int y, unsigned unit, uint32_t colour, uint32_t background, int font, int flags);
// Glyph after glyph from (x, y); return the last glyph's advance.
int draw_text(int x, int y, const char* text, uint32_t colour, uint32_t background, int font, int flags);
int draw_wtext(int x, int y, const char16_t* text, uint32_t colour, uint32_t background, int font, int flags);

// Alignment word of the aligned calls: low 16 bits the mode, high 16 bits
// a horizontal margin.  Modes: 0 centred both ways; 1 left edge + margin,
// centred vertically; 2 right edge - width - margin, centred vertically;
// 3 the same x, below the rectangle (y = bottom edge); 4 the same x, ending
// on the bottom edge; above 4 nothing is drawn.
constexpr uint32_t text_align(int mode, int margin) { return uint32_t(mode & 0xFFFF) | uint32_t(margin) << 16; }
// Places the text in `rect` by `align` and draws it ink only (flags 2).
void draw_wtext_aligned(const char16_t* text, const osg_rect& rect, uint32_t colour, int font, uint32_t align);
void draw_text_aligned(const char* text, const osg_rect& rect, uint32_t colour, int font, uint32_t align);

// Language slots: every screen text exists in 16 versions.
constexpr int LANG_SLOTS = 16;
// Language slot (0 to 15) that screens take their texts from; copied from
// the configuration's language when it is loaded or saved and when the
// setup main and date/time screens open.
extern int32_t cur_lang;

// One text in every language.
struct lang_text_row {
  const char16_t* text[LANG_SLOTS];
};
// A list of texts (items, options, popup lines) in every language.
struct lang_list_row {
  const char16_t* const* list[LANG_SLOTS];
};

// The version of cur_lang's slot (slot 0's where that slot is empty or
// cur_lang is out of range).
const char16_t* lang_text(const lang_text_row& row);
const char16_t* const* lang_list(const lang_list_row& row);

// Rows whose every slot shows slot 0's version, until translations exist.
constexpr lang_text_row lang_same_text(const char16_t* t) { return {{t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t}}; }
constexpr lang_list_row lang_same_list(const char16_t* const* l) {
  return {{l, l, l, l, l, l, l, l, l, l, l, l, l, l, l, l}};
}

// The names of the 16 languages (the language option list), the same in
// every slot.
extern const lang_list_row lang_names;

// Texts of the controller's popups.
extern const lang_text_row lang_clock_failed;    // start-up notice when the clock had no valid time
extern const lang_text_row lang_remote_id;       // remote-id popup, before " : %02d"
extern const lang_text_row lang_no_hdd;          // no recording disk at all
extern const lang_text_row lang_hdd_fail_title;  // recording disks not mounted: first line
extern const lang_text_row lang_hdd_fail_close;  // ... last line
extern const lang_list_row lang_hdd_names;       // names of recording disks 0 to 8
constexpr int LANG_HDD_NAMES = 9;
extern const lang_list_row lang_start_notice;  // dvrcore_bdb's notice after start-up: three lines
constexpr int LANG_START_NOTICE_LINES = 3;
