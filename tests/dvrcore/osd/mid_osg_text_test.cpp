// Fonts, measuring, glyph drawing with background and outline, aligned
// drawing and the language tables, on the simulated chip.  Drawn texts are
// read back from screenshots (python3-pil) and compared with what the
// glyph records say the screen must show.
#include "mid_osg_text.h"

#include <string>
#include <vector>

#include "mid_osg_draw.h"
#include "osd_fixture.h"
#include "test_screen.h"

namespace {

// Ink and background colours of the draws; expected_screen writes the same values back, so these,
// kBefore and OSG_BLACK must all differ for the runs to tell pixel kinds apart.
constexpr uint32_t kInk = 0xFFFFFF;
constexpr uint32_t kBackOsgText = 0xEEEEEE;
constexpr uint32_t kBefore = 0x123456;  // the screen before the text

// Returns the font's record for a unit, or nullptr where the index holds a negative offset; font
// and unit are not range-checked. As these tests read a record: word 0 is the width less one, word
// 1 the height, and from word 4 one row per word, leftmost column in bit width-1.
const uint32_t* glyph(int font, unsigned unit) {
  const int32_t at = osd_fonts[font].index[unit];
  return at < 0 ? nullptr : osd_fonts[font].glyphs + at;
}

// The screen a text must leave, by what each pixel is next to: ink where a
// glyph's bit is set; with the outline, black on every pixel left, right or
// above of ink and below ink inside the cell; the cells' other pixels in the
// background with flag 1; everything else as before.
class expected_screen {
 public:
  expected_screen(int x, int y, int w, int h) : x_(x), y_(y), w_(w), h_(h), px_(size_t(w) * h, kBefore) {}
  void text(int x, int y, const std::u16string& s, int font, int flags) {
    // ink marks set bits, cell every pixel inside a glyph's box, and rows each glyph's lines
    // widened by one column on each side; rows is what keeps the outline below ink inside the
    // cell.
    std::vector<bool> ink(px_.size(), false), cell(px_.size(), false), rows(px_.size(), false);
    for (char16_t u : s) {
      const uint32_t* g = glyph(font, u);
      // A width word of 7 gives an 8-pixel cell, whose column 0 is row bit 7.
      const int gw = int(g[0]) + 1, gh = int(g[1]);
      for (int r = 0; r < gh; ++r)
        for (int c = 0; c < gw; ++c) {
          // Pixels outside the window are dropped, so glyphs may run past it.
          if (!in(x + c, y + r)) continue;
          cell[at(x + c, y + r)] = true;
          if (g[4 + r] >> (gw - 1 - c) & 1) ink[at(x + c, y + r)] = true;
        }
      for (int r = 0; r < gh; ++r)
        for (int c = -1; c <= gw; ++c)
          if (in(x + c, y + r)) rows[at(x + c, y + r)] = true;
      // With widths 7 and 5 the second glyph starts 8 pixels right of the first, or 9 with the
      // outline.
      x += gw + ((flags & GLYPH_OUTLINE) ? 1 : 0);
    }
    auto is_ink = [&](int px, int py) { return in(px, py) && ink[at(px, py)]; };
    for (int py = y_; py < y_ + h_; ++py)
      for (int px = x_; px < x_ + w_; ++px) {
        const size_t i = at(px, py);
        // Ink wins over outline and outline over background; outline left, right and above ink is
        // set even outside any cell, while under a glyph's bottom row it is not, because rows
        // stops at the cell's height.
        if (ink[i]) {
          px_[i] = kInk;
        } else if ((flags & GLYPH_OUTLINE) && (is_ink(px - 1, py) || is_ink(px + 1, py) || is_ink(px, py + 1) ||
                                               (is_ink(px, py - 1) && rows[i]))) {
          px_[i] = OSG_BLACK;
        } else if (cell[i] && (flags & GLYPH_BACKGROUND)) {
          px_[i] = kBackOsgText;
        }
      }
  }
  // The line as png_probe.py's "row" answer.
  std::string runs(int py) const {
    // Colour*count pairs joined by single spaces: three kBefore pixels then two ink pixels give
    // two pairs with counts 3 and 2.
    std::string out;
    uint32_t last = 0;
    int n = 0;
    for (int px = x_; px < x_ + w_; ++px) {
      const uint32_t c = px_[at(px, py)];
      if (n && c == last) {
        ++n;
        continue;
      }
      if (n) out += (out.empty() ? "" : " ") + test_rgb(last) + "*" + std::to_string(n);
      last = c;
      n = 1;
    }
    // The loop writes a run only when the colour changes, so the last run is added here.
    out += (out.empty() ? "" : " ") + test_rgb(last) + "*" + std::to_string(n);
    return out;
  }

