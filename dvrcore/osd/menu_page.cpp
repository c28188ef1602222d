/*
 * Draws the screen framework's pages on the on-screen graphics layer: the page frame with its
 * title, buttons and help texts, the item rows with the focused row's sub-item panel, table cells,
 * edit texts and button faces. menu_show_page turns menu mode on and calls menu_draw_page, which
 * draws the frame and buttons, then menu_draw_items (rows, panel, tables[0], the screen's own draw
 * callback), then the bottom bar and help texts. Positions derive from the graphics layer's
 * margins and screen size, and narrow() picks the wide or narrow entry of each two-way layout
 * table. The two button faces are read once under a mutex and kept until menu_page_reset frees
 * them.
 */
#include "menu_page.h"
#include "menu_page_testing.h"

#include <cstring>
#include <mutex>

#include "mid_osg_bmp.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"

namespace {

// The layouts' 720-wide design and where they change for a narrow screen.
constexpr int kDesignWidth = 720;
// Compared with the full screen width, not the usable width narrow() tests, so the help texts
// shift only on a screen exactly 640 wide.
constexpr int kNarrowScreen = 640;  // help texts move 40 pixels left on it
constexpr int kHelpShift = 40;

// Page frame, relative to the margins (T) and the screen's bottom (H).
constexpr int kTopBarY = 40;
constexpr int kBodyY = 80;
// Example: H 480 and T 0 give 360 body lines, or 320 when the screen also has a bottom bar.
constexpr int kBodyLess = 120;  // H - T - 120 lines of body
constexpr int kBottomBarLines = 40;
constexpr int kTitleY = 50;
constexpr int kIconX[2] = {72, 32};        // wide, narrow
constexpr int kTitleX[2] = {72, 32};       // without an icon
constexpr int kTitleIconX[2] = {132, 92};  // with an icon
constexpr int kButtonRowFromBottom = 72;
constexpr int kBottomBarFromBottom = 80;
constexpr int kHelpFromBottom = 70;
constexpr int kTitleFont = 2;
constexpr int kTextFont = 1;

// Item rows.
constexpr int kItemTop = 79;
// Row i starts at T + 79 + 39 * i (row 2 at T + 157); each 38-line row leaves one line for the
// next row's separator.
constexpr int kItemPitch = 39;
constexpr int kItemHeight = 38;
constexpr int kItemWidth[2] = {285, 255};
constexpr int kItemBitmapX[2] = {72, 32};
constexpr int kItemBitmapY = 5;
constexpr int kItemTextX[2] = {72, 32};
constexpr int kItemTextBitmapX[2] = {117, 77};
constexpr int kItemTextY = 10;
constexpr int kItemArrowX[2] = {265, 235};
constexpr int kItemArrowY = 10;
const char* const kArrowNormal = "m_arrow_n.bmp";
const char* const kArrowFocused = "m_arrow_s.bmp";

// Sub-item panel.
constexpr int kPanelX[2] = {290, 260};
constexpr int kPanelWideWidth = 370;
constexpr int kPanelNarrowLess = 260;  // W - 260 on a narrow screen
constexpr int kSubRow = 30;
constexpr int kSubTextY = 5;

// Cells.
constexpr int kCellTextY = 7;
constexpr int kBarRow = 2;
constexpr int kBarY = 61;
constexpr int kBarHeight = 90;

// Edit texts.
constexpr int kEditX = 10;
constexpr int kEditY = 7;

// Indexed by a cell's fill or text state (0-2); menu_cell_fill_colour and menu_cell_text_colour
// map any other state to index 0.
const uint32_t kCellFill[3] = {OSG_ITEM, OSG_CELL_STATE1, OSG_CELL_STATE2};
const uint32_t kCellText[3] = {OSG_CELL_TEXT0, OSG_CELL_TEXT1, OSG_CELL_TEXT2};

// Button faces: read at first use, kept for the program's life.
const char* const kFaceFile[2] = {"button_n.bmp", "button_s.bmp"};
std::mutex s_face_lock;
bool s_faces_read = false;
bmp_image* s_face[2] = {nullptr, nullptr};

// 0 on a wide screen, 1 on a narrow one: the index of the two-way tables.
int narrow() { return osg_usable_width() < kDesignWidth ? 1 : 0; }

// The first call reads both files; a face that failed stays null, and no reread is tried until
// menu_page_reset clears the flag.
const bmp_image* face(int focused) {
  std::lock_guard<std::mutex> g(s_face_lock);
  if (!s_faces_read) {
    // A missing file is reported once by the reader and stays missing.
    for (int i = 0; i < 2; ++i) s_face[i] = read_bmp(kFaceFile[i]);
    s_faces_read = true;
  }
  return s_face[focused ? 1 : 0];
}

int panel_x() { return osg_left_margin() + kPanelX[narrow()]; }
// Example: a narrow usable width of 600 gives a 340-wide panel; a wide screen always gets 370.
int panel_width() { return narrow() ? osg_usable_width() - kPanelNarrowLess : kPanelWideWidth; }

// sub_selected holds n + 1 for sub-item n, so 3 focuses row 2 and 0 draws the list with no focused
// row.
void draw_focused_sub_panel(const menu_item& item) {
  const int selected = item.sub_selected - 1;
  if (item.sub_selected > 0) {
    // The selected row's fill first, then every text over the panel as it is.
    menu_draw_sub_item(u"", item.panel_x, item.panel_y, selected, SUB_ITEM_FOCUSED, 0);
    for (int i = 0; i < item.sub_count; ++i)
      menu_draw_sub_item(item.sub_texts[i], item.panel_x, item.panel_y, i,
                         i == selected ? SUB_ITEM_FOCUSED : SUB_ITEM_NORMAL, 1);
  } else {
    menu_draw_sub_items(item.sub_texts, item.panel_x, item.panel_y, item.sub_count, -1);
  }
}

}  // namespace

