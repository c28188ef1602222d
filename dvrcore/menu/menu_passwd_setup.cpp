// The Password screen (menu_passwd_setup.h): one table of irregular rows
// (full-width headers, label/value halves, the two password rows of four
// quarters and the four permission check boxes), the "All Key Lock On" cell
// on the button line and the OK and Cancel buttons.
#include "menu_passwd_setup.h"

#include <cstddef>
#include <cstring>

#include "hal_skbd.h"
#include "log_sys.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysconf_update.h"
#include "menu_page.h"
#include "menu_passwd_setup_testing.h"
#include "menu_setup.h"
#include "menu_widget.h"
#include "mid_osg_bmp.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"

namespace {

// The configuration's password block this screen edits: m_system bytes 56
// to 155.
struct passwd_work {
  passwd_conf m_passwd;
  int32_t key_lock;
  int32_t rec_lock;
};
static_assert(sizeof(passwd_work) == 100, "the password block is 100 bytes");
static_assert(offsetof(system_conf, m_passwd) == 56 && offsetof(system_conf, rec_lock) == 152,
              "the block lies at bytes 56-155 of m_system");

constexpr int kUsers = 5;
constexpr int kFlags = 4;  // Search, Backup, PTZ, Shutdown
constexpr int kRows = 9;
constexpr int kButtonRow = kRows;
constexpr int kAdminRow = 1;
constexpr int kLockRow = 2;
constexpr int kRecLockRow = 3;
constexpr int kUserHeaderRow = 4;
constexpr int kUserRow = 5;
constexpr int kUserPasswdRow = 6;
constexpr int kAuthorityRow = 7;
constexpr int kFlagRow = 8;
constexpr int kNewColumn = 1;
constexpr int kConfirmColumn = 3;
constexpr int kKeyLockButton = 0;  // on the button row: the "All Key Lock On" cell, then OK, Cancel
constexpr int kOkButton = 1;
constexpr int kCancelButton = 2;
constexpr int kButtonCount = 3;
constexpr int kCellMargin = 10;
constexpr uint32_t kHeaderState = 34;
constexpr uint32_t kLabelState = 0;
constexpr uint32_t kValueState = 16;
constexpr int kCheckInset = 110;  // the check box's x in a permission cell
constexpr int kKeyLockFromBottom = 73;
constexpr uint32_t kBoxFrame = 0xDFDFDF;
constexpr int kDigits = 8;  // digits a password holds at most

const lang_text_row kTitle = lang_same_text(u"Password");
const lang_text_row kAdminHeader = lang_same_text(u"Admin Password");
const lang_text_row kUserHeader = lang_same_text(u"User Password");
const lang_text_row kNewLabel = lang_same_text(u"New Password");
const lang_text_row kConfirmLabel = lang_same_text(u"Confirm");
const lang_text_row kLockLabel = lang_same_text(u"Password Lock");
const lang_text_row kRecLockLabel = lang_same_text(u"Record Lock");
const lang_text_row kUserLabel = lang_same_text(u"User Setup");
const lang_text_row kAuthorityLabel = lang_same_text(u"User Authority");
const lang_text_row kAuthorityValue = lang_same_text(u"Setup");
const lang_text_row kKeyLock = lang_same_text(u"All Key Lock On");
const lang_text_row kChanged = lang_same_text(u"Password changed.");
const lang_text_row kIncorrect = lang_same_text(u"Incorrect Password");
const char16_t* const kOffOnTexts[2] = {u"Off", u"On"};
const lang_list_row kOffOn = lang_same_list(kOffOnTexts);
const char16_t* const kUserTexts[kUsers] = {u"User1", u"User2", u"User3", u"User4", u"User5"};
const lang_list_row kUserNames = lang_same_list(kUserTexts);
const char16_t* const kFlagTexts[kFlags] = {u"Search", u"Backup", u"PTZ", u"Shutdown"};
const lang_list_row kFlagNames = lang_same_list(kFlagTexts);
const char16_t kHidden[] = u"********";

// ---- state ----
passwd_work s_work = {};
int s_user = 0;
bool s_flags[kUsers][kFlags] = {};
int s_all_toggle = 0;  // shared by every user, cleared only at start-up
// The password entry: two 9-byte fields (new, confirmation).
char s_entry[2][CONF_PASSWD_LEN] = {};
bool s_entering = false;
int s_field = 0;  // 0 new, 1 confirm
int s_typed = 0;
popup_rec* s_popup = nullptr;
int s_popup_kind = -1;
int s_entry_row = kAdminRow;
dropdown_rec* s_dropdown = nullptr;
int s_dropdown_row = 0;

// ---- table ----
int s_full = 0;  // the table's width
cell_rec s_cells[kRows][4] = {};
cell_rec* s_cell_ptrs[kRows][5] = {};
row_rec s_rows[kRows] = {};
row_rec* s_row_ptrs[kRows + 1] = {};
cell_rec s_key_lock_cell = {};
table_rec s_table = {};
table_rec* s_tables[] = {&s_table, nullptr};
button_rec s_buttons[2] = {};

void passwd_initfunc();
int passwd_action(dvr_message* msg);
void passwd_draw();

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_SYSTEM)
                         .tables(s_tables)
                         .buttons(s_buttons, 2)
                         .initfunc(passwd_initfunc)
                         .action(passwd_action)
                         .draw(passwd_draw);

