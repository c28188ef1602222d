/*
 * Measures and draws text through the bitmap fonts, and picks the language version of screen
 * texts. glyph_of checks a unit's index entry and record against the font's word count, so
 * measuring and drawing only touch records inside the glyph array. The 8-bit and 16-bit entry
 * points share templates that go through it. Aligned drawing measures the text first, then places
 * it and draws it ink only. lang_text and lang_list read cur_lang on every call, so a change of
 * language shows on the next draw.
 */
#include "mid_osg_text.h"

#include <cstring>
#include <type_traits>

int32_t cur_lang = 0;

namespace {

// Words before a glyph's rows: width - 1, height, extra advance, spare.
constexpr uint32_t kGlyphHead = 4;

// The glyph record of `unit` in `font`, or null when the unit has none.
const uint32_t* glyph_of(const osd_font& font, unsigned unit) {
  // Units past the index count as glyph-less instead of reading outside it.
  if (unit >= unsigned(OSD_FONT_UNITS)) return nullptr;
  const int32_t at = font.index[unit];
  // The four head words must fit before glyph_words.
  if (at < 0 || uint32_t(at) + kGlyphHead > font.glyph_words) return nullptr;
  const uint32_t* g = font.glyphs + at;
  // Width - 1 must be under 32 because each pixel row is one 32-bit word, which also matches
  // draw_glyph's 32-entry above[]; the height's rows must fit after the head.
  if (g[0] >= 32 || g[1] > font.glyph_words - uint32_t(at) - kGlyphHead) return nullptr;
  return g;
}

bool font_ok(int font) { return font >= 0 && font < OSD_FONT_COUNT; }

template <typename unit_t>
void measure(const unit_t* text, int font, int* width, int* height) {
  // An unknown font returns before the outputs are written, so callers keep whatever values they
  // passed in.
  if (!font_ok(font)) return;
  int w = 0, h = 0;
  for (; text && *text; ++text) {
    using u = std::make_unsigned_t<unit_t>;
    const uint32_t* g = glyph_of(osd_fonts[font], u(*text));
    if (!g) continue;
    // Only the glyph width is added, not the extra advance or outline pixel that draw_glyph adds;
    // e.g. glyphs 6 and 8 wide measure 14.
    w += int(g[0]) + 1;
    // Overwritten for each glyph, so the height is the last glyph's; an empty text gives 0.
    h = int(g[1]);
  }
  if (width) *width = w;
  if (height) *height = h;
}

template <typename unit_t>
int draw_units(int x, int y, const unit_t* text, uint32_t colour, uint32_t background, int font, int flags) {
  int advance = 0;
  for (; text && *text; ++text) {
    using u = std::make_unsigned_t<unit_t>;
    advance = draw_glyph(x, y, u(*text), colour, background, font, flags);
    // A negative advance (bad font) stops at once; otherwise only the last glyph's advance is
    // returned, 0 when that unit had no glyph.
    if (advance < 0) return advance;
    x += advance;
  }
  return advance;
}

template <typename unit_t>
void draw_aligned(const unit_t* text, const osg_rect& r, uint32_t colour, int font, uint32_t align) {
  const unsigned mode = align & 0xFFFF;
  const int margin = int(align >> 16);
  if (mode > 4 || !font_ok(font)) return;
  int w = 0, h = 0;
  measure(text, font, &w, &h);
  // Right alignment is the default and stays for modes 2 to 4: with r.x 100, width 200, w 60 and
  // margin 10, x = 230; mode 0 gives 170 and mode 1 gives 110.
  int x = r.x + r.width - w - margin;
  int y = r.y + (r.height - h) / 2;
  if (mode == 0) x = r.x + (r.width - w) / 2;
  if (mode == 1) x = r.x + margin;
  // Mode 3 puts the text's top on the bottom edge; mode 4 ends the text on it.
  if (mode == 3) y = r.y + r.height;
  if (mode == 4) y = r.y + r.height - h;
  draw_units(x, y, text, colour, OSG_NO_COLOUR, font, GLYPH_DRAW);
}

}  // namespace