 private:
  bool in(int px, int py) const { return px >= x_ && py >= y_ && px < x_ + w_ && py < y_ + h_; }
  // Row-major index from the window's corner; meaningful only for pixels where in() holds.
  size_t at(int px, int py) const { return size_t(py - y_) * w_ + size_t(px - x_); }
  int x_, y_, w_, h_;
  std::vector<uint32_t> px_;
};

class text_test : public osd_test {
 protected:
  // Every test starts on a 720x480 NTSC screen flooded with kBefore, so any pixel a draw left
  // alone is known.
  void SetUp() override {
    start(720, 480, 0);
    osg_fill_rect(0, 0, 720, 480, kBefore, 1);
  }
  // An empty string stands for no answer.
  std::string probe1(const std::string& q) {
    const auto a = probe({q});
    return a.empty() ? "" : a[0];
  }
};

TEST_F(text_test, FontRecordsHaveTheirLineHeights) {
  const int heights[] = {15, 17, 19};
  for (int f = 0; f < OSD_FONT_COUNT; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(osd_fonts[f].line_height, heights[f]);
    int glyphs = 0;
    for (int u = 0; u < OSD_FONT_UNITS; ++u) {
      const uint32_t* g = glyph(f, unsigned(u));
      // Units below 0x20 have no glyph; every unit from 0x20 up has one.
      if (u < 0x20) {
        EXPECT_EQ(g, nullptr) << u;
        continue;
      }
      ASSERT_NE(g, nullptr) << u;
      ++glyphs;
      // A width word below 32 keeps a row inside one 32-bit word.
      EXPECT_LT(g[0], 32u) << u;
      EXPECT_EQ(g[1], uint32_t(heights[f])) << u;
      EXPECT_EQ(g[2], 0u) << u;
      // The record's four header words and its rows must end inside the font's glyph words.
      ASSERT_LE(uint32_t(osd_fonts[f].index[u]) + 4 + g[1], osd_fonts[f].glyph_words) << u;
    }
    // 1341 glyphs from 0x20 make OSD_FONT_UNITS 0x20 + 1341 = 0x55D, the unit used below as one
    // past the table.
    EXPECT_EQ(glyphs, 1341);
  }
}

TEST_F(text_test, MeasuringAddsGlyphWidths) {
  for (int f = 0; f < OSD_FONT_COUNT; ++f) {
    SCOPED_TRACE(f);
    int w = -1, h = -1;
    wtext_size(u"ABC", f, &w, &h);
    // Each glyph advances by its width word plus one, so three glyphs add 3 to the sum of the
    // words.
    EXPECT_EQ(w, int(glyph(f, 'A')[0] + glyph(f, 'B')[0] + glyph(f, 'C')[0]) + 3);
    EXPECT_EQ(h, osd_fonts[f].line_height);
    int w8 = -1, h8 = -1;
    text_size("ABC", f, &w8, &h8);
    EXPECT_EQ(w8, w);
    EXPECT_EQ(h8, h);
    // Units without a glyph add nothing: control bytes, units past the
    // table.
    text_size(
        "A\x01"
        "B\x1f"
        "C",
        f, &w8, nullptr);
    EXPECT_EQ(w8, w);
    const char16_t odd[] = {u'A', 0x55D, u'B', 0xFFFF, u'C', 0};
    wtext_size(odd, f, &w8, nullptr);
    EXPECT_EQ(w8, w);
  }
  int w = -1, h = -1;
  // An empty text measures 0 by 0, not one line high.
  wtext_size(u"", 1, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  w = 5, h = 6;
  // Fonts 3 and -1 lie outside 0 to 2.
  wtext_size(u"ABC", 3, &w, &h);  // not a font: outputs unchanged
  text_size("ABC", -1, &w, &h);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 6);
  text_size("ABC", 1, nullptr, &h);
  EXPECT_EQ(h, 17);
}

TEST_F(text_test, GlyphsDrawInkBackgroundAndOutline) {
  struct row {
    int flags;
    int font;
    std::u16string text;
  };
  // 0xFF and 0x416 are glyph units of the program's own table.
  const row rows[] = {{2, 1, u"Ag"}, {3, 1, u"Ag%"}, {4, 2, u"Wij"}, {5, 2, u"Ag\u00ff\u0416"}, {5, 0, u"|.|"}};
  int y = 20;
  for (const row& r : rows) {
    SCOPED_TRACE(r.flags);
    const int x = 40;
    int adv = 0;
    for (char16_t u : r.text) adv += int(glyph(r.font, u)[0]) + 1 + ((r.flags & GLYPH_OUTLINE) ? 1 : 0);
    // The return value is the advance of the last glyph only, not of the whole text.
    EXPECT_EQ(draw_wtext(x, y, r.text.c_str(), kInk, kBackOsgText, r.font, r.flags),
              int(glyph(r.font, r.text.back())[0]) + 1 + ((r.flags & GLYPH_OUTLINE) ? 1 : 0));
    const int h = osd_fonts[r.font].line_height;
    // Three pixels of margin on every side catch outline outside the cells and check that the rest
    // stays kBefore.
    expected_screen want(x - 3, y - 3, adv + 6, h + 6);
    want.text(x, y, r.text, r.font, r.flags);
    std::vector<std::string> q;
    for (int py = y - 3; py < y + h + 3; ++py)
      q.push_back("row " + std::to_string(py) + " " + std::to_string(x - 3) + " " + std::to_string(x + adv + 2));
    const auto got = probe(q);
    ASSERT_EQ(got.size(), q.size());
    for (int i = 0; i < int(q.size()); ++i) EXPECT_EQ(got[i], want.runs(y - 3 + i)) << "line " << y - 3 + i;
    y += h + 12;
  }
}

TEST_F(text_test, OutlinesAtTheScreenEdgeAreClipped) {
  osg_fill_rect(0, 0, 720, 480, kBackOsgText, 1);
  EXPECT_EQ(draw_text(0, 0, "W", kInk, kBackOsgText, 2, 5), int(glyph(2, 'W')[0]) + 2);
  EXPECT_EQ(draw_text(715, 470, "WW", kInk, kBackOsgText, 2, 5), int(glyph(2, 'W')[0]) + 2);
  EXPECT_NE(probe1("count 0 0 40 25 ffffff"), "0");
  EXPECT_NE(probe1("count 700 460 20 20 ffffff"), "0");
}

TEST_F(text_test, FlagsZeroAndUnknownFontsDrawNothing) {
  // Flags 0 still report the advance, though the colour check at the end shows nothing was drawn.
  EXPECT_EQ(draw_glyph(10, 10, 'A', kInk, kBackOsgText, 1, 0), int(glyph(1, 'A')[0]) + 1);
  // An unknown font gives -1; a unit without a glyph, below 0x20 or past the table, gives 0.
  EXPECT_EQ(draw_glyph(10, 10, 'A', kInk, kBackOsgText, 3, 5), -1);
  EXPECT_EQ(draw_glyph(10, 10, 0x1F, kInk, kBackOsgText, 1, 5), 0);
  EXPECT_EQ(draw_glyph(10, 10, 0x55D, kInk, kBackOsgText, 1, 5), 0);
  EXPECT_EQ(draw_text(10, 10, "\x01\x02", kInk, kBackOsgText, 1, 5), 0);
  EXPECT_EQ(draw_text(10, 10, "", kInk, kBackOsgText, 1, 5), 0);
  // Only kBefore remains, on all 720 * 480 = 345600 pixels.
  EXPECT_EQ(probe1("colours 0 0 720 480"), "123456:345600");
}

TEST_F(text_test, AlignedTextLandsWhereItsModeSays) {
  // One rectangle per case, 80 lines apart; each text is drawn in red by
  // the aligned call, then in blue where its mode puts it: the blue one must
  // cover every red pixel.
  int w = 0, h = 0;
  wtext_size(u"Align", 1, &w, &h);
  struct row {
    int mode;
    int dx, dy;  // expected place from the rectangle's corner
    bool wide;
  };
  // For a 300x40 rectangle and margin 10: mode 0 centres both ways, modes 1 and 2 centre
  // vertically 10 in from the left or right, and modes 3 and 4, 10 from the right, put the text's
  // top or bottom on the bottom edge.
  const row rows[] = {{0, (300 - w) / 2, (40 - h) / 2, true}, {1, 10, (40 - h) / 2, true},
                      {2, 300 - w - 10, (40 - h) / 2, true},  {3, 300 - w - 10, 40, true},
                      {4, 300 - w - 10, 40 - h, true},        {1, 10, (40 - h) / 2, false}};
  for (int i = 0; i < 6; ++i) {
    // Each rectangle starts 10 lines into its own 75-line band, which the counts below read.
    const osg_rect rect{100, 10 + 75 * i, 300, 40};
    if (rows[i].wide)
      draw_wtext_aligned(u"Align", rect, 0xFF0000, 1, text_align(rows[i].mode, 10));
    else
      draw_text_aligned("Align", rect, 0xFF0000, 1, text_align(rows[i].mode, 10));
  }
  // Mode 5 draws nothing.
  draw_wtext_aligned(u"Align", osg_rect{500, 10, 200, 40}, 0xFF0000, 1, text_align(5, 10));
  draw_text_aligned("Align", osg_rect{500, 10, 200, 40}, 0xFF0000, 1, 5);
  std::vector<std::string> q;
  for (int i = 0; i < 6; ++i) q.push_back("count 0 " + std::to_string(75 * i) + " 720 75 ff0000");
  // The mode-5 rectangle lies right of x 450, where no other rectangle reaches (100 + 300 = 400).
  q.push_back("count 450 0 270 480 ff0000");
  const auto red = probe(q);
  ASSERT_EQ(red.size(), 7u);
  EXPECT_EQ(red[6], "0");
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(red[i], "0") << i;
    // Blue has no background, so it covers exactly its ink; landing where the mode put red, it
    // leaves no red and a blue count equal to the red one.
    draw_wtext(100 + rows[i].dx, 10 + 75 * i + rows[i].dy, u"Align", 0x0000FF, OSG_NO_COLOUR, 1, GLYPH_DRAW);
  }
  q.clear();
  for (int i = 0; i < 6; ++i) {
    q.push_back("count 0 " + std::to_string(75 * i) + " 720 75 ff0000");
    q.push_back("count 0 " + std::to_string(75 * i) + " 720 75 0000ff");
  }
  const auto after = probe(q);
  ASSERT_EQ(after.size(), 12u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(rows[i].mode);
    EXPECT_EQ(after[2 * i], "0");
    EXPECT_EQ(after[2 * i + 1], red[i]);
  }
}

