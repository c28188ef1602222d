/*
 * Edits a copy of one camera's 80-byte motion grid drawn straight onto the OSD. init_md copies the
 * caller's area into the single static editor s_md, draws every cell and shows the six-item menu.
 * md_area_action then routes each key either to the menu, while it is shown, or to the single-cell
 * or quarter mode the menu chose. A negative menu result ends the session, and only Save & Exit
 * copies the grid back into the caller's buffer; save_md_area separately copies it into the live
 * configuration. Cell and mark rectangles come from a geometry picked per display when the editor
 * opens.
 */
#include "menu_motion_area.h"

#include "menu_motion_area_testing.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "main_sysconf.h"
#include "menu_setup.h"
#include "mid_osg_draw.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "plat_display.h"

namespace {

constexpr int kStartRow = 9;
constexpr int kStartCol = 12;
constexpr int kHalfCols = 13;      // columns per quarter
constexpr int kHalfRows = 10;      // rows per quarter
constexpr uint8_t kEditKey = 110;  // the colour key while the editor is open
constexpr uint8_t kLiveKey = 230;  // the live view's colour key
constexpr int kMenuWindow = 2;     // the video window the menu is shown on
// Row bytes with all 26 columns set (bits 3-15 and 17-29); toggle_md_area fills a left quarter
// from bytes 0-1 and a right quarter from bytes 2-3.
const uint8_t kFullRow[4] = {0xF8, 0xFF, 0xFE, 0x3F};

const char16_t* const kItems[MD_MENU_ITEMS] = {u"Select All", u"Select One",  u"Select Quarter",
                                               u"Clear All",  u"Save & Exit", u"Exit"};
const lang_list_row kItemList = lang_same_list(kItems);

enum item_index { kSelectAll, kSelectOne, kSelectQuarter, kClearAll, kSaveExit, kExit };

// The one editor's whole state; init_md resets it to these defaults, so nothing carries over from
// an earlier session. In quarter mode row and col hold the quarter (0 or 1 each), not a cell.
struct md_editor {
  bool open = false;
  uint8_t area[MD_AREA_BYTES] = {};
  uint8_t* caller = nullptr;
  int row = kStartRow, col = kStartCol;
  int mode = -1;
  md_geometry geo{};
  // the menu
  int mx = 0, my = 0, mw = MD_MENU_WIDTH;
  int item = 0;
  bool shown = false;
};
md_editor s_md;

// Columns 0-12 map to bits 3-15 and columns 13-25 to bits 17-29, skipping bit 16; e.g. col 12 is
// bit 15 (byte 1, bit 7) and col 13 is bit 17 (byte 2, bit 1).
int bit_of(int col) { return col < kHalfCols ? col + 3 : col + 4; }

bool cell_set(const uint8_t* grid, int row, int col) {
  const int bit = bit_of(col);
  return (grid[4 * row + bit / 8] >> (bit % 8) & 1) != 0;
}

void fill(int x, int y, int w, int h, uint32_t colour) { osg_fill_rect(x, y, w, h, colour, 1); }

// One cell, with its focus mark or not.
void draw_cell(int row, int col, bool marked) {
  int x, y, w, h;
  md_cell_rect(s_md.geo, row, col, &x, &y, &w, &h);
  fill(x, y, w, h, cell_set(s_md.area, row, col) ? MD_SET_COLOUR : MD_CLEAR_COLOUR);
  if (!marked) return;
  md_mark_rect(s_md.geo, row, col, &x, &y, &w, &h);
  fill(x, y, w, h, MD_MARK_COLOUR);
}

void draw_all_cells() {
  for (int r = 0; r < MD_ROWS; ++r)
    for (int c = 0; c < MD_COLS; ++c) draw_cell(r, c, false);
}

// The cells of quarter (qr, qc), marked or not.
void draw_quarter(int qr, int qc, bool marked) {
  for (int r = qr * kHalfRows; r < (qr + 1) * kHalfRows; ++r)
    for (int c = qc * kHalfCols; c < (qc + 1) * kHalfCols; ++c) draw_cell(r, c, marked);
}

void draw_item(int i) {
  const int y = s_md.my + MD_ITEM_PITCH * i;
  fill(s_md.mx, y, s_md.mw, MD_ITEM_HEIGHT, i == s_md.item ? MD_ITEM_FOCUS_COLOUR : MD_ITEM_COLOUR);
  draw_wtext(s_md.mx + 10, y + 8, lang_list(kItemList)[i], MD_ITEM_TEXT_COLOUR, 0, 1, 2);
}

void show_menu() {
  // Guarded by shown so that each pushed region is popped once by hide_menu.
  if (s_md.shown) return;
  // The region is one pixel larger than the menu on every side; the black fill shows as a border
  // and as the one-pixel gap between items (pitch 37, height 36), e.g. h = 6 * 37 + 1 = 223.
  const int x = s_md.mx - 1, y = s_md.my - 1, w = s_md.mw + 2, h = MD_MENU_ITEMS * MD_ITEM_PITCH + 1;
  osg_push_region(x, y, w, h);
  fill(x, y, w, h, 0x000000);
  plat_display()->switch_window(1, kMenuWindow);
  for (int i = 0; i < MD_MENU_ITEMS; ++i) draw_item(i);
  s_md.shown = true;
}

void hide_menu() {
  if (!s_md.shown) return;
  plat_display()->switch_window(0, kMenuWindow);
  osg_pop_region(s_md.mx - 1, s_md.my - 1);
  s_md.shown = false;
}

int menu_key(const dvr_message* msg) {
  switch (msg->id) {
    case msg_key_menu:
      return MD_ENDED_EXIT;
    case msg_key_up:
    case msg_key_down: {
      const int old = s_md.item;
      // Adding MD_MENU_ITEMS - 1 steps back with wrap-around: UP on item 0 gives 5, DOWN on item 5
      // gives 0. The old item is redrawn unfocused before the new one is lit.
      s_md.item = (s_md.item + (msg->id == msg_key_up ? MD_MENU_ITEMS - 1 : 1)) % MD_MENU_ITEMS;
      draw_item(old);
      draw_item(s_md.item);
      return 1;
    }
    case msg_key_enter:
      break;
    default:
      return 0;
  }
  switch (s_md.item) {
    case kSelectAll:
    case kClearAll:
      for (int r = 0; r < MD_ROWS; ++r)
        for (int b = 0; b < 4; ++b) s_md.area[4 * r + b] = s_md.item == kSelectAll ? kFullRow[b] : 0;
      // The menu is hidden before the redraw and shown again after it, so the region it pushes is
      // taken over the new cells.
      hide_menu();
      draw_all_cells();
      show_menu();
      return 1;
    // Each choice of Select One restarts the cursor at (9, 12), and each choice of Select Quarter
    // restarts on the upper-left quarter.
    case kSelectOne:
      hide_menu();
      s_md.mode = 0;
      s_md.row = kStartRow, s_md.col = kStartCol;
      draw_cell(s_md.row, s_md.col, true);
      return 1;
    case kSelectQuarter:
      hide_menu();
      s_md.mode = 1;
      s_md.row = 0, s_md.col = 0;
      draw_quarter(0, 0, true);
      return 1;
    case kSaveExit:
      // A null caller area saves nothing back; md_area_action closes the editor on this negative
      // result.
      if (s_md.caller != nullptr) std::memcpy(s_md.caller, s_md.area, MD_AREA_BYTES);
      return MD_ENDED_SAVE;
    default:
      return MD_ENDED_EXIT;
  }
}

int single_key(const dvr_message* msg) {
  int row = s_md.row, col = s_md.col;
  switch (msg->id) {
    case msg_key_menu:
      // MENU only unmarks the cell and shows the menu; the cursor is not kept, since choosing
      // Select One again restarts at (9, 12).
      draw_cell(s_md.row, s_md.col, false);
      show_menu();
      return 1;
    case msg_key_left:
      // Moves wrap at the edges, e.g. LEFT from column 0 goes to column 25 and UP from row 0 goes
      // to row 19; the old cell is unmarked before the new one is marked.
      col = (col + MD_COLS - 1) % MD_COLS;
      break;
    case msg_key_right:
      col = (col + 1) % MD_COLS;
      break;
    case msg_key_up:
      row = (row + MD_ROWS - 1) % MD_ROWS;
      break;
    case msg_key_down:
      row = (row + 1) % MD_ROWS;
      break;
    case msg_key_enter:
      toggle_md_area(s_md.row, s_md.col, 0, s_md.area);
      draw_cell(s_md.row, s_md.col, true);
      return 1;
    default:
      return 0;
  }
  draw_cell(s_md.row, s_md.col, false);
  s_md.row = row, s_md.col = col;
  draw_cell(row, col, true);
  return 1;
}

int quarter_key(const dvr_message* msg) {
  int row = s_md.row, col = s_md.col;
  switch (msg->id) {
    case msg_key_menu:
      draw_quarter(s_md.row, s_md.col, false);
      show_menu();
      return 1;
    case msg_key_left:
    case msg_key_right:
      // With two quarters per axis, XOR 1 toggles between them, so LEFT and RIGHT (and UP and
      // DOWN) do the same.
      col ^= 1;
      break;
    case msg_key_up:
    case msg_key_down:
      row ^= 1;
      break;
    case msg_key_enter:
      toggle_md_area(s_md.row, s_md.col, 1, s_md.area);
      draw_quarter(s_md.row, s_md.col, true);
      return 1;
    // Unlike single-cell mode, every other key is reported as taken.
    default:
      return 1;
  }
  draw_quarter(s_md.row, s_md.col, false);
  s_md.row = row, s_md.col = col;
  draw_quarter(row, col, true);
  return 1;
}

}  // namespace

