// Table objects: drawing the header and the channel cells through the
// screen's callbacks, the dropdown editor of a cell and the focus row's
// movement.  The "2" variants are the same code with the Camera
// Configuration page (kNoPage for the base operations).
#include "menu_table.h"
#include "menu_table_testing.h"

#include <algorithm>
#include <new>

#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_trace.h"

namespace {

constexpr int kNoPage = -1;  // a base operation: no Camera Configuration page
constexpr int kTextFont = 1;
constexpr int kHeaderRow = 0;
constexpr int kFirstRow = 1;          // the first channel row
constexpr int kChoiceColumn = 1;      // decides whether a channel row is enabled
constexpr int kFirstValueColumn = 2;  // redrawn when the choice changes
constexpr int kMaxColumns = 32;       // one mark bit per column
constexpr int kPaleText = 0;          // text state 0: the pale text colour
const char* const kMarkFile = "all_down.bmp";

// The header mark, read at the first table_create and kept.
bmp_image* s_mark = nullptr;

// Cell `column` of a row record; null when the row has fewer cells.
const cell_rec* cell_of(const row_rec* row, int column) {
  if (row == nullptr || row->cells == nullptr || column < 0) return nullptr;
  for (int c = 0; c < column; ++c)
    if (row->cells[c] == nullptr) return nullptr;
  return row->cells[column];
}

const row_rec* row_of(const menu_table* t, int row) {
  const table_rec* tb = t->table;
  if (row < 0 || row >= tb->row_count || tb->rows == nullptr) return nullptr;
  return tb->rows[row];
}

bool accepts(const menu_table* t, int row, int from) {
  return t->row_check == nullptr || t->row_check(row, from, t->table) != 0;
}

// The Camera Configuration table's Audio cells that have no audio input:
// drawn pale.
bool pale(int row, int column, int page) {
  if (page == kNoPage || column != TABLE2_AUDIO_COLUMN || row < kFirstRow) return false;
  return page != 0 || row > TABLE2_AUDIO_LAST_ROW;
}

void draw_header(menu_table* t, int column, int flags, int focused) {
  const table_rec* tb = t->table;
  const cell_rec* cell = cell_of(row_of(t, kHeaderRow), column);
  if (cell == nullptr) return;
  const char16_t* text = t->headers != nullptr ? t->headers[column] : nullptr;
  int text_width = 0;
  if (text != nullptr) wtext_size(text, kTextFont, &text_width, nullptr);
  const bool marked = osg_table_option() == 0 && (t->header_marks >> column & 1u) != 0 && s_mark != nullptr;
  int mark_width = 0, mark_height = 0;
  if (marked) bmp_get_size(&mark_width, &mark_height, s_mark);
  const int whole = text_width + (marked ? TABLE_MARK_GAP + mark_width : 0);
  // The text (with its mark) centred: the header cell keeps its own record.
  cell_rec centred = *cell;
  centred.margin = (cell->width - whole) / 2;
  const int x = t->column_x[column];
  menu_draw_cell(x, tb->y, kHeaderRow, &centred, text, -1, flags, focused);
  if (marked && (flags & CELL_DRAW_TEXT)) {
    osg_wait_idle();
    draw_bmp(x + centred.margin + text_width + TABLE_MARK_GAP, tb->y + (MENU_CELL_HEIGHT - mark_height) / 2 + 1,
             s_mark);
  }
}

void draw_cell(menu_table* t, int row, int column, int flags, int focused, int page) {
  if (t == nullptr || column < 0 || column >= t->columns) return;
  if (row == kHeaderRow) {
    draw_header(t, column, flags, focused);
    return;
  }
  const cell_rec* cell = cell_of(row_of(t, row), column);
  if (cell == nullptr) return;
  const char16_t* text =
      (flags & CELL_DRAW_TEXT) && t->cell_text != nullptr ? t->cell_text(row, column, t->table) : nullptr;
  const int text_state = pale(row, column, page) ? kPaleText : -1;
  menu_draw_cell(t->column_x[column], t->table->y, row, cell, text, text_state, flags, focused);
}

bool is_focus(const menu_table* t, int row, int column) {
  return row == t->table->cur_row && column == t->table->cur_col;
}

void redraw_rows(menu_table* t, int page) {
  if (t == nullptr) return;
  for (int r = kFirstRow; r < t->table->row_count; ++r)
    for (int c = kFirstValueColumn; c < t->columns; ++c) draw_cell(t, r, c, CELL_DRAW_TEXT, is_focus(t, r, c), page);
}

void draw_column(menu_table* t, int column, int page) {
  if (t == nullptr) return;
  int last = t->table->row_count - 1;
  if (page == 0 && column == TABLE2_AUDIO_COLUMN) last = std::min(last, TABLE2_AUDIO_LAST_ROW);
  for (int r = kFirstRow; r <= last; ++r) draw_cell(t, r, column, CELL_DRAW_FILL, is_focus(t, r, column), page);
  for (int r = kFirstRow; r <= last; ++r) draw_cell(t, r, column, CELL_DRAW_TEXT, is_focus(t, r, column), page);
}

// ENTER on a cell without a list: the list of the column's options over it.
int open_list(menu_table* t, int row, int column, int page) {
  const cell_rec* cell = column < t->columns ? cell_of(row_of(t, row), column) : nullptr;
  if (cell == nullptr) return 0;
  int count = 0;
  const char16_t* const* texts = t->options != nullptr ? t->options(column, &count) : nullptr;
  int32_t* value = t->value != nullptr ? t->value(row, column, t->table) : nullptr;
  if (texts == nullptr || count <= 0 || value == nullptr) {
    TRACE("cell %d,%d has no %s: nothing to choose\n", row, column, value == nullptr ? "value word" : "options");
    return 0;
  }
  draw_cell(t, row, column, CELL_DRAW_FILL, 0, page);
  const int top = scroll_top_row(row, count);
  // dropdown_open keeps the selection inside the list: the word may come
  // from an import or the web bridge.
  dropdown_rec* list =
      dropdown_open(t->column_x[column], t->table->y + MENU_ROW_PITCH * top, cell->width, texts, count, *value);
  if (list == nullptr) return 0;
  t->dropdown = list;
  t->dropdown_open = 1;
  t->open_row = row;
  t->open_col = column;
  return 1;
}

// ENTER (store) or MENU (keep) with the list open.
void close_list(menu_table* t, bool store, int page) {
  const int row = t->open_row, column = t->open_col;
  if (store) {
    int32_t* value = t->value != nullptr ? t->value(row, column, t->table) : nullptr;
    if (value != nullptr) *value = dropdown_get_selected(t->dropdown);
  }
  dropdown_close(t->dropdown);
  t->dropdown = nullptr;
  t->dropdown_open = 0;
  draw_cell(t, row, column, CELL_DRAW_ALL, 1, page);
  // The choice column decides the channel row's look.  The header is the
  // screen's own row: its record stays.
  if (column != kChoiceColumn || row < kFirstRow || row >= t->table->row_count) return;
  t->table->rows[row] = accepts(t, row, row) ? t->enabled_row : t->disabled_row;
  for (int c = kFirstValueColumn; c < t->columns; ++c) draw_cell(t, row, c, CELL_DRAW_ALL, 0, page);
}

int key(menu_table* t, int row, int column, const dvr_message* msg, int page) {
  if (t == nullptr || msg == nullptr) return 0;
  if (t->dropdown_open) {
    switch (msg->id) {
      case msg_key_up:
      case msg_key_down:
        dropdown_key(t->dropdown, msg);
        break;
      case msg_key_enter:
      case msg_key_menu:
        close_list(t, msg->id == msg_key_enter, page);
        break;
      default:  // swallowed while the list is open
        break;
    }
    return 1;
  }
  if (msg->id != msg_key_enter) return 0;
  return open_list(t, row, column, page);
}

int move_row(menu_table* t, const dvr_message* msg, bool camera_variant) {
  if (t == nullptr || msg == nullptr) return 0;
  table_rec* tb = t->table;
  const int top = osg_table_option() != 0 ? 1 : 0;
  const int button = tb->row_count;
  const int from = tb->cur_row;
  // Rows of the choice columns are all reachable; value columns skip the
  // disabled ones.
  const bool skip = tb->cur_col > kChoiceColumn;
  if (msg->id == msg_key_up) {
    if (from <= top) {
      tb->cur_row = button;
      return 1;
    }
    int r = std::min(from, button) - 1;
    while (r > top && skip && !accepts(t, r, from)) --r;
    tb->cur_row = r;
    return 1;
  }
  if (msg->id == msg_key_down) {
    if (from >= button) {
      tb->cur_row = top;
      return 1;
    }
    if (camera_variant && tb->cur_col == TABLE2_AUDIO_COLUMN && from == TABLE2_AUDIO_LAST_ROW) {
      tb->cur_row = button;
      return 1;
    }
    int r = std::max(from + 1, top);
    while (r < button && skip && !accepts(t, r, from)) ++r;
    tb->cur_row = r;
    return 1;
  }
  return 0;
}

}  // namespace

