// The setup screens' shared routines: titles, geometry and the standard
// table screen driven by a const field table (menu_setup.h).
#include "menu_setup.h"

#include <cstdio>
#include <cstring>

#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_virt_kbd.h"
#include "mid_osg_popup.h"
#include "mid_osg_tvia.h"
#include "mid_util_halt.h"
#include "mid_util_trace.h"

const lang_text_row screen_title_list[SCREEN_TITLE_COUNT] = {
    lang_same_text(u"MENU SETUP"),
    lang_same_text(u"Date/Time/Language Setup"),
    lang_same_text(u"Password Setup"),
    lang_same_text(u"System Log"),
    lang_same_text(u"Event Log"),
    lang_same_text(u"System Information and Setup"),
    lang_same_text(u"HDD Setup"),
    lang_same_text(u"HDD Mode Setup"),
    lang_same_text(u"Camera Config"),
    lang_same_text(u"PTZ Device"),
    lang_same_text(u"Screen Setup"),
    lang_same_text(u"Monitoring"),
    lang_same_text(u"Record Mode"),
    lang_same_text(u"Event Record Mode Setup"),
    lang_same_text(u"Alarm"),
    lang_same_text(u"Motion Detection"),
    lang_same_text(u"Video Loss"),
    lang_same_text(u"Record Schedule"),
    lang_same_text(u"Holiday Setup"),
    lang_same_text(u"Backup"),
    lang_same_text(u"IP Settings"),
    lang_same_text(u"Search"),
    lang_same_text(u"Calendar Search (Can Select 4 Channels)"),
    lang_same_text(u"Event Search (Can Select 1 Event)"),
    lang_same_text(u"Date/Time Search (Can Select 4 Channels)"),
    lang_same_text(u"Go to First Search (Can Select 4 Channels)"),
    lang_same_text(u"Go to Last Search (Can Select 4 Channels)"),
    lang_same_text(u"Backup Device Search (Can Select 1 Channels)"),
    lang_same_text(u"Preset Position Setting"),
    lang_same_text(u"PTZ Position View"),
    lang_same_text(u"Remote Control Device"),
    lang_same_text(u"Transfer Protocol Settings"),
    lang_same_text(u"Callback Settings"),
    lang_same_text(u"HDD Backup Settings"),
    lang_same_text(u"USB Device Backup"),
    lang_same_text(u"USB Memory Backup"),
    lang_same_text(u"HDD Backup Search"),
    lang_same_text(u"USB CD/DVD Search"),
    lang_same_text(u"USB Memory Search"),
    lang_same_text(u"Backup Search(Can Select 1)"),
    lang_same_text(u"HDD Health Check Setup"),
    lang_same_text(u"Time Synchronization Setup"),
};

const lang_text_row lang_setup_ok = lang_same_text(u"OK");
const lang_text_row lang_setup_cancel = lang_same_text(u"Cancel");

