// The setup screens' editors (menu_setup.h, "editors"): the texts of the
// values, opening an editor on a cell, and the key rules of an open one,
// written here once for every screen.
#include "menu_setup.h"
#include "menu_setup_internal.h"

#include <cstdio>
#include <cstring>

#include "menu_virt_kbd.h"
#include "mid_osg_tvia.h"
#include "mid_util_string.h"

namespace {

// Font used to measure the ruler text that places a part's box.
constexpr int kFont = 1;
constexpr int kDigits = SETUP_DIGITS_MAX;
constexpr size_t kText = 64;
// Fixed row of stars shown in place of secret and digit-entry values.
const lang_text_row kStars = lang_same_text(u"********");

// One shared buffer returned by widen, typed_stars and the text case of setup_field_text; each
// returned pointer holds only until the next of these calls.
char16_t s_text[kText];

const char16_t* widen(const char* text) {
  wstr_from_str(s_text, kText, text);
  return s_text;
}

// A list's texts; a stored value minus base is the list index.
struct options {
  const char16_t* const* texts;
  int count;
  int base;
};

// A run's texts take precedence over the field's own; with neither, the list is empty (count 0).
options options_of(const setup_field& f) {
  if (f.run != nullptr) return {f.run->texts, f.run->count, f.run->base};
  if (f.texts != nullptr) return {lang_list(*f.texts), f.count, f.base};
  return {nullptr, 0, 0};
}

// No row (a place outside the table), or a negative channel, reads as channel 0.
int channel_of(const setup_screen* s, int row, int column) {
  const int ch = row >= 0 ? setup_channel(s, row, column) : -1;
  return ch < 0 ? 0 : ch;
}

// Precondition: edit_field is not negative.
const setup_field& edited(const setup_screen* s) { return s->def->fields[s->edit_field]; }

// A field edited part by part (an address, a MAC address): its parts.
int parts_of(const setup_field& f) {
  return f.edit == setup_edit::parts || (f.edit == setup_edit::hex && f.count > 1) ? f.count : 1;
}

// A negative edit_row means the editor sits on a place, with edit_col indexing places rather than
// table columns.
int editor_x(const setup_screen* s) {
  return s->edit_row >= 0 ? setup_cell_x(s, s->edit_row, s->edit_col) : setup_place_x(s, s->edit_col);
}
int editor_top(const setup_screen* s) { return s->edit_row >= 0 ? setup_row_top(s, s->edit_row) : setup_line_y(); }
int editor_width(const setup_screen* s) {
  return s->edit_row >= 0 ? s->cells[s->edit_row][s->edit_col].width : s->place_widths[s->edit_col];
}

// The editor's cell (a place's) drawn with `flags`, focused or plain.
void draw_edited(setup_screen* s, int flags, int focused) {
  if (s->edit_row >= 0) {
    setup_draw_cell(s, s->edit_row, s->edit_col, flags, focused);
    return;
  }
  setup_draw_place_cell(s, s->edit_col, flags, focused);
}

void draw_before(setup_screen* s, const setup_field& f) {
  if ((f.flags & SETUP_BEFORE_PLAIN) != 0) draw_edited(s, CELL_DRAW_ALL, 0);
  if ((f.flags & SETUP_BEFORE_FILL) != 0) draw_edited(s, CELL_DRAW_FILL, 0);
}

// Part `part` of the edited field: its limits, and its box's x.
setup_field part_of(const setup_screen* s, int part, int* x) {
  setup_field f = edited(s);
  int lead = -1;
  const setup_hooks* h = &s->def->hooks;
  if (f.edit == setup_edit::parts && h->part != nullptr) lead = h->part(s, s->edit_field, part, &f);
  // Part 0 keeps lead -1 and so sits at the cell margin.
  if (lead < 0 && parts_of(f) > 1 && part > 0) {
    // Over the part's group of the ruler (or of the text shown), groups of
    // the same length with one separator.
    char ruler[kText] = {};
    if (f.format != nullptr) {
      std::snprintf(ruler, sizeof ruler, "%s", f.format);
    } else {
      const char16_t* shown = setup_field_text(s, s->edit_field, channel_of(s, s->edit_row, s->edit_col));
      for (size_t i = 0; shown != nullptr && shown[i] != 0 && i + 1 < sizeof ruler; ++i) ruler[i] = char(shown[i]);
    }
    // Parts are taken as equal groups joined by one separator: ruler "00:00:00:00:00:00" (17
    // characters) with count 6 gives pitch (17+1)/6 = 3, and part 2 cuts the ruler to "00:00:".
    const size_t pitch = (std::strlen(ruler) + 1) / size_t(f.count);
    ruler[pitch * size_t(part)] = 0;
    text_size(ruler, kFont, &lead, nullptr);
  }
  *x = editor_x(s) + SETUP_CELL_MARGIN + (lead < 0 ? 0 : lead);
  return f;
}

// In a multi-part field, consecutive parts are stored count2 bytes apart; a one-part field uses
// the value's own address.
void* part_ptr(const setup_screen* s, int part) {
  const setup_field& f = edited(s);
  uint8_t* p = static_cast<uint8_t*>(setup_value_ptr(s, s->edit_field, channel_of(s, s->edit_row, s->edit_col)));
  return p + (parts_of(f) > 1 ? size_t(part) * size_t(f.count2) : 0);
}

// Opens on the part's stored value, so reopening after a revert starts again from what was last
// written. The box_at hook may move the box; hex boxes take no step.
void open_box(setup_screen* s) {
  int x = 0;
  const setup_field f = part_of(s, s->edit_part, &x);
  const int32_t v = setup_read(part_ptr(s, s->edit_part), f.size);
  const char16_t* const* texts = f.texts != nullptr ? lang_list(*f.texts) : nullptr;
  int y = editor_top(s);
  if (s->def->hooks.box_at != nullptr) s->def->hooks.box_at(s, s->edit_field, &x, &y);
  if (f.edit == setup_edit::hex)
    s->box = trimbox_open_hex(x, y, f.min, f.max, v, f.digits, texts);
  else
    s->box = trimbox_open(x, y, f.min, f.max, v, f.step, f.digits, texts);
}

// A place's list opens one row pitch above the editor line. A table row comes from the list_row
// hook, or else from the scroll rule, or else is the edited row itself.
void open_list(setup_screen* s, const setup_field& f) {
  const options o = options_of(f);
  int y = setup_line_y() - MENU_ROW_PITCH;
  if (s->edit_row >= 0) {
    const setup_hooks* h = &s->def->hooks;
    int row = s->edit_row;
    if (h->list_row != nullptr)
      row = h->list_row(s, s->edit_row, s->edit_field, o.count);
    else if ((s->def->flags & SETUP_LIST_SCROLL) != 0)
      row = scroll_top_row(s->edit_row, o.count);
    y = setup_row_top(s, row);
  }
  int width = editor_width(s) - s->def->list_less;
  if ((f.flags & SETUP_UNCAPPED) != 0 || cur_lang == s->def->uncapped_lang) width = -width;
  // The stored value minus the list's base is the initially selected index.
  const int32_t v = setup_read(part_ptr(s, 0), f.size) - o.base;
  s->dropdown = dropdown_open(editor_x(s), y, width, o.texts, o.count, v);
}

// A value taken: the rows it concerns drawn, the hook told.
void taken(setup_screen* s, int field, int row, int column) {
  const setup_field& f = s->def->fields[field];
  if (f.redraw_from >= 0) setup_draw_rows(s, f.redraw_from, f.redraw_to);
  // Taking a value in the choice column redraws every other cell of that row.
  if (row >= 0 && column == s->def->choice && setup_channel(s, row, column) >= 0)
    for (int c = 0; c < s->tmpl[row]->count; ++c)
      if (c != column) setup_draw_cell(s, row, c, CELL_DRAW_ALL, 0);
  if (s->def->hooks.changed != nullptr) s->def->hooks.changed(s, field, row);
}

// The editor ends: the value taken or not, the cell drawn focused.
void end_editor(setup_screen* s, bool take) {
  // With SETUP_ON_CLOSE the field's redraws and changed hook run even when the value is dropped.
  const int field = s->edit_field, row = s->edit_row, column = s->edit_col;
  const bool told = take || (s->def->fields[field].flags & SETUP_ON_CLOSE) != 0;
  setup_close_editor(s, take);
  draw_edited(s, CELL_DRAW_ALL, 1);
  if (told) taken(s, field, row, column);
  // -1 marks that no editor is open.
  s->edit_field = -1;
}

int list_key(setup_screen* s, const dvr_message* msg) {
  const setup_spin_key k = setup_list_rule(msg, edited(s).flags);
  switch (k) {
    case setup_spin_key::step:
      dropdown_key(s->dropdown, msg);
      break;
    case setup_spin_key::end_take:
    case setup_spin_key::end_drop:
      end_editor(s, k == setup_spin_key::end_take);
      break;
    default:
      break;  // the other keys do nothing while a list is open
  }
  // Every key is consumed while a list is open, so none reaches the screen.
  return 1;
}

int box_key(setup_screen* s, const dvr_message* msg) {
  const setup_field& f = edited(s);
  int next = s->edit_part;
  // next starts at the open part, and setup_spin_rule changes it only for LEFT/RIGHT.
  switch (setup_spin_rule(msg, s->edit_part, parts_of(f), f.flags, &next, s->box)) {
    case setup_spin_key::step:
      trimbox_key(s->box, msg);
      break;
    case setup_spin_key::end_take:
    case setup_spin_key::end_drop:
      // The take decision is recomputed as if for a one-part field with no box; for ENTER and MENU
      // this gives the same end_take or end_drop as the first call.
      end_editor(s, setup_spin_rule(msg, 0, 1, f.flags, &next) == setup_spin_key::end_take);
      break;
    case setup_spin_key::move:
      // Each part is written as the user moves off it, and the changed hook hears of it before the
      // next part's box opens.
      setup_write(part_ptr(s, s->edit_part), f.size, trimbox_close(s->box));
      if (s->def->hooks.changed != nullptr) s->def->hooks.changed(s, s->edit_field, s->edit_row);
      if ((f.flags & SETUP_PARTS_REDRAW) != 0) draw_edited(s, CELL_DRAW_ALL, 1);
      s->edit_part = int8_t(next);
      open_box(s);
      break;
    case setup_spin_key::revert:
      // Back to the value the box opened with.
      trimbox_close(s->box);
      draw_edited(s, CELL_DRAW_ALL, 0);
      open_box(s);
      break;
    case setup_spin_key::none:
      break;
  }
  return 1;
}

// Keys msg_key_num1 up to msg_key_num0 map to digits, num0 to 0 and the others by their distance
// from num1 plus 1; msg_key_num1 gives 1.
int digit_of(uint32_t id) { return id == msg_key_num0 ? 0 : int(id - msg_key_num1) + 1; }

const char16_t* typed_stars(const setup_screen* s) {
  int i = 0;
  // One star per typed digit, capped at kDigits.
  for (; i < s->typed && i < kDigits; ++i) s_text[i] = u'*';
  s_text[i] = 0;
  return s_text;
}

// Digits go into entry[entry_field]. An added digit or LEFT redraws the cell, MENU leaves the
// entry, and ENTER leaves the next step to the digits_done hook.
int entry_key(setup_screen* s, const dvr_message* msg) {
  const uint32_t id = msg->id;
  const setup_digit d = setup_digit_key(s->entry[s->entry_field], &s->typed, id);
  if (d == setup_digit::added || id == msg_key_left) {
    draw_edited(s, CELL_DRAW_ALL, 1);
  } else if (id == msg_key_menu) {
    setup_leave_entry(s);
  } else if (id == msg_key_enter) {
    const setup_hooks* h = &s->def->hooks;
    if (h->digits_done != nullptr) h->digits_done(s, s->edit_field, s->edit_row);
  }
  return 1;  // RIGHT, UP and DOWN do nothing while the entry is open
}

}  // namespace

