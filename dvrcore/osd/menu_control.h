// Screen framework: the screen now open (none = live view or playback), the
// chain of screens under it and the routing of controller messages to it.
//
// Every full-screen menu, search screen and modal popup is a screen: one
// static menu_desc record with its decoration, its rows, its tables and five
// callbacks, in a source file of its own and reached through a getter of its
// own (get_<screen>_menu).  The framework keeps the one current screen and
// chains screens through their previous link: the chain is the screen stack
// (setup main -> category screen -> popup, ...).
//
// The message road a screen relies on:
//   1. A key record of the front panel or the remote becomes a key message
//      in the key thread: ids 1 to 59, p2 0 for the front panel and 2 for
//      the second key source, p3 1 while the key is held; at most two copies
//      of one key id wait in the queue.
//   2. The controller hands every message to every control of its table in
//      order, this one ("menu") first.  While the diagnostics mode is on or
//      the keys are locked, key messages skip the controls without the
//      matching flag; this control has both, so a screen sees every key.
//   3. menu_control_handler: 135 and 134 open the reboot popup and the
//      diagnostics screen; otherwise an open screen's action gets the
//      message.  Its 1 ("used") or 0 is informational: the other controls
//      see every message anyway.
//   4. After the controls, the controller's own reactions: the live-view
//      keys act only when no screen was open when the message was taken
//      (get_dispatch_menu), the player only in its own operating modes.  So
//      a key an open screen receives moves no live-view, player or PTZ
//      state.
// Messages other than keys (95, 121, 129, the network's, what a screen's own
// threads post) reach the action the same way, on the main thread.
//
// Callback order:
//   menu_change(S): S.prev = current; current = S; S.initfunc; S.enterfunc;
//                   S drawn (menu_show_page).  The covered screen is not told.
//   menu_back:      current.exitfunc; prev.enterfunc; prev drawn (none: the
//                   live view); then current = prev.
//   menu_top:       current.exitfunc; main.enterfunc; main drawn; then
//                   current = main (main's own link unchanged; the screens in
//                   between are not told).
//   menu_exit:      current.exitfunc; current = none; the page cleared;
//                   microcontroller told the setup menu was left (0x31 {0}).
// While prev's (or main's) enterfunc and page run, menu_get_current() still
// names the screen being left.
//
// Threads: everything runs on the controller's main thread, except that the
// diagnostics test threads redraw their own page (menu_show_page); the
// current screen is atomic.  Screens never write it.
#pragma once

#include <cstdint>

#include "main_controller.h"

struct menu_desc;
struct menu_item;
struct table_rec;

// A screen's getter.
using menu_getter = menu_desc* (*)();

// One help text of the bottom bar.
struct menu_help_text {
  int32_t x;  // 40 further left on a 640-wide screen
  const char16_t* text;
  int32_t spare;
};

// One button of a screen; y 0 is the default bottom row (the page drawing
// writes the row's y into the record the first time).
struct button_rec {
  int32_t x;
  int32_t y;
  const char16_t* text;
};

// States of an item row's bitmaps.
constexpr int MENU_ITEM_NORMAL = 0;
constexpr int MENU_ITEM_FOCUSED = 1;
constexpr int MENU_ITEM_ENTERED = 2;  // focused with its sub-item list open

// One item row (the setup main screen's categories, the search menu's tabs)
// with its sub-item list shown in the right-hand panel while it is focused.
struct menu_item {
  int32_t bitmap[3];  // cached bitmaps by MENU_ITEM_*; negative: none
  const char16_t* text;
  const char16_t* const* sub_texts;  // null: the row has no sub-items
  const menu_getter* sub_screens;    // the screen of each sub-item; a null getter opens nothing
  int32_t panel_x;                   // offset of the panel texts
  int32_t panel_y;                   // top line of the panel (set by the screen's initfunc)
  uint16_t sub_count;
  int16_t sub_selected;  // n + 1 while sub-item n is selected inside the row; 0 while none is
  // First refusal of every message while the row is focused; non-zero: used.
  int (*handler)(dvr_message* msg, menu_item* row);
};

// One screen, 17 words in this order.  Any callback may be null.
struct menu_desc {
  int32_t page_bitmap;  // cached bitmap of the top bar; negative: no page frame, the screen is cleared
  int32_t title_icon;   // cached bitmap left on the top bar; negative: none
  const char16_t* title;
  menu_item* items;
  uint16_t item_count;
  int16_t item_focus;
  table_rec** tables;     // null-terminated; tables[0] is drawn with the page
  int32_t bottom_bitmap;  // negative: none (the page body reaches 40 lines lower)
  menu_help_text* help;
  int32_t help_count;
  button_rec* buttons;
  int32_t button_count;
  void (*initfunc)();               // when opened with menu_change
  void (*enterfunc)();              // whenever it becomes current
  void (*exitfunc)();               // when it stops being current going backwards
  int (*action)(dvr_message* msg);  // every message while current; 1 = used
  void (*draw)();                   // the screen's own content, after the page, items and tables[0]
  menu_desc* prev;                  // the screen current when this one was opened (menu_change)
};

