// What the network setup screens (IP settings, transfer protocol, call-back)
// share: a column of value rows over a row of two buttons (OK, Cancel),
// their focus in a table_rec (cur_row: the focused row, row_count standing
// for the buttons; cur_col: the focused button) and the keys that move it.
//
// A screen describes itself in one net_rows record (its own functions for
// what differs) and hands its keys to net_button_row_key / net_table_key:
//   - on the rows, MENU, LEFT, RIGHT and ENTER go to the row (MENU leaves
//     the screen when the row does not take it); UP and DOWN go to the row
//     first and move the focus (row_above / row_below) when it does not
//     take them; moving onto the buttons focuses OK;
//   - on the buttons, LEFT and RIGHT toggle OK / Cancel, UP and DOWN focus
//     Cancel and go to the first row (DOWN) or to last_row() (UP), MENU and
//     ENTER on Cancel leave the screen, ENTER on OK calls press_ok.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include <cstddef>

struct button_rec;
struct dvr_message;
struct table_rec;

constexpr int NET_BUTTON_OK = 0;
constexpr int NET_BUTTON_CANCEL = 1;
constexpr int NET_BUTTON_COUNT = 2;

struct net_rows {
  table_rec* focus;
  button_rec* buttons;  // NET_BUTTON_COUNT of them
  int row_count;        // focus rows at and past this are the buttons
  void (*draw_row)(int row, int focused);
  int (*row_key)(int row, dvr_message* msg);  // 0: the row does not take the key
  int (*row_above)(int row);
  int (*row_below)(int row);
  int (*last_row)();   // where UP from the buttons goes
  void (*press_ok)();  // ENTER on OK (the screen leaves itself when it is done)
};

// The focus at first_row (Cancel chosen for the buttons), the buttons
// placed, the focus table at (x, y): the start of a screen's initfunc.
void net_rows_reset(const net_rows& s, int first_row, int x, int y);

bool net_on_buttons(const net_rows& s);
void net_draw_rows(const net_rows& s);  // every row, the focused one lit
void net_draw_all(const net_rows& s);   // the rows and a focused button
void net_draw_button(const net_rows& s, int index, int focused);
void net_move_focus(const net_rows& s, int to);
int net_button_row_key(const net_rows& s, dvr_message* msg);
int net_table_key(const net_rows& s, dvr_message* msg);
// The screen's action for a screen that takes MENU and the arrow keys
// with ENTER only: 0 for any other message.
int net_rows_action(const net_rows& s, dvr_message* msg);

// The x of the spin box over octet `octet` (0-3) of an address shown in a
// value cell at value_x with the given left margin.
int net_octet_x(int value_x, int margin, int octet);

// A value text narrowed to 8 bits into out (n bytes, always ended); an
// empty text for null.
const char* net_text8(const char16_t* text, char* out, size_t n);