TEST_F(text_test, WideStringsStayInsideTheirBuffers) {
  char16_t buf[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(wstr_copy(buf, 8, u"abc"), 3);
  EXPECT_EQ(std::u16string(buf), u"abc");
  // Appending 7 units to 3 in an 8-unit buffer keeps 4 of them and the terminator.
  EXPECT_EQ(wstr_cat(buf, 8, u"defghij"), 7);
  EXPECT_EQ(std::u16string(buf), u"abcdefg");
  // Bytes widen one to one, so 0xE9 becomes unit 0xE9 and three bytes give three units.
  EXPECT_EQ(wstr_from_str(buf, 8, "\xe9t\xe9"), 3);
  EXPECT_EQ(buf[0], 0xE9);
  EXPECT_EQ(buf[3], 0);
  // A 4-unit buffer holds 3 units and the terminator; the count returned is what was kept.
  EXPECT_EQ(wstr_from_str(buf, 4, "123456"), 3);
  EXPECT_EQ(std::u16string(buf), u"123");
  EXPECT_EQ(wstr_len(u"hello"), 5u);
  EXPECT_EQ(wstr_copy(buf, 0, u"abc"), 0);
}

TEST_F(text_test, LanguageRowsFollowCurLang) {
  static const char16_t* const kYes[] = {u"Yes", u"No"};
  // lang_same_text fills every language slot with one text; only slot 2 is then changed.
  lang_text_row title = lang_same_text(u"Title");
  title.text[2] = u"Titel";
  const lang_list_row yes = lang_same_list(kYes);
  // cur_lang is global, so it is saved here and put back at the end.
  const int saved = cur_lang;
  struct row {
    int lang;
    const char16_t* title;
    const char16_t* name;
  };
  const row rows[] = {{0, u"Title", u"English"},  {2, u"Titel", u"Deutsch"},     {4, u"Title", u"Italiano"},
                      {8, u"Title", u"Polski"},   {10, u"Title", u"Nederlands"}, {14, u"Title", u"Dansk"},
                      {15, u"Title", u"Svenska"}, {16, u"Title", u"English"},    {-1, u"Title", u"English"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.lang);
    cur_lang = r.lang;
    EXPECT_EQ(std::u16string(lang_text(title)), r.title);
    EXPECT_EQ(std::u16string(lang_list(yes)[1]), u"No");
    // Languages outside 0 to LANG_SLOTS - 1, here 16 and -1, fall back to slot 0 for texts, lists
    // and the name table.
    const int slot = r.lang >= 0 && r.lang < LANG_SLOTS ? r.lang : 0;
    EXPECT_EQ(std::u16string(lang_list(lang_names)[slot]), r.name);
  }
  cur_lang = saved;
}

}  // namespace