// Any state outside 0-2 falls back to the plain item fill.
uint32_t menu_cell_fill_colour(int fill_state) {
  return fill_state >= 0 && fill_state < 3 ? kCellFill[fill_state] : kCellFill[0];
}

uint32_t menu_cell_text_colour(int text_state) {
  return text_state >= 0 && text_state < 3 ? kCellText[text_state] : kCellText[0];
}

// ---- page and items ----------------------------------------------------------

void menu_show_page(menu_desc* screen) {
  // Menu mode is switched on before drawing, and on closing the screen is cleared before menu mode
  // is switched off.
  if (screen != nullptr) {
    osg_set_menu_mode(1);
    menu_draw_page(screen);
  } else {
    osg_clear_screen();
    osg_set_menu_mode(0);
  }
}

void menu_draw_page(menu_desc* screen) {
  const int L = osg_left_margin(), T = osg_top_margin(), W = osg_usable_width(), H = osg_screen_height();
  const int n = narrow();
  const int body = H - T - kBodyLess - (screen->bottom_bitmap >= 0 ? kBottomBarLines : 0);
  // A negative page bitmap means no frame: the whole screen is cleared instead of filling the body
  // and drawing the top bar.
  if (screen->page_bitmap < 0) {
    osg_clear_screen();
  } else {
    osg_fill_rect(L, T + kBodyY, W, body, OSG_PAGE, 0);
    draw_cached_bmp(L, T + kTopBarY, screen->page_bitmap);
  }
  if (screen->title_icon >= 0) draw_cached_bmp(L + kIconX[n], T + kTopBarY, screen->title_icon);
  if (screen->title != nullptr) {
    const int x = L + (screen->title_icon >= 0 ? kTitleIconX[n] : kTitleX[n]);
    draw_wtext(x, T + kTitleY, screen->title, OSG_WHITE, OSG_NO_COLOUR, kTitleFont, GLYPH_DRAW);
  }
  for (int i = 0; i < screen->button_count && screen->buttons != nullptr; ++i) {
    button_rec& b = screen->buttons[i];
    // A y of 0 is replaced in the record itself by the default row (H - 72), so later draws and
    // the screen's code see the real position.
    if (b.y == 0) b.y = H - kButtonRowFromBottom;
    menu_draw_button(&b, 0);
  }
  menu_draw_items(screen);
  if (screen->bottom_bitmap >= 0) draw_cached_bmp(L, H - kBottomBarFromBottom, screen->bottom_bitmap);
  const int shift = osg_screen_width() == kNarrowScreen ? kHelpShift : 0;
  for (int i = 0; i < screen->help_count && screen->help != nullptr; ++i) {
    const menu_help_text& t = screen->help[i];
    if (t.text != nullptr)
      draw_wtext(t.x - shift, H - kHelpFromBottom, t.text, OSG_WHITE, OSG_NO_COLOUR, kTextFont, GLYPH_DRAW);
  }
}

