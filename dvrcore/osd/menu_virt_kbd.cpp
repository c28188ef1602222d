// The virtual keyboard screen: its one edit, the layout of its frame, key
// pad and buttons, the drawing of only what a key changed, and the keys of
// its seven focus rows.
#include "menu_virt_kbd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "main_msg.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_virt_kbd_testing.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_popup.h"
#include "mid_osg_tvia.h"
#include "mid_util_trace.h"

namespace {

// ---- keys ---------------------------------------------------------------------

// The two pages read row by row, 12 keys a row; keys past a page's
// characters are empty.
constexpr char kCapitals[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_={}:\"~<>?";
constexpr char kSmall[] = "abcdefghijklmnopqrstuvwxyz!@#$%^&*()-+[];'`,./\\";
static_assert(sizeof(kCapitals) - 1 == 46 && sizeof(kSmall) - 1 == 47, "the key pages");
constexpr const char* kPages[2] = {kCapitals, kSmall};
constexpr int kPageLength[2] = {int(sizeof(kCapitals)) - 1, int(sizeof(kSmall)) - 1};
// In the letters-and-digits mode only the keys below these type (A-Z and
// 0-9; a-z).
constexpr int kAlnumKeys[2] = {36, 26};

constexpr int kKeyRows = 4;
constexpr int kKeyColumns = 12;
constexpr int kFunctionCount = 4;
constexpr int kOkCount = 2;
constexpr int kRowCount = 7;

// Function buttons by column.
constexpr int kCapsLock = 0;
constexpr int kDelete = 1;
constexpr int kBack = 2;
[[maybe_unused]] constexpr int kSpace = 3;
// OK/Cancel row by column.
constexpr int kOk = 0;

// ---- look -----------------------------------------------------------------------

constexpr uint32_t kFrameColour = 0xAFAFAF;
constexpr uint32_t kInsideColour = 0xDFDFDF;
constexpr uint32_t kTextBand = 0x999999;  // behind the text line and the cursor bar
constexpr uint32_t kBarFocused = 0xFFFF00;
constexpr uint32_t kPopupColour = 0xDFDFDF;
constexpr int kFont = 1;

constexpr int kPadBitmap = 8;          // keyboard_pad.bmp
constexpr int kKeyBitmap = 14;         // keyboard_button_n.bmp
constexpr int kKeyFocusedBitmap = 15;  // keyboard_button_s.bmp

// Layout in the 720 x 480 design frame at (L, T); m is the frame's margin.
constexpr int kNarrowMargin = 32;  // usable width below 720
constexpr int kWideMargin = 72;
constexpr int kWideFrom = 720;
constexpr int kFrameY = 90;
constexpr int kFrameHeight = 351;
constexpr int kInsideDx = 5;
constexpr int kInsideY = 93;
constexpr int kInsideHeight = 301;
constexpr int kPadWidth = 544;
constexpr int kPadY = 100;
constexpr int kTextDx = 10;  // from the pad's left edge
constexpr int kTextY = 105;
constexpr int kTextLines = 17;
constexpr int kBarY = 125;
constexpr int kBarLines = 5;
constexpr int kEndBarWidth = 8;  // the cursor after the last character
constexpr int kKeyGridWidth = 546;
constexpr int kKeyPitch = 46;
constexpr int kKeyY = 150;
constexpr int kKeyBoxWidth = 40;  // the character is centred in it
constexpr int kKeyBoxHeight = 36;
constexpr int kFunctionRowWidth = 456;
constexpr int kFunctionPitch = 120;
constexpr int kFunctionY = 351;
constexpr int kOkRowWidth = 232;
constexpr int kOkPitch = 136;
constexpr int kOkFromBottom = 72;

// ---- state ----------------------------------------------------------------------

struct virt_kbd {
  char text[VIRT_KBD_TEXT_SIZE];   // the edit
  char drawn[VIRT_KBD_TEXT_SIZE];  // the text line as last drawn (its "*" form when hidden)
  int cursor;                      // 0 to the text's length
  int row;                         // VIRT_KBD_ROW_*
  int column;
  int page;
  const char* chars;  // the page's characters
  int max_len;
  char* caller;  // where OK writes (max_len + 1 bytes)
  int mode;
  int result;
  popup_rec* popup;  // the "Max string size" box
  int bar_x;         // the cursor bar as last drawn; width 0: none
  int bar_width;
  button_rec functions[kFunctionCount];
  button_rec ok[kOkCount];
  char16_t popup_line[64];
};
virt_kbd s_virt_kbd{};

bool hidden() { return (s_virt_kbd.mode & VIRT_KBD_HIDDEN) != 0; }
bool letters_only() { return (s_virt_kbd.mode & VIRT_KBD_MODE_ALNUM) != 0; }
int text_length() { return int(std::strlen(s_virt_kbd.text)); }

struct layout {
  int L, T, W, H, m;
};
layout geometry() {
  const int W = osg_usable_width();
  return {osg_left_margin(), osg_top_margin(), W, osg_screen_height(), W < kWideFrom ? kNarrowMargin : kWideMargin};
}
int pad_x(const layout& g) { return g.L + (g.W - kPadWidth) / 2; }
int text_x(const layout& g) { return pad_x(g) + kTextDx; }
int key_x(const layout& g, int column) {
  return g.L + g.m + (g.W - 2 * g.m - kKeyGridWidth) / 2 + kKeyPitch * column - 1;
}
int key_y(const layout& g, int key_row) { return g.T + kKeyY + kKeyPitch * key_row; }

// ---- the text line ------------------------------------------------------------

// The text line's characters for the edit buffer.
void shown_text(char (&out)[VIRT_KBD_TEXT_SIZE]) {
  const char* t = s_virt_kbd.text;
  size_t i = 0;
  for (; t[i] != 0; ++i) out[i] = hidden() ? '*' : t[i];
  out[i] = 0;
}

// Width of the first n characters of s.
int width_of(const char* s, size_t n) {
  char part[VIRT_KBD_TEXT_SIZE];
  n = std::min(n, std::min(std::strlen(s), sizeof(part) - 1));
  std::memcpy(part, s, n);
  part[n] = 0;
  int w = 0;
  text_size(part, kFont, &w, nullptr);
  return w;
}

// Redraws the text line from the first character that differs from what
// is shown: that part of the old text cleared, the new text drawn over it.
void redraw_text() {
  virt_kbd& k = s_virt_kbd;
  const layout g = geometry();
  char now[VIRT_KBD_TEXT_SIZE];
  shown_text(now);
  size_t first = 0;
  while (now[first] != 0 && now[first] == k.drawn[first]) ++first;
  if (now[first] == 0 && k.drawn[first] == 0) return;
  const int x = text_x(g) + width_of(now, first);
  const int old_width = width_of(k.drawn + first, sizeof(k.drawn));
  // The glyphs are put-pixel writes: the engine must be done with the clear.
  if (old_width > 0) osg_fill_rect(x, g.T + kTextY, old_width, kTextLines, kTextBand, 1);
  draw_text(x, g.T + kTextY, now + first, OSG_WHITE, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
  std::memcpy(k.drawn, now, sizeof(now));
}

// The cursor bar under the character at the cursor (8 wide at the end);
// the old one is cleared when it moved or changed width.
void draw_cursor(bool focused) {
  virt_kbd& k = s_virt_kbd;
  const layout g = geometry();
  char now[VIRT_KBD_TEXT_SIZE];
  shown_text(now);
  const int x = text_x(g) + width_of(now, size_t(k.cursor));
  int w = now[k.cursor] != 0 ? width_of(now + k.cursor, 1) : kEndBarWidth;
  if (w <= 0) w = kEndBarWidth;  // a character without a glyph still shows where the cursor is
  if (k.bar_width > 0 && (k.bar_x != x || k.bar_width != w))
    osg_fill_rect(k.bar_x, g.T + kBarY, k.bar_width, kBarLines, kTextBand, 0);
  osg_fill_rect(x, g.T + kBarY, w, kBarLines, focused ? kBarFocused : OSG_WHITE, 1);
  k.bar_x = x;
  k.bar_width = w;
}

void redraw_edit() {
  redraw_text();
  draw_cursor(s_virt_kbd.row == VIRT_KBD_ROW_TEXT);
}

// ---- keys and buttons -----------------------------------------------------------

void draw_key(int key_row, int column, bool focused) {
  const virt_kbd& k = s_virt_kbd;
  const layout g = geometry();
  const int x = key_x(g, column), y = key_y(g, key_row);
  draw_cached_bmp(x, y, focused ? kKeyFocusedBitmap : kKeyBitmap);
  const int index = key_row * kKeyColumns + column;
  if (index >= kPageLength[k.page]) return;
  const char ch[2] = {k.chars[index], 0};
  draw_text_aligned(ch, osg_rect{x, y, kKeyBoxWidth, kKeyBoxHeight}, focused ? OSG_BLACK : OSG_WHITE, kFont,
                    text_align(0, 0));
}

void draw_keys() {
  const virt_kbd& k = s_virt_kbd;
  for (int r = 0; r < kKeyRows; ++r)
    for (int c = 0; c < kKeyColumns; ++c) draw_key(r, c, k.row == VIRT_KBD_ROW_KEYS + r && k.column == c);
}

// The focused element of `row` at `column`, drawn focused or not (the text
// line's is the cursor bar, yellow or white).
void draw_element(int row, int column, bool focused) {
  virt_kbd& k = s_virt_kbd;
  if (row == VIRT_KBD_ROW_TEXT)
    draw_cursor(focused);
  else if (row < VIRT_KBD_ROW_FUNCTIONS)
    draw_key(row - VIRT_KBD_ROW_KEYS, column, focused);
  else if (row == VIRT_KBD_ROW_FUNCTIONS)
    menu_draw_button(&k.functions[column], focused);
  else
    menu_draw_button(&k.ok[column], focused);
}

// ---- editing --------------------------------------------------------------------

void open_full_box() {
  virt_kbd& k = s_virt_kbd;
  wstr_copy(k.popup_line, sizeof(k.popup_line) / sizeof(k.popup_line[0]), lang_text(lang_kbd_max_size));
  char digits[12];
  std::snprintf(digits, sizeof(digits), "%d", k.max_len);
  char16_t wide[12];
  wstr_from_str(wide, sizeof(wide) / sizeof(wide[0]), digits);
  wstr_cat(k.popup_line, sizeof(k.popup_line) / sizeof(k.popup_line[0]), wide);
  const char16_t* const lines[1] = {k.popup_line};
  k.popup = popup_init(lines, 1, nullptr, POPUP_WARNING, int(kPopupColour));
}

// Inserts ch at the cursor; false when the text is full.
bool insert_at_cursor(char ch) {
  virt_kbd& k = s_virt_kbd;
  const int len = text_length();
  if (len >= k.max_len) return false;
  std::memmove(k.text + k.cursor + 1, k.text + k.cursor, size_t(len - k.cursor) + 1);
  k.text[k.cursor] = ch;
  ++k.cursor;
  redraw_edit();
  return true;
}

void remove_at(int at) {
  virt_kbd& k = s_virt_kbd;
  std::memmove(k.text + at, k.text + at + 1, std::strlen(k.text + at));
  redraw_edit();
}

// ---- the rows' keys ---------------------------------------------------------------
// Each answers 1 when the key did something, 0 when it changed nothing.

int text_row_key(const dvr_message* msg) {
  virt_kbd& k = s_virt_kbd;
  if (msg->id == msg_key_left && k.cursor > 0) {
    --k.cursor;
  } else if (msg->id == msg_key_right && k.cursor < text_length()) {
    ++k.cursor;
  } else {
    return 0;
  }
  draw_cursor(true);
  return 1;
}

// LEFT and RIGHT through `count` columns with wrap-around.
int move_column(const dvr_message* msg, int count) {
  virt_kbd& k = s_virt_kbd;
  const int step = msg->id == msg_key_left ? count - 1 : 1;
  draw_element(k.row, k.column, false);
  k.column = (k.column + step) % count;
  draw_element(k.row, k.column, true);
  return 1;
}

bool is_move(const dvr_message* msg) { return msg->id == msg_key_left || msg->id == msg_key_right; }

int key_row_key(const dvr_message* msg) {
  virt_kbd& k = s_virt_kbd;
  if (is_move(msg)) return move_column(msg, kKeyColumns);
  if (msg->id != msg_key_enter) return 0;
  const int index = (k.row - VIRT_KBD_ROW_KEYS) * kKeyColumns + k.column;
  if (index >= kPageLength[k.page] || (letters_only() && index >= kAlnumKeys[k.page])) return 0;
  if (!insert_at_cursor(k.chars[index])) {
    draw_element(k.row, k.column, false);
    open_full_box();
  }
  return 1;
}

int function_row_key(const dvr_message* msg) {
  virt_kbd& k = s_virt_kbd;
  if (is_move(msg)) return move_column(msg, kFunctionCount);
  if (msg->id != msg_key_enter) return 0;
  switch (k.column) {
    case kCapsLock:
      k.page ^= 1;
      k.chars = kPages[k.page];
      draw_keys();
      return 1;
    case kDelete:
      if (k.cursor >= text_length()) return 0;
      remove_at(k.cursor);
      return 1;
    case kBack:
      if (k.cursor == 0) return 0;
      --k.cursor;
      remove_at(k.cursor);
      return 1;
    default:  // kSpace
      if (letters_only()) return 0;
      if (!insert_at_cursor(' ')) open_full_box();
      return 1;
  }
}

int ok_row_key(const dvr_message* msg) {
  virt_kbd& k = s_virt_kbd;
  if (is_move(msg)) return move_column(msg, kOkCount);
  if (msg->id != msg_key_enter) return 0;
  if (k.column == kOk) {
    k.result = 1;
    // The caller's buffer holds max_len + 1 bytes: the text, its NUL and
    // zeros up to there, never further.
    if (k.caller != nullptr) {
      std::memset(k.caller, 0, size_t(k.max_len) + 1);
      std::memcpy(k.caller, k.text, size_t(text_length()));
    }
  }
  menu_back();
  return 1;
}

// ---- the screen -------------------------------------------------------------------

void virt_kbd_initfunc() {
  virt_kbd& k = s_virt_kbd;
  const layout g = geometry();
  const lang_text_row* const functions[kFunctionCount] = {&lang_kbd_capslock, &lang_kbd_delete, &lang_kbd_back,
                                                          &lang_kbd_space};
  const int fx = g.L + g.m + (g.W - 2 * g.m - kFunctionRowWidth) / 2;
  for (int i = 0; i < kFunctionCount; ++i)
    k.functions[i] = button_rec{fx + kFunctionPitch * i, g.T + kFunctionY, lang_text(*functions[i])};
  const int ox = g.L + g.m + (g.W - 2 * g.m - kOkRowWidth) / 2;
  k.ok[0] = button_rec{ox, g.H - kOkFromBottom, lang_text(lang_kbd_ok)};
  k.ok[1] = button_rec{ox + kOkPitch, g.H - kOkFromBottom, lang_text(lang_kbd_cancel)};
  k.chars = kPages[k.page];
  k.result = 0;
}

void virt_kbd_exitfunc() {}

void virt_kbd_draw() {
  virt_kbd& k = s_virt_kbd;
  const layout g = geometry();
  osg_fill_rect(g.L + g.m, g.T + kFrameY, g.W - 2 * g.m, kFrameHeight, kFrameColour, 0);
  osg_fill_rect(g.L + g.m + kInsideDx, g.T + kInsideY, g.W - 2 * g.m - 2 * kInsideDx, kInsideHeight, kInsideColour, 1);
  draw_cached_bmp(pad_x(g), g.T + kPadY, kPadBitmap);
  draw_keys();
  for (int i = 0; i < kFunctionCount; ++i)
    menu_draw_button(&k.functions[i], k.row == VIRT_KBD_ROW_FUNCTIONS && k.column == i);
  for (int i = 0; i < kOkCount; ++i) menu_draw_button(&k.ok[i], k.row == VIRT_KBD_ROW_OK && k.column == i);
  // The pad is drawn anew: the whole text, and no old cursor bar to clear.
  k.drawn[0] = 0;
  k.bar_width = 0;
  redraw_edit();
}

int virt_kbd_action(dvr_message* msg) {
  virt_kbd& k = s_virt_kbd;
  if (k.popup != nullptr) {
    if (popup_key(k.popup, msg)) {
      popup_close(k.popup);
      k.popup = nullptr;
      draw_element(k.row, k.column, true);
    }
    return 1;
  }
  if (msg->id == msg_key_menu) {
    menu_back();
    return 1;
  }
  const int old_row = k.row, old_column = k.column;
  int used = 1;
  if (msg->id == msg_key_up)
    k.row = (k.row + kRowCount - 1) % kRowCount;
  else if (msg->id == msg_key_down)
    k.row = (k.row + 1) % kRowCount;
  else if (k.row == VIRT_KBD_ROW_TEXT)
    used = text_row_key(msg);
  else if (k.row < VIRT_KBD_ROW_FUNCTIONS)
    used = key_row_key(msg);
  else if (k.row == VIRT_KBD_ROW_FUNCTIONS)
    used = function_row_key(msg);
  else
    used = ok_row_key(msg);
  if (k.row != old_row) {
    draw_element(old_row, old_column, false);
    const bool between_key_rows = old_row >= VIRT_KBD_ROW_KEYS && old_row < VIRT_KBD_ROW_FUNCTIONS &&
                                  k.row >= VIRT_KBD_ROW_KEYS && k.row < VIRT_KBD_ROW_FUNCTIONS;
    if (!between_key_rows && k.row != VIRT_KBD_ROW_TEXT) k.column = 0;
    draw_element(k.row, k.column, true);
  }
  return used;
}

menu_desc s_screen =
    make_menu().initfunc(virt_kbd_initfunc).exitfunc(virt_kbd_exitfunc).action(virt_kbd_action).draw(virt_kbd_draw);

}  // namespace

int init_virt_kbd(char* text, int max_len, int mode) {
  static_assert(VIRT_KBD_TEXT_SIZE == 48, "the assertion below names the size");
  DVR_ASSERT(max_len < 48);
  virt_kbd& k = s_virt_kbd;
  k.max_len = std::max(max_len, 0);
  k.caller = text;
  k.mode = mode;
  // A caller's text longer than its maximum (a title or host name from an
  // import) is taken as its first max_len characters.
  const size_t len = text != nullptr ? strnlen(text, size_t(k.max_len)) : 0;
  std::memset(k.text, 0, sizeof(k.text));
  if (len > 0) std::memcpy(k.text, text, len);
  k.cursor = int(len);
  k.row = VIRT_KBD_ROW_TEXT;
  k.column = 0;
  k.page = 0;
  k.chars = kPages[0];
  return int(len);
}

menu_desc* get_virt_kbd_menu() { return &s_screen; }

int get_virt_kbd_result() { return s_virt_kbd.result; }

virt_kbd_view virt_kbd_inspect() {
  const virt_kbd& k = s_virt_kbd;
  return {k.text, k.cursor, k.row, k.column, k.page, k.max_len, k.popup != nullptr};
}

const lang_text_row lang_kbd_capslock = lang_same_text(u"CapsLock");
const lang_text_row lang_kbd_delete = lang_same_text(u"Delete");
const lang_text_row lang_kbd_back = lang_same_text(u"<< Back");
const lang_text_row lang_kbd_space = lang_same_text(u"Space");
const lang_text_row lang_kbd_ok = lang_same_text(u"OK");
const lang_text_row lang_kbd_cancel = lang_same_text(u"Cancel");
const lang_text_row lang_kbd_max_size = lang_same_text(u"Max string size .");
