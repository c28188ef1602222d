// The Record Mode screens' shared six-cell table (menu_record_table.h).
#include "menu_record_table.h"

#include <cstdio>

#include "menu_setup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_trace.h"
#include "mid_util_variant.h"

namespace {

constexpr int kCellMargin = 10;
constexpr int kMarkGap = 5;    // the mark after a caption
constexpr int kMarkDown = 12;  // below the row's top
constexpr int kFont = 1;
constexpr int kHalfCams = 8;
const char* const kAllDownBmp = "all_down.bmp";
const lang_text_row kCam = lang_same_text(u"Cam");
constexpr char16_t kCamEarlier[] = u"CAM";

bool is_key(const dvr_message* msg, uint32_t id) { return msg->id == id; }

int column_x(const rec_table* t, int column) {
  int x = t->table.x;
  for (int c = 0; c < column; ++c) x += t->widths[c];
  return x;
}

int half_of(int column) { return column > 2 ? 1 : 0; }

// Is the camera of `row` in `half` enabled (the header row always is).
bool row_enabled(const rec_table* t, int row, int half) {
  if (row == 0) return true;
  return rec_table_enabled(t, rec_table_cam(row, half == 0 ? 1 : 4));
}

void focus(rec_table* t, int row, int column) {
  rec_table_draw_cell(t, t->table.cur_row, t->table.cur_col, CELL_DRAW_ALL, 0);
  t->table.cur_row = row;
  t->table.cur_col = column;
  t->half = half_of(column);
  rec_table_draw_cell(t, row, column, CELL_DRAW_ALL, 1);
}

// LEFT / RIGHT over the value columns of the row.
int side_step(const rec_table* t, int row, int column, bool left) {
  if (row == 0) {
    static constexpr int kLeft[6] = {1, 5, 1, 2, 2, 4};
    static constexpr int kRight[6] = {1, 2, 4, 4, 5, 1};
    return (left ? kLeft : kRight)[column];
  }
  const bool right_on = row_enabled(t, row, 1);
  const bool left_on = row_enabled(t, row, 0);
  if (left) {
    switch (column) {
      case 2:
        return 1;
      case 5:
        return 4;
      case 1:
        return right_on ? 5 : 2;
      case 4:
        return left_on ? 2 : 5;
      default:
        return column;
    }
  }
  switch (column) {
    case 1:
      return 2;
    case 4:
      return 5;
    case 2:
      return right_on ? 4 : 1;
    case 5:
      return left_on ? 1 : 4;
    default:
      return column;
  }
}

void close_list(rec_table* t, bool take) {
  if (t->dropdown == nullptr) return;
  const int choice = dropdown_get_selected(t->dropdown);
  dropdown_close(t->dropdown);
  t->dropdown = nullptr;
  if (take && t->set != nullptr) t->set(t->list_cam, t->list_field, choice + t->choice_offset);
  rec_table_draw_cell(t, t->table.cur_row, t->table.cur_col, CELL_DRAW_ALL, 1);
}

void open_list(rec_table* t, int row, int column) {
  const int cam = rec_table_cam(row, column);
  const int field = rec_table_field(column);
  if (field < 0 || !rec_table_enabled(t, cam) || t->list == nullptr) return;
  const char16_t* const* texts = nullptr;
  int count = 0;
  const int top = t->list(row, field, &texts, &count);
  t->half = half_of(column);
  rec_table_draw_cell(t, row, column, CELL_DRAW_FILL, 0);
  t->dropdown = dropdown_open(column_x(t, column), t->table.y + top, t->widths[column], texts, count,
                              t->get(cam, field) - t->choice_offset);
  if (t->dropdown == nullptr) {
    rec_table_draw_cell(t, row, column, CELL_DRAW_ALL, 1);
    return;
  }
  t->list_cam = cam;
  t->list_field = field;
}

}  // namespace

const char16_t* rec_table_cam_caption() { return dvr_build_is_earlier() ? kCamEarlier : lang_text(kCam); }

int rec_table_rest(int sum_of_five) { return setup_table_width() - sum_of_five; }

void rec_table_set_widths(rec_table* t, const int16_t (&five)[REC_TABLE_CELLS - 1]) {
  int sum = 0;
  for (int c = 0; c < REC_TABLE_CELLS - 1; ++c) {
    t->widths[c] = five[c];
    sum += five[c];
  }
  t->widths[REC_TABLE_CELLS - 1] = int16_t(rec_table_rest(sum));
}