md_geometry md_current_geometry() {
  md_geometry g{};
  const monitoring_conf* mon = getconf_monitoring_ptr();
  // monitor_out 1 is the VGA output: an 800-pixel-wide VGA screen gets kind 0, any other 480-line
  // display gets kind 1, and the rest get kind 2.
  if (osg_screen_width() == 800 && mon->monitor_out == 1) {
    g = {27, 25, 54, 56, 54, 56, 0};
  } else if (osg_get_height() == 480) {
    g = {24, 20, 50, 41, 50, 41, 1};
  } else {
    g = {24, 24, 55, 53, 53, 52, 2};
  }
  return g;
}

// Cells start one pixel in from the grid lines and are trimmed by 6 pixels each way on kind 0,
// else by 2 in width and 3 in height; e.g. kind 1 cell (0, 0) is at x 51, y 42, size 22 x 17.
void md_cell_rect(const md_geometry& g, int row, int col, int* x, int* y, int* w, int* h) {
  *x = g.x0 + g.cell_w * col + 1;
  *y = g.y0 + g.cell_h * row + 1;
  *w = g.cell_w - (g.kind == 0 ? 6 : 2);
  *h = g.cell_h - (g.kind == 0 ? 6 : 3);
}

void md_mark_rect(const md_geometry& g, int row, int col, int* x, int* y, int* w, int* h) {
  // The mark sits a quarter cell in from the mark origin; e.g. kind 1 cell (0, 0): w4 6, h4 5, so
  // x 56, y 46, size 12 x 10.
  const int w4 = g.cell_w / 4, h4 = g.cell_h / 4;
  *x = g.mark_x0 + g.cell_w * col + w4;
  *y = g.mark_y0 + g.cell_h * row + h4;
  switch (g.kind) {
    case 0:
      *w = g.cell_w - 2 * w4 - 4, *h = g.cell_h - 2 * h4 - 4;
      break;
    case 1:
      *w = g.cell_w - 2 * w4, *h = g.cell_h - 2 * h4;
      break;
    default:
      *w = g.cell_w - 7, *h = g.cell_h - 9;
      break;
  }
}

