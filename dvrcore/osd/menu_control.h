// Screen framework: the screen now open (none = live view) and the routing
// of controller messages to it.
//
// Every full-screen menu and modal popup is a screen: one static menu_desc
// record with its decoration, its rows and five callbacks, reached through a
// getter of its own.  The framework keeps the one current screen and chains
// screens through their previous link.  Everything here runs on the
// controller's main thread.
//
// Least form until the screens are drawn: the current screen, the callbacks
// and the routing of messages to the open screen's action; nothing is drawn.
#pragma once

#include <cstdint>

#include "main_controller.h"

struct menu_item;
struct menu_help_text;
struct menu_button;

// One screen, 17 words in this order.  Any callback may be null.
struct menu_desc {
  int32_t page_bitmap;  // cached bitmap of the top bar; negative: no page frame
  int32_t title_icon;   // negative: none
  const char16_t* title;
  menu_item* items;
  uint16_t item_count;
  int16_t item_focus;
  void** tables;          // null-terminated; tables[0] is drawn with the page
  int32_t bottom_bitmap;  // negative: none
  menu_help_text* help;
  int32_t help_count;
  menu_button* buttons;
  int32_t button_count;
  void (*initfunc)();               // when opened with menu_change
  void (*enterfunc)();              // whenever it becomes current
  void (*exitfunc)();               // when it stops being current going backwards
  int (*action)(dvr_message* msg);  // every message while current; 1 = used
  void (*draw)();
  menu_desc* prev;  // the screen current when this one was opened
};

// The "menu" control; key messages reach it in the diagnostics mode and
// under the key lock.
const control_desc* get_menu_control();
void menu_control_init();
// The open screen's action gets the message (0 without a screen or action).
int menu_control_handler(dvr_message* msg);
// The screen now open, or null for the live view.
menu_desc* menu_get_current();
// Opens a screen on top of the open one: its previous link becomes the open
// screen, then its initfunc and enterfunc run.
void menu_change(menu_desc* screen);
// Closes every screen (the open one's exitfunc runs) and returns to the live
// view.
void menu_exit();