namespace {

constexpr int kWideWidth = 720;
constexpr int kTableX = 32;
constexpr int kTableXWide = 72;
constexpr int kTableY = 90;
constexpr int kTableSpare = 64;
constexpr int kTableSpareWide = 144;
constexpr int kCellMargin = 10;
constexpr uint32_t kValueCellState = 16;  // value cells: the second text colour
constexpr int kButtons2[2] = {-264, -128};
constexpr int kButtons2Wide[2] = {-304, -168};
constexpr int kButtons3[3] = {-340, -234, -128};
constexpr int kButtons3Wide[3] = {-380, -274, -168};

bool is_key(const dvr_message* msg, uint32_t id) { return msg->id == id; }

uint8_t* work_bytes(const setup_screen* s) { return static_cast<uint8_t*>(s->work); }
uint8_t* live_bytes(const setup_screen* s) { return reinterpret_cast<uint8_t*>(getconf_ptr()) + s->conf_offset; }

bool on_buttons(const setup_screen* s) { return s->table->cur_row >= s->row_count; }
int ok_index(const setup_screen* s) { return s->button_count - 2; }

bool has_field(const setup_screen* s, int row, int column) {
  int camera = 0;
  return setup_field_at(s, row, column, &camera) != nullptr;
}

// The first column of `row` with a field (1 when none has one).
int first_column(const setup_screen* s, int row) {
  for (int c = 1; c < s->columns; ++c)
    if (has_field(s, row, c)) return c;
  return 1;
}

int column_x(const setup_screen* s, int column) {
  int x = s->table->x;
  for (int c = 0; c < column; ++c) x += s->cells[0][c].width;
  return x;
}

void build_table(setup_screen* s) {
  DVR_ASSERT(s->row_count <= SETUP_MAX_ROWS && s->columns <= SETUP_MAX_COLUMNS && s->columns > 0);
  const int total = setup_table_width();
  const int label = s->columns > 1 ? total / 3 : total;
  const int value = s->columns > 1 ? (total - label) / (s->columns - 1) : 0;
  for (int r = 0; r < s->row_count; ++r) {
    for (int c = 0; c < s->columns; ++c) {
      const int w = s->widths != nullptr ? s->widths[c] : (c == 0 ? label : value);
      s->cells[r][c] = cell_rec{kCellMargin, w, c == 0 ? 0u : kValueCellState};
      s->cell_ptrs[r][c] = &s->cells[r][c];
    }
    s->cell_ptrs[r][s->columns] = nullptr;
    s->row_recs[r] = row_rec{s->cell_ptrs[r], nullptr, nullptr};
    s->row_ptrs[r] = &s->row_recs[r];
  }
  s->row_ptrs[s->row_count] = nullptr;
  table_rec* t = s->table;
  t->x = setup_table_x();
  t->y = setup_table_y();
  t->rows = s->row_ptrs;
  t->row_count = s->row_count;
  t->cur_row = 0;
  t->cur_col = first_column(s, 0);
}

void draw_button(setup_screen* s, int index, int focused) {
  if (index >= 0 && index < s->button_count) menu_draw_button(&s->buttons[index], focused);
}

void draw_cell(setup_screen* s, int row, int column, int flags, int focused) {
  const char16_t* text = nullptr;
  if (column == 0) {
    if (s->labels != nullptr) text = lang_list(*s->labels)[row];
  } else {
    int camera = 0;
    const setup_field* f = setup_field_at(s, row, column, &camera);
    if (f != nullptr) text = setup_cell_text(s, f, camera);
  }
  menu_draw_cell(column_x(s, column), s->table->y, row, &s->cells[row][column], text, -1, flags, focused && column > 0);
}

void close_editor(setup_screen* s, bool take) {
  const setup_field* f = s->editing;
  if (s->dropdown != nullptr) {
    const int v = dropdown_get_selected(s->dropdown);
    dropdown_close(s->dropdown);
    if (take) setup_set_value(s, f, s->edit_camera, v);
  }
  if (s->trimbox != nullptr) {
    const int v = trimbox_close(s->trimbox);
    if (take) setup_set_value(s, f, s->edit_camera, v);
  }
  s->dropdown = nullptr;
  s->trimbox = nullptr;
  s->editing = nullptr;
  const table_rec* t = s->table;
  draw_cell(s, t->cur_row, t->cur_col, CELL_DRAW_ALL, 1);
}

// Keys while a dropdown or a spin box is open: every key is used.
int editor_key(setup_screen* s, dvr_message* msg) {
  if (is_key(msg, msg_key_up) || is_key(msg, msg_key_down)) {
    if (s->dropdown != nullptr) dropdown_key(s->dropdown, msg);
    if (s->trimbox != nullptr) trimbox_key(s->trimbox, msg);
  } else if (is_key(msg, msg_key_enter)) {
    close_editor(s, true);
  } else if (is_key(msg, msg_key_menu)) {
    close_editor(s, s->trimbox != nullptr && s->editing->keep_on_menu);
  }
  return 1;
}

void open_editor(setup_screen* s, const setup_field* f, int camera) {
  const table_rec* t = s->table;
  const int x = column_x(s, t->cur_col);
  const int y = t->y + MENU_ROW_PITCH * t->cur_row;
  const int32_t v = setup_value(s, f, camera);
  switch (f->editor) {
    case setup_editor::dropdown: {
      SETUP_ASSERT(s->dropdown == ((void*)0));
      const int top = scroll_top_row(t->cur_row, f->option_count);
      s->dropdown = dropdown_open(x, t->y + MENU_ROW_PITCH * top, s->cells[t->cur_row][t->cur_col].width,
                                  lang_list(*f->options), f->option_count, v);
      if (s->dropdown == nullptr) return;
      break;
    }
    case setup_editor::spin:
      s->trimbox = trimbox_open(x + kCellMargin, y, f->min, f->max, v, f->step, f->digits,
                                f->options != nullptr ? lang_list(*f->options) : nullptr);
      break;
    case setup_editor::keyboard:
      init_virt_kbd(reinterpret_cast<char*>(work_bytes(s) + f->offset + camera * f->stride), f->size - 1,
                    VIRT_KBD_MODE_ALL);
      menu_change(get_virt_kbd_menu());
      return;
    case setup_editor::screen:
      if (f->screen != nullptr) menu_change(f->screen());
      return;
    case setup_editor::popup:
      if (s->open_popup != nullptr) s->open_popup(f);
      return;
    case setup_editor::none:
      return;
  }
  s->editing = f;
  s->edit_camera = int16_t(camera);
}

void press_button(setup_screen* s, int index) {
  if (index == ok_index(s)) {
    setup_ok(s);
  } else if (index == s->button_count - 1) {
    menu_back();
  } else if (s->button != nullptr) {
    s->button(index);
  }
}

int button_row_key(setup_screen* s, dvr_message* msg) {
  table_rec* t = s->table;
  const int n = s->button_count;
  switch (msg->id) {
    case msg_key_menu:
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right: {
      if (n <= 0) return 1;
      draw_button(s, t->cur_col, 0);
      t->cur_col = (t->cur_col + (is_key(msg, msg_key_left) ? n - 1 : 1)) % n;
      draw_button(s, t->cur_col, 1);
      return 1;
    }
    case msg_key_up:
    case msg_key_down: {
      if (s->row_count <= 0) return 1;
      draw_button(s, t->cur_col, 0);
      t->cur_row = is_key(msg, msg_key_up) ? s->row_count - 1 : 0;
      t->cur_col = 1;
      setup_draw_row(s, t->cur_row, CELL_DRAW_ALL, 1);
      return 1;
    }
    case msg_key_enter:
      press_button(s, t->cur_col);
      return 1;
    default:
      return 0;
  }
}

int table_row_key(setup_screen* s, dvr_message* msg) {
  table_rec* t = s->table;
  const int row = t->cur_row;
  switch (msg->id) {
    case msg_key_menu:
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right: {
      const int step = is_key(msg, msg_key_left) ? -1 : 1;
      int c = t->cur_col;
      for (int i = 1; i < s->columns; ++i) {
        c += step;
        if (c < 1) c = s->columns - 1;
        if (c >= s->columns) c = 1;
        if (has_field(s, row, c)) break;
      }
      if (c != t->cur_col) {
        draw_cell(s, row, t->cur_col, CELL_DRAW_ALL, 0);
        t->cur_col = c;
        draw_cell(s, row, c, CELL_DRAW_ALL, 1);
      }
      return 1;
    }
    case msg_key_up:
    case msg_key_down: {
      const bool up = is_key(msg, msg_key_up);
      setup_draw_row(s, row, CELL_DRAW_ALL, 0);
      if ((up && row == 0) || (!up && row == s->row_count - 1)) {
        t->cur_row = s->row_count;
        t->cur_col = 0;
        draw_button(s, 0, 1);
        return 1;
      }
      t->cur_row = row + (up ? -1 : 1);
      if (!has_field(s, t->cur_row, t->cur_col)) t->cur_col = first_column(s, t->cur_row);
      setup_draw_row(s, t->cur_row, CELL_DRAW_ALL, 1);
      return 1;
    }
    case msg_key_enter: {
      int camera = 0;
      const setup_field* f = setup_field_at(s, row, t->cur_col, &camera);
      if (f != nullptr) open_editor(s, f, camera);
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace

const char16_t* setup_title(int k) {
  if (k < 0 || k >= SCREEN_TITLE_COUNT) return nullptr;
  return lang_text(screen_title_list[k]);
}

bool setup_wide() { return osg_usable_width() >= kWideWidth; }

int setup_button_x(int count, int index) {
  const int right = osg_left_margin() + osg_usable_width();
  if (count == 3 && index >= 0 && index < 3) return right + (setup_wide() ? kButtons3Wide : kButtons3)[index];
  if (index >= 0 && index < 2) return right + (setup_wide() ? kButtons2Wide : kButtons2)[index];
  return right;
}

void setup_place_buttons(button_rec* buttons, int count) {
  for (int i = 0; i < count; ++i) {
    buttons[i].x = setup_button_x(count, i);
    buttons[i].y = 0;
  }
  if (count >= 2) {
    buttons[count - 2].text = lang_text(lang_setup_ok);
    buttons[count - 1].text = lang_text(lang_setup_cancel);
  }
}

int setup_table_x() { return osg_left_margin() + (setup_wide() ? kTableXWide : kTableX); }
int setup_table_y() { return osg_top_margin() + kTableY; }
int setup_table_width() { return osg_usable_width() - (setup_wide() ? kTableSpareWide : kTableSpare); }

void setup_init(setup_screen* s) {
  if (s->work != nullptr) sysconf_copy_out(s->work, live_bytes(s), s->work_size);
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  if (s->desc != nullptr && s->title >= 0) s->desc()->title = setup_title(s->title);
  if (s->buttons != nullptr) setup_place_buttons(s->buttons, s->button_count);
  if (s->table != nullptr) build_table(s);
  s->dropdown = nullptr;
  s->trimbox = nullptr;
  s->popup = nullptr;
  s->editing = nullptr;
  s->edit_camera = 0;
}

void setup_enter(setup_screen* s) {
  s->dropdown = nullptr;
  s->trimbox = nullptr;
  s->editing = nullptr;
}

void setup_draw_row(setup_screen* s, int row, int flags, int focused) {
  if (row < 0 || row >= s->row_count) return;
  for (int c = 0; c < s->columns; ++c) draw_cell(s, row, c, flags, focused && c == s->table->cur_col);
}

void setup_draw(setup_screen* s) {
  const table_rec* t = s->table;
  for (int r = 0; r < s->row_count; ++r) setup_draw_row(s, r, CELL_DRAW_TEXT, r == t->cur_row);
  if (on_buttons(s)) draw_button(s, t->cur_col, 1);
}

int setup_action(setup_screen* s, dvr_message* msg) {
  if (msg == nullptr) return 0;
  // The search screens go back with SEARCH: handled as MENU below.
  dvr_message back = *msg;
  if (s->back_key != msg_key_menu) {
    if (msg->id == msg_key_menu) return 0;
    if (msg->id == s->back_key) {
      back.id = msg_key_menu;
      msg = &back;
    }
  }
  if (s->popup != nullptr) {
    const int used = popup_key(s->popup, msg);
    if (used && is_menu_or_enter_msg(msg)) {
      const int answer = popup_close(s->popup);
      s->popup = nullptr;
      if (s->popup_done != nullptr) s->popup_done(answer, msg);
    }
    return 1;
  }
  if (s->dropdown != nullptr || s->trimbox != nullptr) return editor_key(s, msg);
  if (s->key != nullptr && s->key(msg) != 0) return 1;
  if (s->table == nullptr) return 0;
  return on_buttons(s) ? button_row_key(s, msg) : table_row_key(s, msg);
}

void setup_ok(setup_screen* s) {
  if (s->work != nullptr) {
    const bool changed = sysconf_copy_back(live_bytes(s), s->work, s->work_size) != 0;
    // A screen of scattered fields announces even when nothing differs.
    if (changed || !s->compare) send_message_menu_update(CONF_FROM_SETUP, s->category, s->item);
  }
  menu_back();
}

const setup_field* setup_field_at(const setup_screen* s, int row, int column, int* camera) {
  for (int i = 0; i < s->field_count; ++i) {
    const setup_field& f = s->fields[i];
    if (f.column != column || row < f.row || row >= f.row + f.cameras) continue;
    *camera = row - f.row;
    return &f;
  }
  return nullptr;
}

int32_t setup_value(const setup_screen* s, const setup_field* f, int camera) {
  const uint8_t* p = work_bytes(s) + f->offset + camera * f->stride;
  switch (f->size) {
    case 1:
      return p[0];
    case 2: {
      int16_t v = 0;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      int32_t v = 0;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return 0;
  }
}

void setup_set_value(setup_screen* s, const setup_field* f, int camera, int32_t v) {
  uint8_t* p = work_bytes(s) + f->offset + camera * f->stride;
  switch (f->size) {
    case 1:
      p[0] = static_cast<uint8_t>(v);
      break;
    case 2: {
      const int16_t w = static_cast<int16_t>(v);
      std::memcpy(p, &w, 2);
      break;
    }
    case 4:
      std::memcpy(p, &v, 4);
      break;
    default:
      break;
  }
}

const char16_t* setup_cell_text(const setup_screen* s, const setup_field* f, int camera) {
  if (s->cell_text != nullptr) {
    const char16_t* t = s->cell_text(f, camera);
    if (t != nullptr) return t;
  }
  static char16_t buf[64];
  if (f->editor == setup_editor::keyboard) {
    const uint8_t* p = work_bytes(s) + f->offset + camera * f->stride;
    size_t i = 0;
    for (; i < f->size && i + 1 < sizeof buf / sizeof buf[0] && p[i] != 0; ++i) buf[i] = p[i];
    buf[i] = 0;
    return buf;
  }
  if (f->editor == setup_editor::screen || f->editor == setup_editor::popup) return nullptr;
  const int32_t v = setup_value(s, f, camera);
  if (f->options != nullptr) {
    if (v < 0 || v >= f->option_count) return nullptr;
    return lang_list(*f->options)[v];
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", static_cast<int>(f->digits), static_cast<int>(v));
  size_t i = 0;
  for (; digits[i] != 0 && i + 1 < sizeof buf / sizeof buf[0]; ++i) buf[i] = static_cast<char16_t>(digits[i]);
  buf[i] = 0;
  return buf;
}

void setup_open_popup(setup_screen* s, const char16_t* const* lines, int count, int kind) {
  SETUP_ASSERT(s->popup == ((void*)0));
  s->popup = popup_init(lines, count, nullptr, kind, -1);
}

void setup_assert_failed(const char* file, int line, const char* text) {
  halt_program(SETUP_ASSERT_HALT, file, line, text);
}

bool is_menu_or_enter_msg(const dvr_message* msg) {
  return msg != nullptr && (msg->id == msg_key_menu || msg->id == msg_key_enter);
}