void menu_draw_items(menu_desc* screen) {
  // Rows are drawn in order with item_focus marking one; the panel follows only when that index is
  // in range and the row has sub-texts.
  for (int i = 0; i < screen->item_count && screen->items != nullptr; ++i)
    menu_draw_item_row(&screen->items[i], i, i == screen->item_focus);
  const int focus = screen->item_focus;
  if (screen->items != nullptr && focus >= 0 && focus < screen->item_count) {
    const menu_item& item = screen->items[focus];
    if (item.sub_texts != nullptr && item.sub_count > 0) draw_focused_sub_panel(item);
  }
  // Only tables[0] is drawn here; the screen's draw callback runs last so it can draw over
  // everything above.
  if (screen->tables != nullptr && screen->tables[0] != nullptr) table_draw_rows(screen->tables[0]);
  if (screen->draw) screen->draw();
}

void menu_draw_item_row(menu_item* item, int index, int focused) {
  const int L = osg_left_margin(), n = narrow();
  const int r = osg_top_margin() + kItemTop + kItemPitch * index;
  const int w = kItemWidth[n];
  // An entered row is filled with the page colour and gets white text and the normal arrow, so
  // focus shows in the panel instead.
  const bool entered = focused && item->sub_selected != 0;
  const int state = entered ? MENU_ITEM_ENTERED : focused ? MENU_ITEM_FOCUSED : MENU_ITEM_NORMAL;
  if (entered) {
    osg_fill_rect(L, r, w, kItemHeight, OSG_PAGE, 0);
  } else {
    const uint32_t fill = focused ? OSG_FOCUS : OSG_ITEM;
    // The first row has no separator and fills 37 lines from r + 1; the others take a 1-line
    // separator plus 37 lines when focused, or 2 plus 36 when not, 38 lines either way.
    if (index == 0) {
      osg_fill_rect(L, r + 1, w, kItemHeight - 1, fill, 0);
    } else {
      const int t = focused ? 1 : 2;
      osg_fill_rect(L, r, w, t, OSG_SEPARATOR, 0);
      osg_fill_rect(L, r + t, w, focused ? kItemHeight - 1 : kItemHeight - 2, fill, 0);
    }
  }
  const int bitmap = item->bitmap[state];
  if (bitmap >= 0) draw_cached_bmp(L + kItemBitmapX[n], r + kItemBitmapY, bitmap);
  // The fill and bitmap are issued first so the text lands on top of them.
  osg_wait_idle();
  if (item->text != nullptr) {
    const int x = L + (bitmap >= 0 ? kItemTextBitmapX[n] : kItemTextX[n]);
    draw_wtext(x, r + kItemTextY, item->text, entered ? OSG_WHITE : OSG_PAGE, OSG_NO_COLOUR, kTextFont, GLYPH_DRAW);
  }
  if (item->sub_texts != nullptr)
    draw_bmp_file(L + kItemArrowX[n], r + kItemArrowY, focused && !entered ? kArrowFocused : kArrowNormal);
}