bool is_key(const dvr_message* msg, uint32_t id) { return msg->id == id; }
bool is_digit_key(uint32_t id) { return id >= msg_key_num1 && id <= msg_key_num0; }
char digit_of(uint32_t id) { return id == msg_key_num0 ? '0' : static_cast<char>('0' + (id - msg_key_num1) + 1); }
bool is_password_row(int row) { return row == kAdminRow || row == kUserPasswdRow; }
bool is_header_row(int row) { return row == 0 || row == kUserHeaderRow; }

// Wipes typed digits so that no copy of a password outlives its entry.
void wipe(void* p, size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  while (n-- > 0) *b++ = 0;
}

void set_row(int row, int count, const int* widths, const uint32_t* states) {
  for (int c = 0; c < count; ++c) {
    s_cells[row][c] = cell_rec{kCellMargin, widths[c], states[c]};
    s_cell_ptrs[row][c] = &s_cells[row][c];
  }
  s_cell_ptrs[row][count] = nullptr;
  s_rows[row] = row_rec{s_cell_ptrs[row], nullptr, nullptr};
  s_row_ptrs[row] = &s_rows[row];
}

void build_table() {
  s_full = setup_table_width();
  const int half = s_full / 2;
  const int quarter = s_full / 4;
  const int header[1] = {s_full};
  const uint32_t header_state[1] = {kHeaderState};
  const int halves[2] = {half, half};
  const uint32_t pair[4] = {kLabelState, kValueState, kLabelState, kValueState};
  const int quarters[4] = {quarter, quarter, quarter, quarter};
  const uint32_t values[4] = {kValueState, kValueState, kValueState, kValueState};
  for (int r = 0; r < kRows; ++r) {
    if (is_header_row(r))
      set_row(r, 1, header, header_state);
    else if (is_password_row(r))
      set_row(r, 4, quarters, pair);
    else if (r == kFlagRow)
      set_row(r, 4, quarters, values);
    else
      set_row(r, 2, halves, pair);
  }
  s_row_ptrs[kRows] = nullptr;
  s_table = table_rec{setup_table_x(), setup_table_y(), kAdminRow, kNewColumn, s_row_ptrs, kRows, nullptr, nullptr};
  s_key_lock_cell = cell_rec{kCellMargin, half, kValueState};
}

// ---- drawing ----

int cell_x(int row, int column) {
  int x = s_table.x;
  for (int c = 0; c < column; ++c) x += s_cells[row][c].width;
  return x;
}

// What an entry cell shows: "********" outside an entry, one "*" per
// digit in the field being typed.
const char16_t* entry_text(int row, int column) {
  static char16_t stars[kDigits + 1];
  const int field = column == kNewColumn ? 0 : 1;
  if (!s_entering || row != s_entry_row) return kHidden;
  if (field != s_field) return kHidden;
  int i = 0;
  for (; i < s_typed && i < kDigits; ++i) stars[i] = u'*';
  stars[i] = 0;
  return stars;
}

int32_t* dropdown_word(int row) {
  if (row == kLockRow) return &s_work.m_passwd.passwd_lock;
  if (row == kRecLockRow) return &s_work.rec_lock;
  return nullptr;
}

const char16_t* value_text(int row, int column) {
  if (is_password_row(row)) return column == 0 || column == 2 ? nullptr : entry_text(row, column);
  if (row == kUserRow) return lang_list(kUserNames)[s_user];
  if (row == kAuthorityRow) return lang_text(kAuthorityValue);
  const int32_t* w = dropdown_word(row);
  if (w != nullptr) return *w == 0 || *w == 1 ? lang_list(kOffOn)[*w] : nullptr;
  return nullptr;
}