void* init_md(uint8_t* area) {
  // A null area leaves the grid all clear and makes Save & Exit copy nothing back.
  s_md = md_editor{};
  s_md.open = true;
  s_md.geo = md_current_geometry();
  s_md.caller = area;
  if (area != nullptr) std::memcpy(s_md.area, area, MD_AREA_BYTES);
  std::printf("init_md(): %dx%d\n", s_md.geo.cell_w, s_md.geo.cell_h);
  std::printf("md.area[2] = 0x%x, md.area[3] = 0x%x\n", s_md.area[2], s_md.area[3]);
  osg_clear_screen();
  plat_display()->set_color_key(kEditKey, kEditKey, kEditKey, 0);
  draw_all_cells();
  // The menu's place is set after the cells are drawn and before show_menu reads it.
  s_md.mx = osg_left_margin() + MD_MENU_DX;
  s_md.my = osg_get_height() / 2 - MD_MENU_DY;
  s_md.item = 0;
  show_menu();
  return &s_md;
}

int md_area_action(dvr_message* msg) {
  // Messages after the end, or before init_md, are not taken.
  if (!s_md.open) return 0;
  int r;
  if (s_md.shown) {
    r = menu_key(msg);
    // Only the two end results are negative; the menu is hidden and the editor marked closed
    // before they are passed on.
    if (r < 0) {
      hide_menu();
      s_md.open = false;
    }
    return r;
  }
  if (s_md.mode == 0) return single_key(msg);
  if (s_md.mode == 1) return quarter_key(msg);
  return 0;
}