// Text goes at panel_x() + dx, row `row` at y0 + 30 * row; a null or empty text draws only the
// fill, and no_fill skips the fill so only the text is drawn.
void menu_draw_sub_item(const char16_t* text, int dx, int y0, int row, int state, int no_fill) {
  const int x0 = panel_x();
  const int y = y0 + kSubRow * row;
  if (!no_fill) osg_fill_rect(x0, y, panel_width(), kSubRow, state == SUB_ITEM_FOCUSED ? OSG_FOCUS : OSG_PAGE, 1);
  if (text == nullptr || text[0] == 0) return;
  // Focused text uses the page colour on the focus fill, normal text is white, any other state is
  // drawn as disabled.
  const uint32_t colour = state == SUB_ITEM_FOCUSED ? OSG_PAGE : state == SUB_ITEM_NORMAL ? OSG_WHITE : OSG_DISABLED;
  draw_wtext(x0 + dx, y + kSubTextY, text, colour, OSG_NO_COLOUR, kTextFont, GLYPH_DRAW);
}

void menu_draw_sub_items(const char16_t* const* texts, int dx, int y0, int count, int focused) {
  for (int i = 0; i < count; ++i)
    menu_draw_sub_item(texts[i], dx, y0, i, i == focused ? SUB_ITEM_FOCUSED : SUB_ITEM_NORMAL, 0);
}

// Paints `rows` panel rows from line y with the page colour, removing their texts and focus.
void menu_clear_sub_items(int y, int rows) { osg_fill_rect(panel_x(), y, panel_width(), kSubRow * rows, OSG_PAGE, 1); }

// Up gives -1, down +1, any other message 0, for stepping a row or item focus.
int menu_item_step(const dvr_message* msg) {
  if (msg->id == msg_key_up) return -1;
  return msg->id == msg_key_down ? 1 : 0;
}

// ---- cells and tables ------------------------------------------------------------

void table_draw_rows(table_rec* table) {
  // Rows or cell lists that are null are skipped; each row's cells run left to right until a null
  // cell, x advancing by each cell's width.
  for (int r = 0; r < table->row_count && table->rows != nullptr; ++r) {
    const row_rec* row = table->rows[r];
    if (row == nullptr || row->cells == nullptr) continue;
    int x = table->x;
    for (int c = 0; row->cells[c] != nullptr; ++c) {
      // Column 0 is never drawn focused, even at the table's current position.
      const bool focused = r == table->cur_row && c == table->cur_col && c != 0;
      menu_draw_cell(x, table->y, r, row->cells[c], nullptr, -1, CELL_DRAW_FILL, focused);
      x += row->cells[c]->width;
    }
  }
}

void menu_draw_cell(int x, int y, int row, const cell_rec* cell, const char16_t* text, int text_state, int flags,
                    int focused) {
  menu_draw_cell_ex(x, y, row, cell, MENU_CELL_HEIGHT, text, text_state, flags, focused);
}

void menu_draw_cell_ex(int x, int y, int row, const cell_rec* cell, int row_height, const char16_t* text,
                       int text_state, int flags, int focused) {
  // Each row takes row_height plus one separator line: with a row height of 30, row 2 starts at y
  // + 62.
  const int top = y + (row_height + 1) * row;
  // One pixel short of the cell width, leaving a gap column before the next cell.
  const int w = cell->width - 1;
  if (flags & CELL_DRAW_FILL) {
    const uint32_t fill = focused ? OSG_FOCUS : menu_cell_fill_colour(cell_fill_of(cell->state));
    if (row == 0) {
      osg_fill_rect(x, top, w, row_height, fill, 0);
    } else {
      const int t = focused ? 1 : 2;
      osg_fill_rect(x, top, w, t, OSG_SEPARATOR, 0);
      osg_fill_rect(x, top + t, w, row_height - t, fill, 0);
    }
  }
  if ((flags & CELL_DRAW_TEXT) && text != nullptr) {
    osg_wait_idle();
    int tw = 0;
    wtext_size(text, kTextFont, &tw, nullptr);
    int offset = cell->margin;
    // The margin is kept unless the text would reach the right edge; then the text is centred.
    // Example: width 100, margin 10, text 95 wide gives 105 >= 99, so offset (100 - 95) / 2 = 2.
    if (offset + tw >= cell->width - 1) offset = (cell->width - tw) / 2;
    // A negative text_state uses the cell's own state.
    const uint32_t state = text_state < 0 ? cell->state : static_cast<uint32_t>(text_state);
    const uint32_t colour = focused ? OSG_PAGE : menu_cell_text_colour(cell_text_of(state));
    draw_wtext(x + offset, top + kCellTextY, text, colour, OSG_NO_COLOUR, kTextFont, GLYPH_DRAW);
  }
}