const char16_t* cell_text(int row, int column) {
  switch (row) {
    case 0:
      return lang_text(kAdminHeader);
    case kUserHeaderRow:
      return lang_text(kUserHeader);
    case kFlagRow:
      return lang_list(kFlagNames)[column];
    default:
      break;
  }
  if (column == 0) {
    if (is_password_row(row)) return lang_text(kNewLabel);
    if (row == kLockRow) return lang_text(kLockLabel);
    if (row == kRecLockRow) return lang_text(kRecLockLabel);
    if (row == kUserRow) return lang_text(kUserLabel);
    return lang_text(kAuthorityLabel);
  }
  if (column == 2) return lang_text(kConfirmLabel);
  return value_text(row, column);
}

bool cell_focused(int row, int column) {
  if (row != s_table.cur_row) return false;
  if (is_password_row(row) && s_entering && row == s_entry_row)
    return column == (s_field == 0 ? kNewColumn : kConfirmColumn);
  return column == s_table.cur_col;
}

void draw_cell(int row, int column, int flags) {
  const bool focused = cell_focused(row, column);
  menu_draw_cell(cell_x(row, column), s_table.y, row, &s_cells[row][column], cell_text(row, column), -1, flags,
                 focused);
  if (row == kFlagRow && (flags & CELL_DRAW_TEXT) != 0) {
    const int number = s_flags[s_user][column] ? BMP_CHECK_YES : BMP_CHECK_NO;
    int w = 0;
    int h = 0;
    cached_bmp_size(&w, &h, number);
    draw_cached_bmp(cell_x(row, column) + kCheckInset, s_table.y + MENU_ROW_PITCH * row + (MENU_CELL_HEIGHT - h) / 2,
                    number);
  }
}

void draw_row(int row, int flags) {
  if (row < 0 || row >= kRows) return;
  for (int c = 0; s_cell_ptrs[row][c] != nullptr; ++c) draw_cell(row, c, flags);
}

void draw_key_lock_cell(int flags) {
  const bool focused = s_table.cur_row == kButtonRow && s_table.cur_col == kKeyLockButton;
  menu_draw_cell(s_table.x, osg_get_height() - kKeyLockFromBottom, 0, &s_key_lock_cell, lang_text(kKeyLock), -1, flags,
                 focused);
}

void draw_button_focus(int index, int focused) {
  if (index == kKeyLockButton) {
    draw_key_lock_cell(CELL_DRAW_ALL);
    return;
  }
  menu_draw_button(&s_buttons[index - 1], focused);
}

// The focus row (or the focused button) drawn as the focus says.
void draw_focus() {
  if (s_table.cur_row == kButtonRow)
    draw_button_focus(s_table.cur_col, 1);
  else
    draw_row(s_table.cur_row, CELL_DRAW_ALL);
}

// ---- permissions ----

void unpack_flags() {
  for (int u = 0; u < kUsers; ++u)
    for (int b = 0; b < kFlags; ++b) s_flags[u][b] = (s_work.m_passwd.passwd_option[u + 1] >> b & 1) != 0;
}

void pack_flags() {
  for (int u = 0; u < kUsers; ++u) {
    int32_t mask = 0;
    for (int b = 0; b < kFlags; ++b)
      if (s_flags[u][b]) mask |= int32_t(1) << b;
    s_work.m_passwd.passwd_option[u + 1] = mask;
  }
}

// Writes the working copy back when it differs and announces it.
void write_back() {
  system_conf* live = getconf_system_ptr();
  if (sysconf_copy_back(&live->m_passwd, &s_work, sizeof s_work) != 0)
    send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_SYSTEM, CONF_SYSTEM_PASSWD);
}

// ---- the password entry ----

void clear_entry() {
  wipe(s_entry, sizeof s_entry);
  s_entering = false;
  s_field = 0;
  s_typed = 0;
}

void open_box(const lang_text_row& text, int kind) {
  SETUP_ASSERT(s_popup == ((void*)0));
  const char16_t* lines[1] = {lang_text(text)};
  s_popup = popup_init(lines, 1, nullptr, kind, static_cast<int>(kBoxFrame));
  s_popup_kind = kind;
}

