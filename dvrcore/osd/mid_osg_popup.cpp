// Popups: every kind made by popup_init, drawn over the screen with the save
// stack under them; the kinds' key handlers; the table popup's layout, cells
// and keys.
#include "mid_osg_popup.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "mid_osg_bmp.h"
#include "mid_osg_tvia.h"
#include "mid_util_trace.h"

namespace {

constexpr int kFont = 1;

// Boxes of kinds 0, 1, 6, 7.
constexpr int kTextPad = 20;         // width = widest line + 20 ...
constexpr int kWideTextFrom = 40;    // ... when it is at least 2 bw + 40 wide,
constexpr int kButtonsPad = 60;      // else 2 bw + 60
constexpr int kPlainExtra = 10;      // height (lines + 1) 20 + 10 for a plain message
constexpr int kButtonsExtra = 60;    // (lines + 1) 20 + 60 with buttons
constexpr int kButtonGap = 40;       // between the two buttons
constexpr int kButtonRowUp = 50;     // their top above the box's bottom
constexpr int kSingleButtonX = -20;  // kind 7's button at x + bw - 20 ...
constexpr int kSingleButtonUp = 42;  // ... and y + height - 42

// Message boxes (kinds 2-4).
const char* const kIconFile[3] = {"util_info.bmp", "util_warning.bmp", "util_warning2.bmp"};
constexpr int kIconMargin = 10;
constexpr int kBoxBaseHeight = 100;  // (lines - 1) 20 + 100
constexpr int kOkBottomUp = 8;       // the OK button ends 8 lines above the box's bottom

// Progress bar.
constexpr int kBarSpan = (POPUP_PROGRESS_CELLS - 1) * POPUP_PROGRESS_PITCH + POPUP_PROGRESS_CELL_WIDTH;  // 145
constexpr int kPercentShift = 20;  // the bar moves left to make room for the percentage
constexpr int kBarAboveButton = 18;
constexpr int kPercentX = 150;
constexpr int kPercentUp = 3;
constexpr int kMaxPercent = 100;
constexpr int kAllLitAbove = 99;

// Table popups.
constexpr int kTableSidePad = 40;  // box width = table width + 40
constexpr int kTableTop = 20;
constexpr int kTableBottomPad = 50;  // height = rows 31 + button height + 50
constexpr int kTwoButtonGap = 40;
constexpr int kThreeButtonGap = 20;
constexpr int kButtonRowPad = 10;  // the buttons' top: button height + 10 above the bottom
constexpr int kCellMargin = 10;
constexpr int kCellTextY = 7;
constexpr int kCheckLeft = 10;     // a check box 10 pixels from the column's left edge ...
constexpr int kCheckTextGap = 20;  // ... and the text from check width + 20
constexpr int kCentreGap = 5;      // centred: the text ends 5 pixels before the check box
constexpr int kTableFrame = 2;

// Message ids are held as uintptr_t, so the enum value is widened before the compare.
bool is_key(const dvr_message* msg, dvr_msg_id id) { return msg->id == static_cast<uintptr_t>(id); }
// MENU and ENTER both close a plain box; kinds with buttons read the answer from result, not from
// which of the two keys came.
bool ends_box(const dvr_message* msg) { return is_key(msg, msg_key_menu) || is_key(msg, msg_key_enter); }

// ---- boxes ------------------------------------------------------------------------

int widest_line(const char16_t* const* lines, int count) {
  // A null line counts as zero wide, so a hole in the list neither breaks the measure nor narrows
  // the box.
  int widest = 0;
  for (int i = 0; i < count; ++i) {
    int w = 0;
    if (lines[i] != nullptr) wtext_size(lines[i], kFont, &w, nullptr);
    widest = std::max(widest, w);
  }
  return widest;
}

// Centres a box of width x height in the design frame, saves what it covers
// (frame included) and draws it.
osg_rect place_box(popup_rec* p, int width, int height, uint32_t fill) {
  // The box is centred in the usable width and the screen height, then lifted by POPUP_RISE; the
  // frame lies outside it, which is why saved grows by the border on every side.
  const int x = osg_left_margin() + (osg_usable_width() - width) / 2;
  const int y = osg_top_margin() + (osg_screen_height() - height) / 2 - POPUP_RISE;
  const int b = POPUP_BORDER_WIDTH;
  p->saved = {x - b, y - b, width + 2 * b, height + 2 * b};
  // What the box covers goes on the save stack before anything is drawn; popup_close pops it again
  // at saved.x, saved.y, so popups must close in the reverse order of opening.
  osg_push_region(p->saved.x, p->saved.y, p->saved.width, p->saved.height);
  osg_fill_rect(x, y, width, height, fill, 0);
  osg_draw_frame(p->saved.x, p->saved.y, p->saved.width, p->saved.height, b, POPUP_BORDER);
  return {x, y, width, height};
}

// The lines white, centred, one every 20 lines from 8 below the box's top.
void draw_lines(const char16_t* const* lines, int count, const osg_rect& box) {
  // Line i's top is box.y + POPUP_TEXT_TOP + POPUP_LINE_PITCH * i; a null line leaves its row
  // blank, so the lines after it keep their places.
  for (int i = 0; i < count; ++i) {
    if (lines[i] == nullptr) continue;
    int w = 0;
    wtext_size(lines[i], kFont, &w, nullptr);
    draw_wtext(box.x + (box.width - w) / 2, box.y + POPUP_TEXT_TOP + POPUP_LINE_PITCH * i, lines[i], OSG_WHITE,
               OSG_NO_COLOUR, kFont, GLYPH_DRAW);
  }
}

// Width of a box of kinds 0, 1, 6, 7.
int box_width(const char16_t* const* lines, int count, int bw) {
  // With bw 80: a widest line of 250 reaches 2 * 80 + 40 = 200, so the box is 270 wide; a widest
  // line of 150 gives 2 * 80 + 60 = 220, room for both buttons and their gap.
  const int text = widest_line(lines, count);
  return text >= 2 * bw + kWideTextFrom ? text + kTextPad : 2 * bw + kButtonsPad;
}

void set_two_buttons(popup_rec* p, const osg_rect& box, int bw, const char16_t* first, const char16_t* second) {
  // Both buttons and the gap between them are centred: a 220-wide box with bw 80 puts the first at
  // box.x + (220 - 40 - 160) / 2 = box.x + 10 and the second 120 further right.
  const int x = box.x + (box.width - kButtonGap - 2 * bw) / 2;
  const int y = box.y + box.height - kButtonRowUp;
  p->button_count = 2;
  p->buttons[0] = button_rec{x, y, first};
  p->buttons[1] = button_rec{x + kButtonGap + bw, y, second};
}

// The " All" button carries the all control's check box at its left.
void draw_all_check(const popup_rec* p);

void draw_buttons(const popup_rec* p, int focused) {
  // focused is a button index; -1 draws every button unfocused, as the table popup does while a
  // cell holds the focus.
  for (int i = 0; i < p->button_count; ++i) menu_draw_button(&p->buttons[i], i == focused);
  if (p->kind == POPUP_TABLE && p->button_count == POPUP_MAX_BUTTONS) draw_all_check(p);
}

// ---- kinds' keys ------------------------------------------------------------------

int question_key(popup_rec* p, const dvr_message* msg) {
  // result starts at 1 (set in popup_init), so ENTER or MENU without a move answers with the
  // second button.
  if (ends_box(msg)) return 1;
  if (is_key(msg, msg_key_left) || is_key(msg, msg_key_right)) {
    // With exactly two buttons, left and right both just flip the focus between 0 and 1.
    p->result = p->result == 0 ? 1 : 0;
    draw_buttons(p, p->result);
    return 1;
  }
  return 0;
}

int message_box_key(popup_rec*, const dvr_message* msg) { return ends_box(msg) ? 1 : 0; }

int progress_key(popup_rec* p, const dvr_message* msg) {
  if (ends_box(msg)) return 1;
  // Only POPUP_PROGRESS has the Stop/Exit pair and a percentage; the plain running kind ignores
  // left and right.
  const bool with_percent = p->kind == POPUP_PROGRESS;
  if (with_percent && (is_key(msg, msg_key_left) || is_key(msg, msg_key_right))) return question_key(p, msg);
  if (is_key(msg, msg_backup_progress)) {
    // The bar's place depends on whether a percentage shows: kind 6 always
    // shows one, so a negative word shows 0 rather than moving the bar.
    const int percent = with_percent ? std::max(0, static_cast<int>(static_cast<int32_t>(msg->p3))) : -1;
    // reset is 0 here, so each progress message moves the running bar on by one step.
    popup_progress_bar(p, percent, 0);
    return 1;
  }
  return 0;
}

// ---- table popups -----------------------------------------------------------------

int cell_count(const table_popup_desc* d) { return d->rows * d->columns; }
// A shift by 32 is undefined for a 32-bit value, so 32 or more cells take the full mask; 5 cells
// give (1 << 5) - 1 = 0x1F.
uint32_t grid_mask(const table_popup_desc* d) { return cell_count(d) >= 32 ? 0xFFFFFFFFu : (1u << cell_count(d)) - 1; }
bool bit(uint32_t mask, int i) { return (mask >> i & 1u) != 0; }
// A negative all_index, or one past the grid, puts the all control on the " All" button rather
// than in a cell.
bool all_in_grid(const table_popup_desc* d) { return d->all_index >= 0 && d->all_index < cell_count(d); }
// The all state is set only when every bit of all_mask is set; bits outside all_mask do not count.
bool all_checked(const popup_rec* p) { return (p->bits & p->desc->all_mask) == p->desc->all_mask; }

// A description the popup can hold; a programming error otherwise.
bool table_desc_fits(const table_popup_desc* d) {
  if (d == nullptr) {
    TRACE("table popup without a description\n");
    return false;
  }
  // Rows and columns are each bounded before their product is taken, which keeps the product
  // small.
  if (d->rows < 1 || d->columns < 1 || d->columns > POPUP_TABLE_MAX_COLUMNS || d->rows > POPUP_TABLE_MAX_CELLS ||
      d->rows * d->columns > POPUP_TABLE_MAX_CELLS) {
    TRACE("table popup of %d x %d cells refused (at most %d cells, %d columns)\n", d->rows, d->columns,
          POPUP_TABLE_MAX_CELLS, POPUP_TABLE_MAX_COLUMNS);
    return false;
  }
  // Value-cell bits past the grid are masked off, so only real value cells demand value texts.
  if ((d->numeric_mask & grid_mask(d)) != 0 && (d->value_texts == nullptr || d->value_text_count < 1)) {
    TRACE("table popup with value cells but no value texts refused\n");
    return false;
  }
  return true;
}

// column_x holds each column's left offset from the table's left edge, filled in by
// table_popup_init.
int cell_x(const popup_rec* p, int col) { return p->table->x + p->column_x[col]; }
int row_top(const popup_rec* p, int row) { return p->table->y + MENU_ROW_PITCH * row; }

// A value cell's text: its value's text, none for a value outside the texts.
const char16_t* value_text(const popup_rec* p, int cell) {
  // Two neighbouring cells share one value: cells 4 and 5 both read values[2].
  const uint32_t v = p->values[cell / 2];
  // As an unsigned compare, any value at or past value_text_count gives no text.
  return v < static_cast<uint32_t>(p->desc->value_text_count) ? p->desc->value_texts[v] : nullptr;
}

void draw_check(int x, int y, bool checked) { draw_cached_bmp(x, y, checked ? BMP_CHECK_YES : BMP_CHECK_NO); }

void draw_all_check(const popup_rec* p) {
  const button_rec& b = p->buttons[0];
  // The check box sits kCheckLeft in from the button's left edge and is centred in the button's
  // height.
  draw_check(b.x + kCheckLeft, b.y + (p->button_height - p->check_height) / 2, all_checked(p));
}

// Cell `row`, `col`: fill, then its text and check box, or its value's text.
void draw_popup_cell(const popup_rec* p, int row, int col, int focused) {
  const table_popup_desc* d = p->desc;
  const int i = row * d->columns + col;
  // One cell_rec per column serves every row, so the width and margin come from the column alone.
  const cell_rec& cell = p->cells[col];
  const int x = cell_x(p, col);
  const int top = row_top(p, row);
  // menu_draw_cell gets the table's top and the row index, not the row's top, and with
  // CELL_DRAW_FILL only paints the cell's background.
  menu_draw_cell(x, p->table->y, row, &cell, nullptr, -1, CELL_DRAW_FILL, focused);
  // The fill is waited for before the text and check box go over it.
  osg_wait_idle();
  // The focused cell's ink is OSG_PAGE; the others take the text colour of the column cell's
  // state.
  const uint32_t ink = focused ? OSG_PAGE : menu_cell_text_colour(cell_text_of(cell.state));
  const char16_t* text = d->texts != nullptr ? d->texts[i] : nullptr;
  // An empty string counts as no text, so such a cell can still fall through to showing a value.
  if (text != nullptr && text[0] == 0) text = nullptr;
  // The all cell shows a check box even when it is not in check_mask, and its tick follows
  // all_checked, not its own bit.
  const bool is_all = all_in_grid(d) && i == d->all_index;
  const bool check = is_all || bit(d->check_mask, i);
  const int check_y = top + (MENU_CELL_HEIGHT - p->check_height) / 2;
  const bool checked = is_all ? all_checked(p) : bit(p->bits, i);
  int tw = 0;
  if (text != nullptr) wtext_size(text, kFont, &tw, nullptr);
  if (check) {
    // Uncentred, the check box is 10 pixels in from the left and the text starts at check width +
    // 20.
    int tx = x + p->check_width + kCheckTextGap;
    int cx = x + kCheckLeft;
    if (d->centre) {
      // Centred example: a 100-wide cell, 40-wide text and a 16-wide check give a block of 61,
      // text at x + 19 and the check at x + 64.
      const int block = (text != nullptr ? tw + kCentreGap : 0) + p->check_width;
      tx = x + (cell.width - block) / 2;
      cx = tx + (text != nullptr ? tw + kCentreGap : 0);
    }
    if (text != nullptr) draw_wtext(tx, top + kCellTextY, text, ink, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
    draw_check(cx, check_y, checked);
  } else if (text != nullptr) {
    int offset = cell.margin;
    // Text that would reach the cell's last pixel is centred instead: with margin 10 in a 100-wide
    // cell, 88 still fits, while 90 gives 100 >= 99 and an offset of 5.
    if (offset + tw >= cell.width - 1) offset = (cell.width - tw) / 2;
    draw_wtext(x + offset, top + kCellTextY, text, ink, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
  } else if (bit(d->numeric_mask, i)) {
    const char16_t* shown = value_text(p, i);
    if (shown != nullptr) {
      int vw = 0;
      wtext_size(shown, kFont, &vw, nullptr);
      draw_wtext(x + (cell.width - vw) / 2, top + kCellTextY, shown, ink, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
    }
  }
}

void draw_cell_traced(const popup_rec* p, int row, int col, int focused) {
  // Each traced redraw logs the cell and whether it is drawn focused, then draws it.
  if (focused)
    TRACE_FL("draw_popup_cell(%d,%d,1)\n", row, col);
  else
    TRACE_FL("draw_popup_cell(%d,%d,0)\n", row, col);
  draw_popup_cell(p, row, col, focused);
}

bool is_cursor(const popup_rec* p, int row, int col) {
  // While the buttons hold the focus, no cell is drawn as the cursor.
  return !p->focus_i && row == p->table->cur_row && col == p->table->cur_col;
}

// Every cell showing a check box, and the " All" button.
void redraw_checks(const popup_rec* p) {
  const table_popup_desc* d = p->desc;
  // Only cells that show a check box are redrawn; the cursor cell keeps its focused look.
  for (int i = 0; i < cell_count(d); ++i) {
    const bool is_all = all_in_grid(d) && i == d->all_index;
    if (!is_all && !bit(d->check_mask, i)) continue;
    const int row = i / d->columns, col = i % d->columns;
    draw_popup_cell(p, row, col, is_cursor(p, row, col));
  }
  // The " All" button and its check exist only when the popup has POPUP_MAX_BUTTONS buttons.
  if (p->button_count == POPUP_MAX_BUTTONS) draw_all_check(p);
}

void toggle_all(popup_rec* p) {
  // From all checked, every bit is cleared; otherwise bits become exactly all_mask, which also
  // clears any check outside all_mask.
  p->bits = all_checked(p) ? 0 : p->desc->all_mask;
  redraw_checks(p);
}

void move_cursor(popup_rec* p, int row, int col) {
  table_rec* t = p->table;
  // The old cell is drawn unfocused before the move, so only one cell ever shows the cursor.
  draw_cell_traced(p, t->cur_row, t->cur_col, 0);
  t->cur_row = row;
  t->cur_col = col;
  draw_cell_traced(p, row, col, 1);
}

void focus_buttons(popup_rec* p) {
  draw_cell_traced(p, p->table->cur_row, p->table->cur_col, 0);
  // Focus lands on the first button (result 0); focus_i makes is_cursor false for every cell.
  p->focus_i = 1;
  p->result = 0;
  TRACE_FL("focus_i=%d\n", p->focus_i);
  draw_buttons(p, p->result);
}

void focus_table(popup_rec* p, int row) {
  p->focus_i = 0;
  // result goes back to the last button, as table_popup_init sets it, and no button is drawn
  // focused while a cell has the focus.
  p->result = p->button_count - 1;
  // Only the row changes; the cursor's column is kept.
  p->table->cur_row = row;
  TRACE_FL("table=%d,%d\n", p->table->cur_row, p->table->cur_col);
  draw_buttons(p, -1);
  draw_cell_traced(p, p->table->cur_row, p->table->cur_col, 1);
}

void close_spin_box(popup_rec* p, bool store) {
  table_rec* t = p->table;
  const int i = t->cur_row * p->desc->columns + t->cur_col;
  // trimbox_close hands back the box's value in either case; store decides whether it is kept.
  const int value = trimbox_close(p->spin_box);
  p->spin_box = nullptr;
  if (store) p->values[i / 2] = static_cast<uint32_t>(value);
  draw_popup_cell(p, t->cur_row, t->cur_col, 1);
  // The other cell of the pair shows the same value.
  const int pair = i ^ 1;
  // i ^ 1 flips the low bit, so cell 4 pairs with 5 and 5 with 4; the partner is redrawn only when
  // it exists and is a value cell.
  if (store && pair < cell_count(p->desc) && bit(p->desc->numeric_mask, pair))
    draw_popup_cell(p, pair / p->desc->columns, pair % p->desc->columns, 0);
}

void cell_enter(popup_rec* p) {
  const table_popup_desc* d = p->desc;
  const table_rec* t = p->table;
  const int i = t->cur_row * d->columns + t->cur_col;
  // The all cell toggles every check at once, whatever its own bit holds.
  if (all_in_grid(d) && i == d->all_index) {
    toggle_all(p);
  } else if (bit(d->check_mask, i)) {
    // The all state before and after the toggle decides whether the all control has to be redrawn.
    const bool was_all = all_checked(p);
    // bits keeps one bit per cell index; it is packed only by store_back.
    p->bits ^= 1u << i;
    draw_popup_cell(p, t->cur_row, t->cur_col, 1);
    if (all_checked(p) != was_all) {
      if (all_in_grid(d))
        draw_popup_cell(p, d->all_index / d->columns, d->all_index % d->columns, 0);
      else if (p->button_count == POPUP_MAX_BUTTONS)
        draw_all_check(p);
    }
  } else if (bit(d->numeric_mask, i)) {
    // The spin box is centred on the widest value text, runs from 0 to value_text_count - 1 in
    // steps of 1 and starts at the cell's current value.
    const int x = cell_x(p, t->cur_col) + (p->cells[t->cur_col].width - p->value_text_width) / 2;
    p->spin_box = trimbox_open(x, row_top(p, t->cur_row), 0, d->value_text_count - 1,
                               static_cast<int>(p->values[i / 2]), 1, 1, d->value_texts);
  }
}

// "OK": the check bits packed back (the n-th check cell is bit n) and the
// values copied back.
void store_back(popup_rec* p) {
  const table_popup_desc* d = p->desc;
  // With check_mask 0b1010, cell 1 packs to bit 0 and cell 3 to bit 1, so bits 0b1000 pack to
  // 0b10.
  uint32_t packed = 0;
  int n = 0;
  for (int i = 0; i < cell_count(d); ++i) {
    if (!bit(d->check_mask, i)) continue;
    if (bit(p->bits, i)) packed |= 1u << n;
    ++n;
  }
  TRACE_FL("mask=0x%X, val=0x%X\n", p->bits, packed);
  // Without a value pointer the packed bits are only traced.
  if (d->value != nullptr) *d->value = packed;
  // Values are copied back only when there are value cells and somewhere to put them; all
  // POPUP_TABLE_VALUES slots go back.
  if ((d->numeric_mask & grid_mask(d)) != 0 && d->values != nullptr)
    std::copy(p->values, p->values + POPUP_TABLE_VALUES, d->values);
}

int ended(popup_rec* p) {
  // For a table popup, 1 means finished, with result holding the button that ends it.
  TRACE_FL("ret=%d,(%d,%d)\n", p->result, p->table->cur_row, p->table->cur_col);
  return 1;
}

}  // namespace

// ---- making, keys, closing ---------------------------------------------------

table_popup_desc table_popup_ticks(int rows, int width, uint32_t* value, const char16_t* const* texts) {
  // Each row is one check cell in a single column; with no all cell the popup gets three buttons,
  // " All" among them. For 4 rows the mask is 0xF for both checks and all.
  const uint32_t lines = rows >= POPUP_TABLE_MAX_CELLS ? 0xFFFFFFFFu : (1u << rows) - 1;
  table_popup_desc d{};
  d.rows = rows;
  d.columns = 1;
  d.widths[0] = width;
  d.value = value;
  d.check_mask = lines;
  d.all_mask = lines;
  d.all_index = -1;  // no all control
  d.texts = texts;
  return d;
}

popup_rec* popup_init(const char16_t* const* lines, int count, void* arg, int kind, int frame_colour) {
  // A kind outside POPUP_MESSAGE..POPUP_KIND_LAST gives nullptr before anything is drawn.
  if (kind < POPUP_MESSAGE || kind > POPUP_KIND_LAST) return nullptr;
  if (kind == POPUP_TABLE && !table_desc_fits(static_cast<const table_popup_desc*>(arg))) return nullptr;
  // Null lines or a negative count draw as no lines.
  if (lines == nullptr || count < 0) count = 0;
  popup_rec* popup = new (std::nothrow) popup_rec{};
  DVR_ASSERT(popup);
  popup->kind = kind;
  // A negative frame colour selects OSG_PAGE.
  popup->frame_colour = frame_colour < 0 ? OSG_PAGE : static_cast<uint32_t>(frame_colour);
  switch (kind) {
    case POPUP_MESSAGE:
      popup_plain_message(lines, count, popup);
      break;
    case POPUP_QUESTION: {
      const int* choice = static_cast<const int*>(arg);
      popup->result = 1;
      popup->key = question_key;
      // arg points to an int that picks Stop/Exit; null or any other value gives OK/Cancel.
      popup_question(lines, count, popup, choice != nullptr && *choice == POPUP_BUTTONS_STOP_EXIT);
      break;
    }
    case POPUP_INFO:
    case POPUP_WARNING:
    case POPUP_WARNING2:
      popup->key = message_box_key;
      popup_message_box(lines, count, kind, popup);
      break;
    case POPUP_TABLE:
      // arg is the table description already checked by table_desc_fits above.
      popup->desc = static_cast<const table_popup_desc*>(arg);
      table_popup_init(popup, table_popup_key);
      break;
    case POPUP_PROGRESS: {
      const int* percent = static_cast<const int*>(arg);
      popup->result = 1;
      popup->key = progress_key;
      // A negative or missing start percent shows as 0.
      popup_progress(lines, count, popup, POPUP_PROGRESS_PERCENT, percent != nullptr ? std::max(0, *percent) : 0);
      break;
    }
    default:  // POPUP_PROGRESS_PLAIN
      popup->result = 1;
      popup->key = progress_key;
      popup_progress(lines, count, popup, POPUP_PROGRESS_RUNNING, -1);
      break;
  }
  return popup;
}

int popup_key(popup_rec* popup, const dvr_message* msg) {
  // A popup without a key handler, such as a plain message, takes no key and always gives 0.
  if (popup == nullptr || msg == nullptr || popup->key == nullptr) return 0;
  return popup->key(popup, msg);
}

int popup_close(popup_rec* popup) {
  // -1 for no popup cannot be mistaken for a button index.
  if (popup == nullptr) return -1;
  // A table popup closed by its screen while its own box or spin box is
  // open: the box comes off the save stack first, the spin box is dropped.
  if (popup->sub_popup != nullptr) popup_close(popup->sub_popup);
  // The spin box is only marked closed here; the region it covered is not popped.
  if (popup->spin_box != nullptr) popup->spin_box->open = 0;
  osg_pop_region(popup->saved.x, popup->saved.y);
  const int result = popup->result;
  delete popup;
  return result;
}

// ---- the kinds' drawing -------------------------------------------------------

void popup_plain_message(const char16_t* const* lines, int count, popup_rec* popup) {
  int bw = 0;
  menu_button_size(&bw, nullptr);
  // Three lines give (3 + 1) * 20 + 10 = 90 lines of height.
  const int height = (count + 1) * POPUP_LINE_PITCH + kPlainExtra;
  const osg_rect box = place_box(popup, box_width(lines, count, bw), height, POPUP_FILL);
  draw_lines(lines, count, box);
}

void popup_question(const char16_t* const* lines, int count, popup_rec* popup, int stop_exit) {
  int bw = 0;
  menu_button_size(&bw, nullptr);
  // The buttons need 60 more: three lines give (3 + 1) * 20 + 60 = 140.
  const int height = (count + 1) * POPUP_LINE_PITCH + kButtonsExtra;
  const osg_rect box = place_box(popup, box_width(lines, count, bw), height, POPUP_FILL);
  draw_lines(lines, count, box);
  if (stop_exit)
    set_two_buttons(popup, box, bw, lang_text(lang_popup_stop), lang_text(lang_popup_exit));
  else
    set_two_buttons(popup, box, bw, lang_text(lang_popup_ok), lang_text(lang_popup_cancel));
  draw_buttons(popup, popup->result);
}

void popup_message_box(const char16_t* const* lines, int count, int kind, popup_rec* popup) {
  // The three message kinds must run on from POPUP_INFO in the order of kIconFile.
  bmp_image* icon = read_bmp_required(kIconFile[kind - POPUP_INFO]);
  int iw = 0, ih = 0, bw = 0, bh = 0;
  bmp_get_size(&iw, &ih, icon);
  menu_button_size(&bw, &bh);
  const int widest = widest_line(lines, count);
  const int width = widest + kTextPad + iw;
  // One line gives a height of 100; each further line adds 20.
  const int height = (count - 1) * POPUP_LINE_PITCH + kBoxBaseHeight;
  const osg_rect box = place_box(popup, width, height, POPUP_FILL);
  draw_bmp(box.x + kIconMargin, box.y + kIconMargin, icon);
  for (int i = 0; i < count; ++i) {
    if (lines[i] == nullptr) continue;
    int th = 0;
    wtext_size(lines[i], kFont, nullptr, &th);
    // Each line's band starts right of the icon; the first is centred on the icon's height, each
    // next one 20 lower, and every band is as wide as the widest line.
    const osg_rect band = {box.x + iw + kIconMargin, box.y + (ih - th) / 2 + kIconMargin + POPUP_LINE_PITCH * i, widest,
                           POPUP_LINE_PITCH};
    draw_wtext_aligned(lines[i], band, OSG_WHITE, kFont, text_align(0, 0));
  }
  popup->button_count = 1;
  // The OK button is centred, its bottom kOkBottomUp above the box's bottom.
  popup->buttons[0] = button_rec{box.x + (width - bw) / 2, box.y + height - kOkBottomUp - bh, lang_text(lang_popup_ok)};
  draw_buttons(popup, 0);
  // Only the icon's pixels stay on screen; the image is freed once drawn.
  bmp_free(icon);
}

void popup_progress(const char16_t* const* lines, int count, popup_rec* popup, int mode, int percent) {
  int bw = 0;
  menu_button_size(&bw, nullptr);
  const int height = (count + 1) * POPUP_LINE_PITCH + kButtonsExtra;
  const osg_rect box = place_box(popup, box_width(lines, count, bw), height, POPUP_FILL);
  draw_lines(lines, count, box);
  if (mode == POPUP_PROGRESS_PERCENT) {
    // result is 1 from popup_init, so Exit is drawn focused.
    set_two_buttons(popup, box, bw, lang_text(lang_popup_stop), lang_text(lang_popup_exit));
    draw_buttons(popup, popup->result);
  } else {
    // One button: shown focused, it is what ENTER presses.
    popup->button_count = 1;
    popup->buttons[0] =
        button_rec{box.x + bw + kSingleButtonX, box.y + height - kSingleButtonUp, lang_text(lang_popup_exit)};
    draw_buttons(popup, 0);
  }
  // The bar starts empty; plain mode passes -1, so no percentage shows and the bar stays centred.
  popup_progress_bar(popup, mode == POPUP_PROGRESS_PERCENT ? percent : -1, 1);
}

void popup_progress_bar(popup_rec* popup, int percent, int reset) {
  // progress_step counts lit cells; going past POPUP_PROGRESS_CELLS wraps it to 0, so the bar
  // fills one cell per call and then starts empty again.
  if (reset)
    popup->progress_step = 0;
  else if (++popup->progress_step > POPUP_PROGRESS_CELLS)
    popup->progress_step = 0;
  // The bar is centred in the saved area, 20 pixels further left when a percentage shows beside
  // it.
  const int x0 = popup->saved.x + (popup->saved.width - kBarSpan) / 2 - (percent >= 0 ? kPercentShift : 0);
  const int top = popup->buttons[0].y - kBarAboveButton;
  for (int i = 0; i < POPUP_PROGRESS_CELLS; ++i) {
    // A percentage above 99 lights the whole bar; below that only the step decides, and the
    // percentage appears only as text.
    const bool lit = percent > kAllLitAbove || i < popup->progress_step;
    osg_fill_rect(x0 + POPUP_PROGRESS_PITCH * i, top, POPUP_PROGRESS_CELL_WIDTH, POPUP_PROGRESS_CELL_HEIGHT,
                  lit ? OSG_FOCUS : OSG_PAGE, i == POPUP_PROGRESS_CELLS - 1);
  }
  if (percent >= 0) {
    char text[16];
    // Width 3 keeps the digits in place, and the trailing spaces drawn on POPUP_FILL cover any
    // longer text left behind; values above 100 show as 100.
    std::snprintf(text, sizeof text, "%3d %%  ", std::min(percent, kMaxPercent));
    draw_text(x0 + kPercentX, top - kPercentUp, text, OSG_PAGE, POPUP_FILL, kFont, GLYPH_BACKGROUND | GLYPH_DRAW);
  }
}

// ---- table popups -------------------------------------------------------------

void table_popup_init(popup_rec* popup, popup_key_fn key) {
  const table_popup_desc* d = popup->desc;
  TRACE_FL("%s(%p)\n", "table_popup_init", static_cast<const void*>(d));
  popup->key = key;
  // A caller's table is used and not owned (own_table 0); otherwise the popup's own table_store
  // serves.
  if (d->table != nullptr) {
    popup->table = d->table;
    popup->own_table = 0;
  } else {
    popup->table_store = table_rec{};
    popup->table = &popup->table_store;
    popup->own_table = 1;
  }

  // The caller's packed bits spread over the check cells.
  const uint32_t org = d->value != nullptr ? *d->value : 0;
  popup->bits = 0;
  // Unpacking example: org 0b10 with check_mask 0b1010 sets bit 3, since cell 3 is the second
  // check cell.
  for (int i = 0, n = 0; i < cell_count(d); ++i) {
    if (!bit(d->check_mask, i)) continue;
    if (bit(org, n)) popup->bits |= 1u << i;
    ++n;
  }
  TRACE_FL("org=0x%X, mask=0x%X\n", org, d->check_mask);

  if ((d->numeric_mask & grid_mask(d)) != 0) {
    if (d->values != nullptr) std::copy(d->values, d->values + POPUP_TABLE_VALUES, popup->values);
    // The widest value text later centres the spin box over a value cell.
    popup->value_text_width = widest_line(d->value_texts, d->value_text_count);
  }

  menu_button_size(&popup->button_width, &popup->button_height);
  cached_bmp_size(&popup->check_width, &popup->check_height, BMP_CHECK_NO);
  const int bw = popup->button_width, bh = popup->button_height;
  int gap = kTwoButtonGap;
  popup->button_count = 2;
  popup->buttons[0].text = lang_text(lang_popup_ok);
  popup->buttons[1].text = lang_text(lang_popup_cancel);
  // With the all cell in the grid the buttons are OK and Cancel 40 apart, otherwise All, OK and
  // Cancel 20 apart; either way OK is n - 2 and Cancel n - 1, which button_action relies on.
  if (!all_in_grid(d)) {
    gap = kThreeButtonGap;
    popup->button_count = 3;
    popup->buttons[0].text = lang_text(lang_popup_all);
    popup->buttons[1].text = lang_text(lang_popup_ok);
    popup->buttons[2].text = lang_text(lang_popup_cancel);
  }

  // Columns side by side; one row record serves every row.
  popup->column_x[0] = 0;
  for (int c = 0; c < d->columns; ++c) {
    popup->cells[c] = cell_rec{kCellMargin, d->widths[c], cell_state(0, 1)};
    popup->cell_list[c] = &popup->cells[c];
    // Widths 120 and 80 give column_x 0, 120, 200 and a table 200 wide.
    popup->column_x[c + 1] = popup->column_x[c] + d->widths[c];
  }
  // The cell list ends with a null after the last column.
  popup->cell_list[d->columns] = nullptr;
  popup->row = row_rec{popup->cell_list, nullptr, nullptr};
  for (int r = 0; r < d->rows; ++r) popup->row_list[r] = &popup->row;
  const int table_width = popup->column_x[d->columns];

  int width = table_width + kTableSidePad;
  // The box is at least wide enough for the buttons: three of 80 with gap 20 need 300, more than
  // 200 + 40.
  width = std::max(width, popup->button_count * (bw + gap));
  const int height = d->rows * MENU_ROW_PITCH + bh + kTableBottomPad;
  const osg_rect box = place_box(popup, width, height, POPUP_TABLE_FILL);

  table_rec* t = popup->table;
  // A 300-wide box and a 200-wide table put the table at box.x + 50.
  t->x = box.x + (width - table_width) / 2;
  t->y = box.y + kTableTop;
  t->cur_row = 0;
  t->cur_col = 0;
  t->rows = popup->row_list;
  t->row_count = d->rows;
  popup->focus_i = 0;
  popup->result = popup->button_count - 1;

  // Three 80-wide buttons with gaps of 20 make a 280-wide group, so the first starts at box.x +
  // 10.
  const int group = popup->button_count * bw + (popup->button_count - 1) * gap;
  const int bx = box.x + (width - group) / 2;
  const int by = box.y + height - (bh + kButtonRowPad);
  for (int i = 0; i < popup->button_count; ++i) {
    popup->buttons[i].x = bx + i * (bw + gap);
    popup->buttons[i].y = by;
  }

  osg_draw_frame(t->x - kTableFrame, t->y - kTableFrame, table_width - 1 + 2 * kTableFrame,
                 d->rows * MENU_ROW_PITCH - 1 + 2 * kTableFrame, kTableFrame, POPUP_BORDER);
  draw_buttons(popup, -1);
  for (int r = 0; r < d->rows; ++r)
    for (int c = 0; c < d->columns; ++c) draw_popup_cell(popup, r, c, is_cursor(popup, r, c));
}

int table_popup_key(popup_rec* popup, const dvr_message* msg) {
  if (popup == nullptr || msg == nullptr) return 0;
  if (popup->sub_popup != nullptr) {
    // The sub popup is closed only when it took the key and the key was MENU or ENTER; the table
    // popup stays open either way.
    if (popup_key(popup->sub_popup, msg) && ends_box(msg)) {
      const int r = popup_close(popup->sub_popup);
      popup->sub_popup = nullptr;
      TRACE_FL("sub_popup=%p:%d\n", static_cast<void*>(popup->sub_popup), r);
    }
    return 0;
  }
  if (popup->spin_box != nullptr) {
    // Any other key is ignored while the spin box is open.
    if (is_key(msg, msg_key_up) || is_key(msg, msg_key_down))
      trimbox_key(popup->spin_box, msg);
    else if (is_key(msg, msg_key_enter))
      close_spin_box(popup, true);
    else if (is_key(msg, msg_key_menu))
      close_spin_box(popup, false);
    return 0;
  }
  if (is_key(msg, msg_key_menu)) {
    // Nothing was stored: the answer is the last button, "Cancel", wherever
    // the focus was.
    popup->result = popup->button_count - 1;
    return ended(popup);
  }
  // While the buttons have the focus every other key goes to button_action; MENU was handled
  // above.
  if (popup->focus_i) return button_action(popup, msg);

  const table_popup_desc* d = popup->desc;
  table_rec* t = popup->table;
  TRACE_FL("table->cur_row(%d/%d), table->cur_col(%d)\n", t->cur_row, d->rows, t->cur_col);
  if (is_key(msg, msg_key_left)) {
    // Left wraps: with 3 columns, left from column 0 gives (0 + 3 - 1) % 3 = 2.
    move_cursor(popup, t->cur_row, (t->cur_col + d->columns - 1) % d->columns);
  } else if (is_key(msg, msg_key_right)) {
    move_cursor(popup, t->cur_row, (t->cur_col + 1) % d->columns);
  } else if (is_key(msg, msg_key_up)) {
    // Up from the top row or down from the bottom row hands the focus to the buttons.
    if (t->cur_row == 0)
      focus_buttons(popup);
    else
      move_cursor(popup, t->cur_row - 1, t->cur_col);
  } else if (is_key(msg, msg_key_down)) {
    if (t->cur_row == d->rows - 1)
      focus_buttons(popup);
    else
      move_cursor(popup, t->cur_row + 1, t->cur_col);
  } else if (is_key(msg, msg_key_enter)) {
    cell_enter(popup);
  }
  // 0 keeps the popup open.
  return 0;
}

int button_action(popup_rec* popup, const dvr_message* msg) {
  if (popup == nullptr || msg == nullptr || popup->desc == nullptr) return 0;
  const int n = popup->button_count;
  const int focused = popup->result;
  TRACE_FL("btn(%d/%d)\n", focused, n);
  if (is_key(msg, msg_key_left) || is_key(msg, msg_key_right)) {
    // Focus wraps: with 3 buttons, left from 0 gives (0 + 2) % 3 = 2.
    popup->result = (focused + (is_key(msg, msg_key_left) ? n - 1 : 1)) % n;
    draw_buttons(popup, popup->result);
  } else if (is_key(msg, msg_key_up)) {
    // Up enters the table at its last row, down at its first, in the cursor's column.
    focus_table(popup, popup->desc->rows - 1);
  } else if (is_key(msg, msg_key_down)) {
    focus_table(popup, 0);
  } else if (is_key(msg, msg_key_enter)) {
    // Only a popup with POPUP_MAX_BUTTONS buttons has " All" as its first button.
    if (n == POPUP_MAX_BUTTONS && focused == 0) {
      toggle_all(popup);
    } else if (focused == n - 1) {
      return ended(popup);
    } else if (focused == n - 2) {
      const table_popup_desc* d = popup->desc;
      // With require_one set, OK needs at least one check bit inside the grid; otherwise an info
      // box opens over the table popup and the popup stays open.
      if (d->require_one && (popup->bits & d->check_mask & grid_mask(d)) == 0) {
        const char16_t* const lines[] = {lang_text(lang_popup_need_one)};
        popup->sub_popup = popup_init(lines, 1, nullptr, POPUP_INFO, static_cast<int>(POPUP_TABLE_FILL));
        TRACE_FL("sub_popup=%p:%d\n", static_cast<void*>(popup->sub_popup), popup->sub_popup->result);
        return 0;
      }
      store_back(popup);
      return ended(popup);
    }
  }
  return 0;
}

// ---- texts ---------------------------------------------------------------------

const lang_text_row lang_popup_ok = lang_same_text(u"OK");
const lang_text_row lang_popup_cancel = lang_same_text(u"Cancel");
const lang_text_row lang_popup_stop = lang_same_text(u"Stop");
const lang_text_row lang_popup_exit = lang_same_text(u"Exit");
const lang_text_row lang_popup_all = lang_same_text(u" All");
const lang_text_row lang_popup_need_one = lang_same_text(u"Select at least one.");