void rec_table_init(rec_table* t) {
  for (int r = 0; r < REC_TABLE_ROWS; ++r) {
    for (int c = 0; c < REC_TABLE_CELLS; ++c) {
      const uint32_t state = r == 0 ? REC_HEADER_STATE : (c % 3 == 0 ? REC_NUMBER_STATE : REC_VALUE_STATE);
      t->cells[r][c] = cell_rec{kCellMargin, t->widths[c], state};
      t->cell_ptrs[r][c] = &t->cells[r][c];
    }
    t->cell_ptrs[r][REC_TABLE_CELLS] = nullptr;
    t->row_recs[r] = row_rec{t->cell_ptrs[r], nullptr, nullptr};
    t->row_ptrs[r] = &t->row_recs[r];
  }
  t->row_ptrs[REC_TABLE_ROWS] = nullptr;
  t->table.x = setup_table_x();
  t->table.y = setup_table_y();
  t->table.rows = t->row_ptrs;
  t->table.row_count = REC_TABLE_ROWS;
  t->table.cur_row = 0;
  t->table.cur_col = 1;
  t->half = 0;
  t->dropdown = nullptr;
  t->list_cam = 0;
  t->list_field = 0;
  if (t->all_down == nullptr) t->all_down = read_bmp(kAllDownBmp);
}

void rec_table_release(rec_table* t) {
  // A screen left from outside (menu_exit) with its list open.
  if (t->dropdown != nullptr) dropdown_close(t->dropdown);
  t->dropdown = nullptr;
  bmp_free(t->all_down);
  t->all_down = nullptr;
}

int rec_table_cam(int row, int column) { return column > 2 ? row + kHalfCams - 1 : row - 1; }
int rec_table_field(int column) { return column % 3 - 1; }

bool rec_table_enabled(const rec_table* t, int cam) { return t->enabled == nullptr || t->enabled(cam); }

void rec_table_draw_cell(rec_table* t, int row, int column, int flags, int focused) {
  if (row < 0 || row >= REC_TABLE_ROWS || column < 0 || column >= REC_TABLE_CELLS) return;
  const int x = column_x(t, column);
  const cell_rec* cell = &t->cells[row][column];
  const int field = rec_table_field(column);
  if (row == 0) {
    const char16_t* caption = t->captions[field + 1];
    menu_draw_cell(x, t->table.y, 0, cell, caption, -1, flags, focused);
    if ((flags & CELL_DRAW_TEXT) != 0 && field >= 0 && t->all_down != nullptr && caption != nullptr) {
      int tw = 0;
      wtext_size(caption, kFont, &tw, nullptr);
      draw_bmp(x + cell->margin + tw + kMarkGap, t->table.y + kMarkDown, t->all_down);
    }
    return;
  }
  const int cam = rec_table_cam(row, column);
  const bool on = rec_table_enabled(t, cam);
  const int text_state = on ? -1 : int(REC_PALE_STATE);
  if (field < 0) {
    char16_t number[16];
    char digits[16];
    std::snprintf(digits, sizeof digits, "%3d", cam + 1);
    wstr_from_str(number, sizeof number / sizeof number[0], digits);
    menu_draw_cell(x, t->table.y, row, cell, number, text_state, flags, 0);
    return;
  }
  menu_draw_cell(x, t->table.y, row, cell, t->text(cam, field), text_state, flags, focused && on);
}

void rec_table_draw_row(rec_table* t, int row, int flags, int focused) {
  for (int c = 0; c < REC_TABLE_CELLS; ++c) rec_table_draw_cell(t, row, c, flags, focused && c == t->table.cur_col);
}

void rec_table_draw(rec_table* t) {
  for (int r = 0; r < REC_TABLE_ROWS; ++r) rec_table_draw_row(t, r, CELL_DRAW_TEXT, r == t->table.cur_row);
}

void rec_table_redraw_column(rec_table* t, int column) {
  for (int r = 1; r < REC_TABLE_ROWS; ++r) rec_table_draw_cell(t, r, column, CELL_DRAW_FILL, 0);
  for (int r = 1; r < REC_TABLE_ROWS; ++r)
    rec_table_draw_cell(t, r, column, CELL_DRAW_TEXT, r == t->table.cur_row && column == t->table.cur_col);
}