// The end of an entry on "Confirm": the two fields compared over their 8
// digit bytes; an entry without any digit is refused as well.
void finish_entry(int row) {
  const bool same = std::memcmp(s_entry[0], s_entry[1], kDigits) == 0;
  const bool empty = s_entry[0][0] == '\0';
  if (same && !empty) {
    const int slot = row == kAdminRow ? 0 : s_user + 1;
    std::memset(s_work.m_passwd.passwd[slot], 0, CONF_PASSWD_LEN);
    std::memcpy(s_work.m_passwd.passwd[slot], s_entry[0], kDigits);
  }
  clear_entry();
  draw_row(row, CELL_DRAW_ALL);
  open_box(same && !empty ? kChanged : kIncorrect, same && !empty ? POPUP_INFO : POPUP_WARNING);
}

void start_field(int row, int field) {
  s_entering = true;
  s_entry_row = row;
  s_field = field;
  s_typed = 0;
  wipe(s_entry[field], CONF_PASSWD_LEN);
  draw_row(row, CELL_DRAW_ALL);
}

// ---- dropdown rows ----

void open_dropdown(int row) {
  const int count = row == kUserRow ? kUsers : 2;
  const char16_t* const* texts = row == kUserRow ? lang_list(kUserNames) : lang_list(kOffOn);
  int selected = s_user;
  if (row != kUserRow) {
    const int32_t v = *dropdown_word(row);
    selected = v == 1 ? 1 : 0;
  }
  const int half = s_cells[row][0].width;
  s_dropdown = dropdown_open(s_table.x + half, s_table.y + MENU_ROW_PITCH * scroll_top_row(row, count),
                             s_cells[row][1].width, texts, count, selected);
  s_dropdown_row = row;
}

int dropdown_keys(dvr_message* msg) {
  if (is_key(msg, msg_key_up) || is_key(msg, msg_key_down)) {
    dropdown_key(s_dropdown, msg);
  } else if (is_key(msg, msg_key_enter) || is_key(msg, msg_key_menu)) {
    const int v = dropdown_get_selected(s_dropdown);
    dropdown_close(s_dropdown);
    s_dropdown = nullptr;
    if (is_key(msg, msg_key_enter)) {
      if (s_dropdown_row == kUserRow) {
        s_user = v >= 0 && v < kUsers ? v : 0;
      } else {
        *dropdown_word(s_dropdown_row) = v;
      }
    }
    draw_row(s_dropdown_row, CELL_DRAW_ALL);
    if (s_dropdown_row == kUserRow) draw_row(kFlagRow, CELL_DRAW_ALL);
  }
  return 1;
}

// ---- rows' own keys ----

int flag_row_key(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right: {
      const int old = s_table.cur_col;
      s_table.cur_col = (old + (is_key(msg, msg_key_left) ? kFlags - 1 : 1)) % kFlags;
      draw_row(kFlagRow, CELL_DRAW_ALL);
      return 1;
    }
    case msg_key_enter:
      s_flags[s_user][s_table.cur_col] = !s_flags[s_user][s_table.cur_col];
      draw_row(kFlagRow, CELL_DRAW_ALL);
      return 1;
    default:
      return 0;
  }
}

int row_key(int row, dvr_message* msg) {
  if (is_password_row(row)) return new_passwd_action(row, msg);
  if (!is_key(msg, msg_key_enter)) return row == kFlagRow ? flag_row_key(msg) : 0;
  switch (row) {
    case kLockRow:
    case kRecLockRow:
    case kUserRow:
      open_dropdown(row);
      return 1;
    case kAuthorityRow: {
      const bool on = s_all_toggle == 0;
      for (bool& f : s_flags[s_user]) f = on;
      s_all_toggle = on ? 1 : 0;
      draw_row(kFlagRow, CELL_DRAW_ALL);
      return 1;
    }
    case kFlagRow:
      return flag_row_key(msg);
    default:
      return 0;
  }
}

// UP and DOWN over rows 1-8 and the button row; the headers are passed over.
void move_row(bool up) {
  const int old = s_table.cur_row;
  int row = old;
  if (up) {
    row = old == kAdminRow ? kButtonRow : old - 1;
    if (row == kUserHeaderRow) row = kRecLockRow;
  } else {
    row = old == kButtonRow ? kAdminRow : old + 1;
    if (row == kUserHeaderRow) row = kUserRow;
  }
  if (old == kButtonRow) draw_button_focus(s_table.cur_col, 0);
  s_table.cur_row = row;
  s_table.cur_col = row == kFlagRow ? 0 : 1;
  if (old != kButtonRow) draw_row(old, CELL_DRAW_ALL);
  draw_focus();
}

void key_lock_on() {
  pack_flags();
  write_back();
  system_conf* live = getconf_system_ptr();
  const int32_t locked = 1;
  (void)sysconf_copy_back(&live->key_lock, &locked, sizeof locked);
  save_sysconf();
  skbd_send_state(SKBD_ITEM_MENU, 0);
  menu_exit();
  write_syslog(SYSLOG_SETUP_END);  // without a disk there is no log: nothing to tell
  menu_restore_live_screen();
}