size_t wstr_len(const char16_t* s) {
  size_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

int wstr_copy(char16_t* dst, size_t dst_size, const char16_t* src) {
  if (!dst || dst_size == 0) return 0;
  // Emptying dst turns the copy into an append, so wstr_cat's cutting applies.
  dst[0] = 0;
  return wstr_cat(dst, dst_size, src);
}

int wstr_cat(char16_t* dst, size_t dst_size, const char16_t* src) {
  if (!dst || dst_size == 0) return 0;
  size_t n = 0;
  while (n < dst_size - 1 && dst[n]) ++n;
  for (; src && *src && n < dst_size - 1; ++src) dst[n++] = *src;
  dst[n] = 0;
  return int(n);
}

int wstr_from_str(char16_t* dst, size_t dst_size, const char* src) {
  if (!dst || dst_size == 0) return 0;
  size_t n = 0;
  // Going through unsigned char makes bytes 0x80 to 0xFF units 0x80 to 0xFF rather than wrapped
  // negative values.
  for (; src && *src && n < dst_size - 1; ++src) dst[n++] = char16_t(static_cast<unsigned char>(*src));
  dst[n] = 0;
  return int(n);
}

void text_size(const char* text, int font, int* width, int* height) { measure(text, font, width, height); }
void wtext_size(const char16_t* text, int font, int* width, int* height) { measure(text, font, width, height); }

int draw_glyph(int x, int y, unsigned unit, uint32_t colour, uint32_t background, int font, int flags) {
  if (!font_ok(font)) return -1;
  const uint32_t* g = glyph_of(osd_fonts[font], unit);
  if (!g) return 0;
  const int width = int(g[0]) + 1, height = int(g[1]);
  const bool outline = flags & GLYPH_OUTLINE;
  const int advance = width + int(g[2]) + (outline ? 1 : 0);
  // Flags 0 only measures: no pixel is touched.
  if (flags == 0) return advance - (outline ? 1 : 0);
  const bool fill = (flags & GLYPH_BACKGROUND) && background != OSG_NO_COLOUR;
  // above[col] is set when the pixel above in this column was ink; only the outline sets it.
  bool above[32] = {};
  for (int row = 0; row < height; ++row) {
    const uint32_t bits = g[kGlyphHead + row];
    const int py = y + row;
    bool right = false;
    // Columns run right to left, so `right` tells whether the pixel just to the right was ink; bit
    // 0 of the row word is the rightmost column.
    for (int col = width - 1; col >= 0; --col) {
      const int px = x + col;
      if (bits >> (width - 1 - col) & 1) {
        osg_put_pixel(px, py, colour);
        if (outline) {
          // Outline: black right of an ink run's right end and above an ink column's top.
          if (!right) osg_put_pixel(px + 1, py, OSG_BLACK);
          if (!above[col]) osg_put_pixel(px, py - 1, OSG_BLACK);
          above[col] = right = true;
        }
      } else if (!right && !above[col]) {
        if (fill) osg_put_pixel(px, py, background);
      } else {
        // A non-ink pixel left of ink or below ink becomes the outline's left or lower edge.
        osg_put_pixel(px, py, OSG_BLACK);
        above[col] = right = false;
      }
    }
    // Ink in the leftmost column leaves `right` set, so its edge goes one pixel left of the cell.
    if (outline && right) osg_put_pixel(x - 1, py, OSG_BLACK);
  }
  return advance;
}

int draw_text(int x, int y, const char* text, uint32_t colour, uint32_t background, int font, int flags) {
  return draw_units(x, y, text, colour, background, font, flags);
}

int draw_wtext(int x, int y, const char16_t* text, uint32_t colour, uint32_t background, int font, int flags) {
  return draw_units(x, y, text, colour, background, font, flags);
}

void draw_wtext_aligned(const char16_t* text, const osg_rect& rect, uint32_t colour, int font, uint32_t align) {
  draw_aligned(text, rect, colour, font, align);
}

void draw_text_aligned(const char* text, const osg_rect& rect, uint32_t colour, int font, uint32_t align) {
  draw_aligned(text, rect, colour, font, align);
}

const char16_t* lang_text(const lang_text_row& row) {
  // A cur_lang out of range falls back to slot 0, and so does an empty slot.
  const int slot = cur_lang >= 0 && cur_lang < LANG_SLOTS ? cur_lang : 0;
  return row.text[slot] ? row.text[slot] : row.text[0];
}

const char16_t* const* lang_list(const lang_list_row& row) {
  const int slot = cur_lang >= 0 && cur_lang < LANG_SLOTS ? cur_lang : 0;
  return row.list[slot] ? row.list[slot] : row.list[0];
}

namespace {
// The slots whose names are written with glyph units hold stand-ins until
// those names are known.
const char16_t* const kLanguageNames[LANG_SLOTS] = {u"English",     u"Language 1",  u"Deutsch",    u"Language 3",
                                                    u"Italiano",    u"Language 5",  u"Language 6", u"Language 7",
                                                    u"Polski",      u"Language 9",  u"Nederlands", u"Language 11",
                                                    u"Language 12", u"Language 13", u"Dansk",      u"Svenska"};
}  // namespace

const lang_list_row lang_names = lang_same_list(kLanguageNames);

const lang_text_row lang_clock_failed = lang_same_text(u"Battery is failed. Please set the date and time.");
const lang_text_row lang_remote_id = lang_same_text(u"Remote Control ID");
const lang_text_row lang_no_hdd = lang_same_text(u"No HDD found.");
const lang_text_row lang_hdd_fail_title = lang_same_text(u"HDD failure:");
const lang_text_row lang_hdd_fail_close = lang_same_text(u"Please check the HDD.");

namespace {
const char16_t* const kHddNames[LANG_HDD_NAMES] = {u"HDD1", u"HDD2", u"HDD3", u"HDD4", u"HDD5",
                                                   u"HDD6", u"HDD7", u"HDD8", u"HDD9"};
}  // namespace
const lang_list_row lang_hdd_names = lang_same_list(kHddNames);

namespace {
const char16_t* const kStartNotice[LANG_START_NOTICE_LINES] = {
    u"The recorder has started.", u"Please check the date, time and recording.", u"Press ENTER to continue."};
}  // namespace
const lang_list_row lang_start_notice = lang_same_list(kStartNotice);
