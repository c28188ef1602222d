/*
 * Implements the key handling and drawing shared by net_rows screens. A table_rec holds the focus:
 * cur_row at or past row_count means the buttons, and cur_col chooses OK or Cancel. Every move
 * unlights the old place before lighting the new one. net_rows_action filters messages and
 * dispatches them to the button or row handler; on the rows, row_key gets each key first, and the
 * common moves happen only when it returns 0. Two helpers place spin boxes over an address's
 * octets and narrow 16-bit texts.
 */
#include "menu_net_rows.h"

#include <cstring>

#include "main_msg.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "menu_widget.h"
#include "mid_osg_text.h"

namespace {

// Octet i's spin box sits over the i-th group of this text.
const char kOctetRuler[] = "000.000.000.000";
constexpr int kOctetStride = 4;  // "000."

}  // namespace

void net_rows_reset(const net_rows& s, int first_row, int x, int y) {
  *s.focus = table_rec{};
  s.focus->row_count = s.row_count;
  s.focus->cur_row = first_row;
  // Cancel is the button lit when the screen starts on the buttons; moving onto them from a row
  // always picks OK.
  s.focus->cur_col = NET_BUTTON_CANCEL;
  setup_place_buttons(s.buttons, NET_BUTTON_COUNT);
  s.focus->x = x;
  s.focus->y = y;
}

bool net_on_buttons(const net_rows& s) { return s.focus->cur_row >= s.row_count; }

void net_draw_rows(const net_rows& s) {
  for (int r = 0; r < s.row_count; ++r) s.draw_row(r, r == s.focus->cur_row);
}

void net_draw_all(const net_rows& s) {
  net_draw_rows(s);
  if (net_on_buttons(s)) net_draw_button(s, s.focus->cur_col, 1);
}

void net_draw_button(const net_rows& s, int index, int focused) {
  if (index >= 0 && index < NET_BUTTON_COUNT) menu_draw_button(&s.buttons[index], focused);
}

void net_move_focus(const net_rows& s, int to) {
  s.draw_row(s.focus->cur_row, 0);
  s.focus->cur_row = to;
  if (net_on_buttons(s)) {
    s.focus->cur_col = NET_BUTTON_OK;
    net_draw_button(s, NET_BUTTON_OK, 1);
  } else {
    s.draw_row(to, 1);
  }
}

int net_button_row_key(const net_rows& s, dvr_message* msg) {
  int& button = s.focus->cur_col;
  switch (msg->id) {
    case msg_key_menu:
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right:
      net_draw_button(s, button, 0);
      // With two buttons, LEFT and RIGHT both toggle.
      button = (button + 1) % NET_BUTTON_COUNT;
      net_draw_button(s, button, 1);
      return 1;
    case msg_key_up:
    case msg_key_down:
      net_draw_button(s, button, 0);
      button = NET_BUTTON_CANCEL;
      // UP and DOWN reset the button to Cancel and wrap: DOWN goes to row 0, UP goes to
      // last_row().
      s.focus->cur_row = msg->id == msg_key_down ? 0 : s.last_row();
      s.draw_row(s.focus->cur_row, 1);
      return 1;
    case msg_key_enter:
      if (button == NET_BUTTON_OK)
        s.press_ok();
      else
        menu_back();
      return 1;
    default:
      return 0;
  }
}

int net_table_key(const net_rows& s, dvr_message* msg) {
  const int row = s.focus->cur_row;
  switch (msg->id) {
    case msg_key_menu:
      // The row decides first; a row that does not take MENU lets the screen leave.
      if (s.row_key(row, msg) == 0) menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right:
    case msg_key_enter:
      s.row_key(row, msg);
      return 1;
    case msg_key_up:
    case msg_key_down:
      if (s.row_key(row, msg) == 0) net_move_focus(s, msg->id == msg_key_up ? s.row_above(row) : s.row_below(row));
      return 1;
    default:
      return 0;
  }
}

int net_rows_action(const net_rows& s, dvr_message* msg) {
  if (msg == nullptr) return 0;
  // Only MENU and the ids from msg_key_left through msg_key_enter pass, so the arrow keys and
  // ENTER must lie in that range.
  if (msg->id != msg_key_menu && (msg->id < msg_key_left || msg->id > msg_key_enter)) return 0;
  return net_on_buttons(s) ? net_button_row_key(s, msg) : net_table_key(s, msg);
}

int net_octet_x(int value_x, int margin, int octet) {
  char head[sizeof kOctetRuler] = {};
  // Measures the first 4 * octet characters, e.g. "000.000." for octet 2; head is zero-filled, so
  // the copy stays terminated.
  std::memcpy(head, kOctetRuler, static_cast<size_t>(kOctetStride * octet));
  int w = 0;
  text_size(head, 1, &w, nullptr);
  return value_x + margin + w;
}

const char* net_text8(const char16_t* text, char* out, size_t n) {
  size_t i = 0;
  // Each code unit keeps only its low 8 bits. Copying stops at the terminator, a null text or n -
  // 1 units, e.g. "ABCDE" with n 4 gives "ABC". n must be at least 1, since the terminator is
  // always written.
  for (; text != nullptr && text[i] != 0 && i + 1 < n; ++i) out[i] = static_cast<char>(text[i]);
  out[i] = 0;
  return out;
}