menu_table* table_create(const menu_table_template* tmpl) {
  DVR_ASSERT(tmpl != nullptr && tmpl->table != nullptr && tmpl->column_x != nullptr);
  DVR_ASSERT(tmpl->columns > 0 && tmpl->columns <= kMaxColumns);
  if (s_mark == nullptr) s_mark = read_bmp(kMarkFile);
  menu_table* t = new (std::nothrow) menu_table{};
  if (t == nullptr) {
    TRACE("no memory for a table object\n");
    return nullptr;
  }
  t->enabled_row = tmpl->enabled_row;
  t->disabled_row = tmpl->disabled_row;
  t->table = tmpl->table;
  t->columns = tmpl->columns;
  t->column_x = tmpl->column_x;
  t->headers = tmpl->headers;
  t->header_marks = tmpl->header_marks;
  t->row_check = tmpl->row_check;
  t->options = tmpl->options;
  t->value = tmpl->value;
  t->cell_text = tmpl->cell_text;
  return t;
}

void table_destroy(menu_table* table) {
  if (table == nullptr) return;
  // A screen left with its list open would keep a slot of the save stack.
  if (table->dropdown_open) dropdown_close(table->dropdown);
  delete table;
}

void table_draw_cell(menu_table* table, int row, int column, int flags, int focused) {
  draw_cell(table, row, column, flags, focused, kNoPage);
}
void table_redraw_rows(menu_table* table) { redraw_rows(table, kNoPage); }
void table_draw_column(menu_table* table, int column) { draw_column(table, column, kNoPage); }
int table_key(menu_table* table, int row, int column, const dvr_message* msg) {
  return key(table, row, column, msg, kNoPage);
}
int table_move_row(menu_table* table, const dvr_message* msg) { return move_row(table, msg, false); }

void table_draw_cell2(menu_table* table, int row, int column, int flags, int focused, int page) {
  draw_cell(table, row, column, flags, focused, page != 0 ? 1 : 0);
}
void table_draw_column2(menu_table* table, int column, int page) { draw_column(table, column, page != 0 ? 1 : 0); }
void table_redraw_rows2(menu_table* table, int page) { redraw_rows(table, page != 0 ? 1 : 0); }
int table_key2(menu_table* table, int row, int column, const dvr_message* msg, int page) {
  return key(table, row, column, msg, page != 0 ? 1 : 0);
}
int table_move_row2(menu_table* table, const dvr_message* msg) { return move_row(table, msg, true); }

void menu_table_reset() {
  bmp_free(s_mark);
  s_mark = nullptr;
}