void menu_draw_cell_bar(int x, int y, int row, const cell_rec* cell, const char16_t*, int, int flags, int focused) {
  // Only row 2 with the fill flag draws anything; the text arguments are ignored.
  if (row != kBarRow || !(flags & CELL_DRAW_FILL)) return;
  const uint32_t fill = focused ? OSG_FOCUS : menu_cell_fill_colour(cell_fill_of(cell->state));
  osg_fill_rect(x, y + kBarY, cell->width - 1, kBarHeight, fill, 0);
}

void menu_draw_cell_text(const char16_t* text, uint32_t state, const osg_rect& rect) {
  if (text == nullptr) return;
  draw_wtext_aligned(text, rect, menu_cell_text_colour(cell_text_of(state)), kTextFont, text_align(0, 0));
}

// Characters equal to the one at the same position of `shown` get no glyph flags; the advance
// draw_glyph returns still moves the position, with a negative advance counted as 0. Returns the
// text's length in bytes.
int draw_edit_text(int x, int y, const char* shown, const char* text, int focused, int bright) {
  const uint32_t ink = focused ? OSG_PAGE : bright ? OSG_WHITE : OSG_CELL_TEXT0;
  const uint32_t back = focused ? OSG_FOCUS : OSG_ITEM;
  const size_t shown_len = shown != nullptr ? std::strlen(shown) : 0;
  const size_t len = std::strlen(text);
  int cx = x + kEditX;
  for (size_t i = 0; i < len; ++i) {
    const unsigned unit = static_cast<unsigned char>(text[i]);
    const bool same = i < shown_len && shown[i] == text[i];
    const int advance =
        draw_glyph(cx, y + kEditY, unit, ink, back, kTextFont, same ? 0 : GLYPH_BACKGROUND | GLYPH_DRAW);
    cx += advance > 0 ? advance : 0;
  }
  return static_cast<int>(len);
}

// ---- buttons ------------------------------------------------------------------------

void menu_draw_button(const button_rec* button, int focused) {
  // Without a face the button's text is not drawn either.
  const bmp_image* f = face(focused);
  if (f == nullptr) return;
  draw_bmp(button->x, button->y, f);
  if (button->text == nullptr) return;
  int w = 0, h = 0;
  bmp_get_size(&w, &h, f);
  const osg_rect rect = {button->x, button->y, w, h};
  draw_wtext_aligned(button->text, rect, focused ? OSG_PAGE : OSG_WHITE, kTextFont, text_align(0, 0));
}

// The unfocused face's size, and 0 by 0 when that face could not be read; may trigger the first
// read.
void menu_button_size(int* width, int* height) {
  const bmp_image* f = face(0);
  int w = 0, h = 0;
  if (f != nullptr) bmp_get_size(&w, &h, f);
  if (width) *width = w;
  if (height) *height = h;
}

// Frees both faces and clears the read flag, so the next face() call reads the files again.
void menu_page_reset() {
  std::lock_guard<std::mutex> g(s_face_lock);
  for (bmp_image*& f : s_face) {
    bmp_free(f);
    f = nullptr;
  }
  s_faces_read = false;
}