// Fills a menu_desc by named fields; every field not named is none (-1 for
// the bitmaps, null, 0).  A screen file writes
//   menu_desc s_screen = make_menu().page_bitmap(0).title_icon(23)
//                            .buttons(s_buttons, 2).initfunc(x_initfunc).action(x_action);
struct menu_maker {
  menu_desc d{-1, -1,      nullptr, nullptr, 0,       0,       nullptr, -1,      nullptr,
              0,  nullptr, 0,       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

  constexpr menu_maker page_bitmap(int32_t n) const {
    menu_maker m = *this;
    m.d.page_bitmap = n;
    return m;
  }
  constexpr menu_maker title_icon(int32_t n) const {
    menu_maker m = *this;
    m.d.title_icon = n;
    return m;
  }
  constexpr menu_maker title(const char16_t* t) const {
    menu_maker m = *this;
    m.d.title = t;
    return m;
  }
  constexpr menu_maker items(menu_item* rows, uint16_t count, int16_t focus = 0) const {
    menu_maker m = *this;
    m.d.items = rows;
    m.d.item_count = count;
    m.d.item_focus = focus;
    return m;
  }
  constexpr menu_maker tables(table_rec** t) const {
    menu_maker m = *this;
    m.d.tables = t;
    return m;
  }
  constexpr menu_maker bottom_bitmap(int32_t n) const {
    menu_maker m = *this;
    m.d.bottom_bitmap = n;
    return m;
  }
  constexpr menu_maker help(menu_help_text* h, int32_t count) const {
    menu_maker m = *this;
    m.d.help = h;
    m.d.help_count = count;
    return m;
  }
  constexpr menu_maker buttons(button_rec* b, int32_t count) const {
    menu_maker m = *this;
    m.d.buttons = b;
    m.d.button_count = count;
    return m;
  }
  constexpr menu_maker initfunc(void (*f)()) const {
    menu_maker m = *this;
    m.d.initfunc = f;
    return m;
  }
  constexpr menu_maker enterfunc(void (*f)()) const {
    menu_maker m = *this;
    m.d.enterfunc = f;
    return m;
  }
  constexpr menu_maker exitfunc(void (*f)()) const {
    menu_maker m = *this;
    m.d.exitfunc = f;
    return m;
  }
  constexpr menu_maker action(int (*f)(dvr_message*)) const {
    menu_maker m = *this;
    m.d.action = f;
    return m;
  }
  constexpr menu_maker draw(void (*f)()) const {
    menu_maker m = *this;
    m.d.draw = f;
    return m;
  }
  constexpr operator menu_desc() const { return d; }
};
constexpr menu_maker make_menu() { return menu_maker{}; }

// The "menu" control, first in the controller's table, flags 3 (key
// messages reach it in the diagnostics mode and under the key lock).
const control_desc* get_menu_control();
// No screen open.
void menu_control_init();
// Routes one message (step 3 of the road above): 1 when used.
//   135 msg_menu_reboot: reboot reason 1, the reboot popup opened; used.
//   134 msg_diag_start: the diagnostics screen opened (while PASSWD LOCK
//       is on, the password popup asks for Admin first); used.
//   a screen open: its action's result (0 without an action).
//   no screen: only in the live operating mode, with no system popup open
//   and the key-lock word 0: MENU (23) asks for the setup login (password
//   purpose 0), msg_search_display (71) for the search login (purpose 4);
//   used.  Everything else is not used.
int menu_control_handler(dvr_message* msg);

// The screen now open, or null for the live view.
menu_desc* menu_get_current();
// Opens `screen` on top of the open one (nothing for null, and nothing when
// the reboot popup is current and asked for again).  A screen opened again
// while it is already in the chain gets its link overwritten (a trace says
// so): going back from it then follows the new link.
void menu_change(menu_desc* screen);
// Returns to the previous screen, or to the live view from a screen opened
// from it (without the microcontroller command).
void menu_back();
// Closes every screen and gives the monitor back to the live view.
void menu_exit();
// Returns to the setup main screen.
void menu_top();
// menu_back, menu_exit and menu_top are called from a screen's own
// callbacks; with no screen open they do nothing and trace.

// What the framework opens that belongs to the screens' layer, installed at
// start-up (main_hooks.cpp).  A null record or field: the message or call
// does nothing.
struct menu_screen_hooks {
  void (*start_password_popup)(int purpose);
  menu_getter get_reboot_popup_menu;
  menu_getter get_diag_menu;
  menu_getter get_menumain_menu;
};
void menu_set_screen_hooks(const menu_screen_hooks* hooks);

// What screens ask of the live view (the application's main_live.h),
// installed at start-up.  Every screen of the display and menu layers calls
// these instead of the live view's own functions.
struct menu_live_hooks {
  void (*cancel_live_modes)();    // before a screen takes the monitor from the live view
  void (*restore_live_screen)();  // after the last screen closed
  void (*enter_ptz_mode)();       // the PTZ mode begins (password popup, PTZ purpose)
};
void menu_set_live_hooks(const menu_live_hooks* hooks);
void menu_cancel_live_modes();
void menu_restore_live_screen();
void menu_enter_ptz_mode();