int button_row_key(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_menu:
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right:
      draw_button_focus(s_table.cur_col, 0);
      s_table.cur_col = (s_table.cur_col + (is_key(msg, msg_key_left) ? kButtonCount - 1 : 1)) % kButtonCount;
      draw_button_focus(s_table.cur_col, 1);
      return 1;
    case msg_key_enter:
      if (s_table.cur_col == kOkButton) {
        pack_flags();
        write_back();
        menu_back();
      } else if (s_table.cur_col == kCancelButton) {
        menu_back();
      } else {
        key_lock_on();
      }
      return 1;
    default:
      return 0;
  }
}

// ---- callbacks ----

void passwd_initfunc() {
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  sysconf_copy_out(&s_work, &getconf_system_ptr()->m_passwd, sizeof s_work);
  clear_entry();
  s_user = 0;
  s_popup = nullptr;
  s_popup_kind = -1;
  s_dropdown = nullptr;
  s_screen.title = lang_text(kTitle);
  setup_place_buttons(s_buttons, 2);
  build_table();
  unpack_flags();
}

int passwd_action(dvr_message* msg) {
  if (msg == nullptr) return 0;
  if (s_popup != nullptr) {
    if (popup_key(s_popup, msg) != 0 && is_menu_or_enter_msg(msg)) {
      popup_close(s_popup);
      s_popup = nullptr;
      s_table.cur_col = kNewColumn;
      draw_cell(s_table.cur_row, kNewColumn, CELL_DRAW_ALL);
      draw_cell(s_table.cur_row, kConfirmColumn, CELL_DRAW_ALL);
    }
    return 1;
  }
  if (s_dropdown != nullptr) return dropdown_keys(msg);
  const int row = s_table.cur_row;
  if (row < kRows && row_key(row, msg) != 0) return 1;
  if (is_key(msg, msg_key_up) || is_key(msg, msg_key_down)) {
    move_row(is_key(msg, msg_key_up));
    return 1;
  }
  if (row == kButtonRow) return button_row_key(msg);
  if (is_key(msg, msg_key_menu)) {
    menu_back();
    return 1;
  }
  return 0;
}

void passwd_draw() {
  for (int r = 0; r < kRows; ++r) draw_row(r, CELL_DRAW_TEXT);
  draw_key_lock_cell(CELL_DRAW_ALL);
  if (s_table.cur_row == kButtonRow && s_table.cur_col != kKeyLockButton) draw_button_focus(s_table.cur_col, 1);
}

}  // namespace

menu_desc* get_passwd_menu() { return &s_screen; }

int new_passwd_action(int row, dvr_message* msg) {
  if (!s_entering) {
    if (is_key(msg, msg_key_enter)) {
      wipe(s_entry, sizeof s_entry);
      start_field(row, 0);
      return 1;
    }
    if (is_key(msg, msg_key_menu)) {
      menu_back();
      return 1;
    }
    return 0;
  }
  char* field = s_entry[s_field];
  if (is_digit_key(msg->id)) {
    if (s_typed < kDigits) {
      field[s_typed++] = digit_of(msg->id);
      draw_cell(row, s_field == 0 ? kNewColumn : kConfirmColumn, CELL_DRAW_ALL);
    }
    return 1;
  }
  switch (msg->id) {
    case msg_key_left:
      if (s_typed > 0) {
        field[--s_typed] = '\0';
        draw_cell(row, s_field == 0 ? kNewColumn : kConfirmColumn, CELL_DRAW_ALL);
      }
      return 1;
    case msg_key_right:
    case msg_key_up:
    case msg_key_down:
      return 1;
    case msg_key_enter:
      if (s_field == 0)
        start_field(row, 1);
      else
        finish_entry(row);
      return 1;
    case msg_key_menu:
      clear_entry();
      draw_row(row, CELL_DRAW_ALL);
      return 1;
    default:
      return 1;
  }
}

passwd_setup_state passwd_setup_get_state() {
  passwd_setup_state st{};
  st.user = s_user;
  st.entering = s_entering;
  st.confirming = s_entering && s_field == 1;
  st.digits = s_typed;
  st.popup = s_popup != nullptr;
  st.popup_kind = s_popup_kind;
  st.all_toggle = s_all_toggle;
  std::memcpy(st.flags, s_flags, sizeof st.flags);
  return st;
}