void rec_table_set_all(rec_table* t, int column) {
  const int field = rec_table_field(column);
  if (field < 0) return;
  const int first = half_of(column) * kHalfCams;
  const int end = first + kHalfCams;
  if (t->trace_set_all) TRACE("start = %d, end = %d\n", first, end);
  int from = -1;
  for (int c = first; c < end && from < 0; ++c)
    if (rec_table_enabled(t, c)) from = c;
  if (from < 0) return;
  const int v = t->get(from, field);
  for (int c = first; c < end; ++c)
    if (rec_table_enabled(t, c)) t->set(c, field, v);
  rec_table_redraw_column(t, column);
}

int rec_table_key(rec_table* t, const dvr_message* msg) {
  table_rec& tb = t->table;
  const int row = tb.cur_row;
  const int col = tb.cur_col;
  if (t->dropdown != nullptr) {
    if (is_key(msg, msg_key_up) || is_key(msg, msg_key_down)) {
      dropdown_key(t->dropdown, msg);
    } else if (is_key(msg, msg_key_enter) || is_key(msg, msg_key_menu)) {
      close_list(t, is_key(msg, msg_key_enter));
    }
    return REC_KEY_USED;  // LEFT and RIGHT do nothing while a list is open
  }
  switch (msg->id) {
    case msg_key_enter:
      if (row == 0) {
        rec_table_set_all(t, col);
      } else {
        open_list(t, row, col);
      }
      return REC_KEY_USED;
    case msg_key_left:
    case msg_key_right: {
      const int to = side_step(t, row, col, is_key(msg, msg_key_left));
      if (to != col) focus(t, row, to);
      return REC_KEY_USED;
    }
    case msg_key_up:
    case msg_key_down: {
      const bool up = is_key(msg, msg_key_up);
      const int half = half_of(col);
      int to = -1;
      if (up && row > 0) {
        to = 0;
        for (int r = row - 1; r >= 1; --r)
          if (row_enabled(t, r, half)) {
            to = r;
            break;
          }
      } else if (!up) {
        for (int r = row + 1; r < REC_TABLE_ROWS; ++r)
          if (row_enabled(t, r, half)) {
            to = r;
            break;
          }
      }
      if (to < 0) {
        rec_table_draw_cell(t, row, col, CELL_DRAW_ALL, 0);
        t->half = half;
        tb.cur_row = REC_TABLE_LINE;
        tb.cur_col = 0;
        return REC_KEY_TO_LINE;
      }
      focus(t, to, col);
      return REC_KEY_USED;
    }
    default:
      return REC_KEY_NOT_USED;
  }
}

int rec_table_action(rec_table* t, const dvr_message* msg, void (*to_line)()) {
  const int r = rec_table_key(t, msg);
  if (r == REC_KEY_TO_LINE) {
    to_line();
    return 1;
  }
  if (r == REC_KEY_USED) return 1;
  if (is_key(msg, msg_key_menu)) {
    menu_back();
    return 1;
  }
  return 0;
}

void rec_table_from_line(rec_table* t, bool up) {
  table_rec& tb = t->table;
  int row = 0;
  if (up)
    for (int r = REC_TABLE_ROWS - 1; r >= 1; --r)
      if (row_enabled(t, r, t->half)) {
        row = r;
        break;
      }
  tb.cur_row = row;
  // Column 1, unless the row's left camera is disabled (then its right one
  // is the enabled one).
  tb.cur_col = row_enabled(t, row, 0) ? 1 : 4;
  t->half = half_of(tb.cur_col);
  rec_table_draw_cell(t, row, tb.cur_col, CELL_DRAW_ALL, 1);
}

int rec_line_y() { return osg_screen_height() - REC_LINE_FROM_BOTTOM; }

void rec_label_cell(int x, int width, const char16_t* text, uint32_t state, int focused) {
  const cell_rec cell{kCellMargin, width, state};
  menu_draw_cell(x, rec_line_y(), 0, &cell, text, -1, text != nullptr ? CELL_DRAW_ALL : CELL_DRAW_FILL, focused);
}

void rec_label_text(int x, const char16_t* text) {
  draw_wtext(x, rec_line_y() - REC_LABEL_ABOVE, text, REC_LABEL_COLOUR, 0, kFont, 2);
}
