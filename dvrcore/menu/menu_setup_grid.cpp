// The setup kit's free grids (menu_setup_grid.h): their keys, the focus
// move, and the channel grid.
#include "menu_setup_grid.h"
#include "menu_setup_internal.h"

#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_text.h"

namespace {

constexpr int kFont = 1;
constexpr int kChWidth = 48;
// One pixel past the 48-wide "CH" cell, matching the 1-pixel gap that a pitch of 66 over a width
// of 65 leaves between channel cells.
constexpr int kCellX = 49;  // the first channel cell from the table x
constexpr int kCellW = 65, kCellH = 24, kPitchX = 66, kPitchY = 25;
// The "CH" cell spans both channel rows: two 24-pixel cells plus the 1-pixel gap the 25 pitch
// leaves, so 49 high.
constexpr int kChHeight = 2 * kCellH + 1;
constexpr int kTextInset = 4;  // a marked cell's text from its left edge, when not centred
constexpr int kMarkGap = 2;

void draw_ch_cell(const setup_channel_grid& g, bool focused) {
  setup_draw_marked_cell(osg_rect{setup_table_x(), g.top, kChWidth, kChHeight}, u"CH", g.mark, g.plain, focused,
                         g.centred);
}

void draw_channel(const setup_channel_grid& g, int row, int column, bool focused) {
  const int n = setup_grid_channel(row, column);
  // "CH 1": the units digit last and, from 10 on, a 1 for the blank.
  char16_t text[] = u"CH 1";
  // Label built in place from the 0-based channel: n = 11 gives units digit 2 and, since 12 >= 10,
  // a '1' over the blank, so "CH12"; n = 0 stays "CH 1".
  text[3] = char16_t(u'0' + (n + 1) % 10);
  if (n + 1 >= 10) text[2] = u'1';
  const osg_rect r{setup_table_x() + kCellX + kPitchX * (column - 1), g.top + kPitchY * row, kCellW, kCellH};
  // Fill priority is focus first, then the current channel, then the grid's plain fill.
  osg_fill_rect(r.x, r.y, r.width, r.height, focused ? OSG_FOCUS : n == g.current ? OSG_PAGE : g.plain, 1);
  draw_wtext_aligned(text, r, focused ? OSG_PAGE : OSG_WHITE, kFont, text_align(0, 0));
}

}  // namespace

void setup_draw_marked_cell(const osg_rect& r, const char16_t* text, const bmp_image* mark, uint32_t fill, bool focused,
                            bool centred) {
  osg_fill_rect(r.x, r.y, r.width, r.height, focused ? OSG_FOCUS : fill, 1);
  int tw = 0, th = 0, bw = 0, bh = 0;
  wtext_size(text, kFont, &tw, &th);
  if (mark != nullptr) bmp_get_size(&bw, &bh, mark);
  // Centring counts the gap even without a mark (bw stays 0): width 48, text 20 and mark 10 give
  // an x of r.x + 8.
  const int x = centred ? r.x + (r.width - tw - kMarkGap - bw) / 2 : r.x + kTextInset;
  draw_wtext(x, r.y + (r.height - th) / 2, text, focused ? OSG_PAGE : OSG_WHITE, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
  if (mark != nullptr) draw_bmp(x + tw + kMarkGap, r.y + (r.height - bh) / 2, mark);
}

void setup_grid_focus(setup_screen* s, int row, int column) {
  table_rec& t = s->table;
  // Without this return the same element would get a plain draw and then a focused draw, a
  // needless redraw.
  if (row == t.cur_row && column == t.cur_col) return;
  s->def->hooks.element(s, t.cur_row, t.cur_col, 0);
  t.cur_row = row;
  t.cur_col = column;
  s->def->hooks.element(s, row, column, 1);
}

int setup_grid_key(setup_screen* s, const dvr_message* msg) {
  const setup_hooks& h = s->def->hooks;
  switch (msg->id) {
    case msg_key_menu:
      menu_back();
      return 1;
    case msg_key_enter:
      // The press hook receives only the column; the row is left for it to read from the table.
      if (h.press != nullptr) h.press(s, s->table.cur_col);
      return 1;
    case msg_key_left:
    case msg_key_right:
    case msg_key_up:
    case msg_key_down: {
      int row = s->table.cur_row, column = s->table.cur_col;
      // The move hook may rewrite row and column by the screen's rules; an unchanged pair leaves
      // the display alone.
      h.move(s, msg->id, &row, &column);
      setup_grid_focus(s, row, column);
      return 1;
    }
    default:
      return 0;
  }
}

void setup_draw_channel_cell(const setup_channel_grid& g, int row, int column, bool focused) {
  if (column == SETUP_GRID_CH_COLUMN)
    draw_ch_cell(g, focused);
  else
    draw_channel(g, row, column, focused);
}

bool setup_select_channel(const setup_channel_grid& g, int* current, int row, int column) {
  const int n = setup_grid_channel(row, column), old = *current;
  if (n == old) return false;
  // A copy, because g is const; setting its current to n makes the old cell draw with the plain
  // fill rather than the current one.
  setup_channel_grid now = g;
  *current = now.current = n;
  // Inverse of setup_grid_channel, with 8 channels per page: old = 11 gives row 1, column 4. Only
  // the old cell is redrawn here.
  draw_channel(now, old / SETUP_PAGE_CHANNELS, old % SETUP_PAGE_CHANNELS + 1, false);
  return true;
}

void setup_draw_channel_grid(const setup_channel_grid& g, int focus_row, int focus_column) {
  const bool on_grid = focus_row >= 0 && focus_row < SETUP_GRID_CHANNEL_ROWS;
  // A focus row outside 0..rows-1 leaves every cell plain, including "CH".
  draw_ch_cell(g, on_grid && focus_column == SETUP_GRID_CH_COLUMN);
  for (int r = 0; r < SETUP_GRID_CHANNEL_ROWS; ++r)
    for (int c = 1; c <= SETUP_GRID_LAST_COLUMN; ++c) draw_channel(g, r, c, r == focus_row && c == focus_column);
}