void md_area_close() {
  plat_display()->set_color_key(kLiveKey, kLiveKey, kLiveKey, 0);
  osg_clear_screen();
}

void save_md_area(int cam) {
  // An out-of-range camera is ignored; the recursive configuration mutex is held for the whole
  // copy.
  if (cam < 0 || cam >= CONF_CAMS) return;
  std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
  uint8_t* stored = getconf_event_ptr()->m_event_motion.cams[cam].area;
  for (int i = 0; i < MD_AREA_BYTES; ++i) {
    // The trace prints each edited byte next to the stored byte it replaces.
    std::printf("%d : 0x%x, 0x%x\n", i, s_md.area[i], stored[i]);
    stored[i] = s_md.area[i];
  }
}

void toggle_md_area(int row, int col, int mode, uint8_t* grid) {
  if (mode == 0) {
    const int bit = bit_of(col);
    const int byte = 4 * row + bit / 8;
    std::printf("\nbefore bit change : row=%d col=%d bit=%d area[%d]=%d", row, col, bit, byte, grid[byte]);
    grid[byte] = uint8_t(grid[byte] ^ (1u << (bit % 8)));
    return;
  }
  // In mode 1, col picks the left (bytes 0-1) or right (bytes 2-3) half, and row picks rows 0-9 or
  // 10-19.
  if (col < 0 || col > 1) setup_assert_failed(__FILE__, __LINE__, "col>=0 && col<=1");
  const int first = col * 2;
  // Any set byte in the quarter clears the whole quarter, and a quarter with nothing set is
  // filled; e.g. one watched cell in the upper-left quarter makes ENTER clear bytes 0-1 of rows
  // 0-9.
  bool any = false;
  for (int r = row * kHalfRows; r < (row + 1) * kHalfRows; ++r)
    any = any || grid[4 * r + first] != 0 || grid[4 * r + first + 1] != 0;
  for (int r = row * kHalfRows; r < (row + 1) * kHalfRows; ++r) {
    grid[4 * r + first] = any ? 0 : kFullRow[first];
    grid[4 * r + first + 1] = any ? 0 : kFullRow[first + 1];
  }
}

// grid points at the editor's own copy, so it shows later edits.
md_state_view md_state() { return {s_md.open, s_md.shown, s_md.item, s_md.mode, s_md.row, s_md.col, s_md.area}; }