// ---- values ----

int32_t setup_read(const void* p, int size) {
  switch (size) {
    case 1:
      return *static_cast<const uint8_t*>(p);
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

// Truncates v to the size; any other size writes nothing.
void setup_write(void* p, int size, int32_t v) {
  if (size == 1) *static_cast<uint8_t*>(p) = static_cast<uint8_t>(v);
  if (size == 2) {
    const int16_t w = static_cast<int16_t>(v);
    std::memcpy(p, &w, 2);
  }
  if (size == 4) std::memcpy(p, &v, 4);
}

const char16_t* setup_field_text(const setup_screen* s, int field, int channel) {
  const setup_hooks* h = &s->def->hooks;
  // The text hook wins when it returns text, and its null falls through to the default texts.
  if (h->text != nullptr) {
    const char16_t* t = h->text(s, field, channel);
    if (t != nullptr) return t;
  }
  const setup_field& f = s->def->fields[field];
  const void* p = setup_value_ptr(s, field, channel);
  const int32_t v = setup_read(p, f.size);
  char text[kText];
  switch (f.edit) {
    case setup_edit::none:
      if ((f.flags & SETUP_CHANNEL_NUMBER) != 0) {
        // The field's format gets the channel counted from 1.
        std::snprintf(text, sizeof text, f.format, channel + 1);
        return widen(text);
      }
      break;
    case setup_edit::list: {
      const options o = options_of(f);
      const int i = v - o.base;
      // A value outside the list shows no text.
      return i >= 0 && i < o.count ? o.texts[i] : nullptr;
    }
    case setup_edit::parts: {
      const uint8_t* b = static_cast<const uint8_t*>(p);
      int32_t part[4] = {};
      // Up to four parts, each count2 bytes apart, go to ip_to_text; parts past count stay 0.
      for (int i = 0; i < 4 && i < f.count; ++i) part[i] = setup_read(b + i * f.count2, f.size);
      ip_to_text(uint32_t(part[0]), uint32_t(part[1]), uint32_t(part[2]), uint32_t(part[3]), text);
      return widen(text);
    }
    case setup_edit::text: {
      if ((f.flags & SETUP_SECRET) != 0) return lang_text(kStars);
      const char* b = static_cast<const char*>(p);
      size_t i = 0;
      // Copies until a NUL, the field's size less one, or the buffer's room, widening each byte as
      // unsigned.
      for (; i + 1 < f.size && i + 1 < kText && b[i] != 0; ++i) s_text[i] = static_cast<unsigned char>(b[i]);
      s_text[i] = 0;
      return s_text;
    }
    case setup_edit::digits:
      // The first field is typed in the field's own cell.
      if (!s->entering || s->edit_field != field || s->entry_field != 0) return lang_text(kStars);
      return typed_stars(s);
    case setup_edit::tick:
      return nullptr;
    case setup_edit::hex:
      if (f.count > 1) {  // the parts joined by ':'
        const uint8_t* b = static_cast<const uint8_t*>(p);
        size_t n = 0;
        // n grows by what snprintf would have written, and the loop stops once n reaches the
        // buffer's size.
        for (int i = 0; i < f.count && n < sizeof text; ++i)
          n += size_t(std::snprintf(text + n, sizeof text - n, i == 0 ? "%0*X" : ":%0*X", int(f.digits),
                                    int(setup_read(b + i * f.count2, f.size))));
        return widen(text);
      }
      break;
    default:
      break;
  }
  if (f.texts != nullptr) {
    const int i = v;
    // Here the value indexes the field's text list directly, shown only within min to max.
    return i >= f.min && i <= f.max ? lang_list(*f.texts)[i] : nullptr;
  }
  if (f.format != nullptr)
    std::snprintf(text, sizeof text, f.format, int(v));
  else
    std::snprintf(text, sizeof text, f.edit == setup_edit::hex ? "%0*X" : "%0*d", int(f.digits), int(v));
  return widen(text);
}

// ---- editors ----

setup_spin_key setup_spin_rule(const dvr_message* msg, int part, int parts, uint16_t flags, int* next,
                               const trimbox_rec* box) {
  // UP/DOWN, ENTER and MENU as in a list, MENU taking the value unless the
  // field says otherwise.
  if (msg->id != msg_key_left && msg->id != msg_key_right) {
    // With SETUP_SPIN_STOPS, UP at the box's max or DOWN at its min is reported unused instead of
    // stepping.
    if (box != nullptr && (flags & SETUP_SPIN_STOPS) != 0) {
      const int v = trimbox_value(box);
      if ((msg->id == msg_key_up && v >= box->max) || (msg->id == msg_key_down && v <= box->min))
        return setup_spin_key::none;
    }
    return setup_list_rule(msg, (flags & SETUP_MENU_DROPS) != 0 ? 0 : SETUP_MENU_TAKES);
  }
  if (parts > 1) {
    *next = part + (msg->id == msg_key_left ? -1 : 1);
    if (*next >= 0 && *next < parts) return setup_spin_key::move;
    *next = part;
    return (flags & SETUP_ENDS_STORE) != 0 ? setup_spin_key::move : setup_spin_key::none;
  }
  *next = part;
  // One-part fields: SETUP_LR_STORES stores and reopens the same part, and SETUP_LR_REVERTS
  // restarts it from the stored value.
  if ((flags & SETUP_LR_STORES) != 0) return setup_spin_key::move;
  return (flags & SETUP_LR_REVERTS) != 0 ? setup_spin_key::revert : setup_spin_key::none;
}

setup_spin_key setup_list_rule(const dvr_message* msg, uint16_t flags) {
  switch (msg->id) {
    case msg_key_up:
    case msg_key_down:
      return setup_spin_key::step;
    case msg_key_enter:
      return setup_spin_key::end_take;
    case msg_key_menu:
      // MENU drops the value unless the caller passes SETUP_MENU_TAKES.
      return (flags & SETUP_MENU_TAKES) != 0 ? setup_spin_key::end_take : setup_spin_key::end_drop;
    default:
      return setup_spin_key::none;
  }
}

// The text is edited in place in the virtual keyboard's own menu, up to length, and only letters
// and digits with SETUP_ALNUM.
void setup_keyboard(char* text, int length, uint16_t flags) {
  int mode = (flags & SETUP_ALNUM) != 0 ? VIRT_KBD_MODE_ALNUM : VIRT_KBD_MODE_ALL;
  if ((flags & SETUP_SECRET) != 0) mode |= VIRT_KBD_HIDDEN;
  init_virt_kbd(text, length, mode);
  menu_change(get_virt_kbd_menu());
}

bool setup_editing(const setup_screen* s) { return s->dropdown != nullptr || s->box != nullptr || s->entering; }

// Outside the table (row negative) the column indexes a place, whose field is used; a negative
// field opens nothing. The edit state is set first because every helper below reads it.
void setup_open_editor(setup_screen* s, int row, int column) {
  const int field = row >= 0 ? setup_field_at(s, row, column) : s->def->places[column].field;
  if (field < 0) return;
  const setup_field& f = s->def->fields[field];
  s->edit_field = int8_t(field);
  s->edit_row = int8_t(row);
  s->edit_col = int8_t(column);
  s->edit_part = 0;
  const int ch = channel_of(s, row, column);
  void* p = setup_value_ptr(s, field, ch);
  switch (f.edit) {
    case setup_edit::list:
      draw_before(s, f);
      open_list(s, f);
      // A list that fails to open ends at once, with nothing taken.
      if (s->dropdown == nullptr) end_editor(s, false);
      return;
    case setup_edit::spin:
    case setup_edit::hex:
    case setup_edit::parts:
      draw_before(s, f);
      s->edit_value = setup_read(p, f.size);
      open_box(s);
      return;
    case setup_edit::text:
      // The keyboard is its own menu and writes the value directly, so the screen holds no editor
      // meanwhile.
      s->edit_field = -1;
      setup_keyboard(static_cast<char*>(p), f.count, f.flags);
      return;
    case setup_edit::digits:
      // The entry buffers are zeroed first; setup_digit_key writes no terminator and relies on it.
      std::memset(s->entry, 0, sizeof s->entry);
      s->entering = true;
      s->entry_field = 0;
      s->typed = 0;
      draw_edited(s, CELL_DRAW_ALL, 1);
      return;
    case setup_edit::chooser:
      draw_before(s, f);
      SETUP_ASSERT(s->popup == ((void*)0));
      s->popup = s->def->hooks.chooser(s, field, p);
      s->popup_tag = SETUP_CHOOSER_TAG;
      // With no popup from the hook, the chooser ends at once.
      if (s->popup == nullptr) setup_chooser_done(s);
      return;
    case setup_edit::tick:
      // Any nonzero value becomes 0 and 0 becomes 1, taken at once without an open editor.
      setup_write(p, f.size, setup_read(p, f.size) != 0 ? 0 : 1);
      draw_edited(s, CELL_DRAW_ALL, 1);
      s->edit_field = -1;
      taken(s, field, row, column);
      return;
    default:
      s->edit_field = -1;
      return;
  }
}

void setup_chooser_done(setup_screen* s) {
  draw_edited(s, CELL_DRAW_ALL, 1);
  s->edit_field = -1;
}

void setup_close_editor(setup_screen* s, bool take) {
  if (s->dropdown != nullptr) {
    const int v = dropdown_get_selected(s->dropdown);
    dropdown_close(s->dropdown);
    s->dropdown = nullptr;
    // A list's selected index is stored plus the list's base.
    if (take) setup_write(part_ptr(s, 0), edited(s).size, v + options_of(edited(s)).base);
  }
  if (s->box != nullptr) {
    const int v = trimbox_close(s->box);
    s->box = nullptr;
    if (take) setup_write(part_ptr(s, s->edit_part), edited(s).size, v);
  }
  if (s->entering) setup_end_entry(s);
}

void setup_end_entry(setup_screen* s) {
  // Writes through volatile, so the compiler must perform each clearing store of the typed digits.
  volatile char* e = &s->entry[0][0];
  for (size_t i = 0; i < sizeof s->entry; ++i) e[i] = 0;
  s->entering = false;
  s->entry_field = 0;
  s->typed = 0;
}

// The second entry moves to another column: the first cell is drawn plain, the new one focused,
// with a fresh count and buffer.
void setup_entry_second(setup_screen* s, int column) {
  const int first = s->edit_col;
  s->entry_field = 1;
  s->typed = 0;
  std::memset(s->entry[1], 0, sizeof s->entry[1]);
  s->edit_col = int8_t(column);
  setup_draw_cell(s, s->edit_row, first, CELL_DRAW_ALL, 0);
  draw_edited(s, CELL_DRAW_ALL, 1);
}

void setup_leave_entry(setup_screen* s) {
  const bool second = s->entry_field != 0;
  setup_end_entry(s);
  if (second) {
    draw_edited(s, CELL_DRAW_ALL, 0);
    // Leaving the second entry returns focus to the table's current column.
    s->edit_col = int8_t(s->table.cur_col);
  }
  draw_edited(s, CELL_DRAW_ALL, 1);
}

setup_digit setup_digit_key(char* digits, int* typed, uint32_t id) {
  if (id >= msg_key_num1 && id <= msg_key_num0) {
    // At most kDigits digits; more number keys change nothing.
    if (*typed >= kDigits) return setup_digit::unchanged;
    digits[(*typed)++] = char('0' + digit_of(id));
    return setup_digit::added;
  }
  // Only LEFT removes the last digit, and it does nothing when none is typed; other keys report
  // other.
  if (id != msg_key_left) return setup_digit::other;
  if (*typed == 0) return setup_digit::unchanged;
  digits[--*typed] = 0;
  return setup_digit::removed;
}

const char16_t* setup_entry_text(const setup_screen* s, int row, int column) {
  // Only the second entry's cell shows its typed stars this way; the first entry shows in its
  // field's own cell through setup_field_text.
  if (!s->entering || s->entry_field == 0 || row != s->edit_row || column != s->edit_col) return nullptr;
  return typed_stars(s);
}

// A list takes keys first, then a box, then a digit entry; 0 means no editor is open and the key
// was not used.
int setup_editor_key(setup_screen* s, const dvr_message* msg) {
  if (s->dropdown != nullptr) return list_key(s, msg);
  if (s->box != nullptr) return box_key(s, msg);
  if (s->entering) return entry_key(s, msg);
  return 0;
}
