#include "menu_control.h"

#include <atomic>

namespace {
const control_desc s_menu_control = {
    "menu",                                 // name
    CONTROL_DIAG_KEYS | CONTROL_LOCK_KEYS,  // flags
    menu_control_init,                      // init
    menu_control_handler,                   // handler
};

std::atomic<menu_desc*> s_this_menu{nullptr};
}  // namespace

const control_desc* get_menu_control() { return &s_menu_control; }

void menu_control_init() { s_this_menu = nullptr; }

// The login popups of the live view and the reboot and diagnostics requests
// come with the screens themselves; until then only an open screen's action
// sees the messages.
int menu_control_handler(dvr_message* msg) {
  menu_desc* m = s_this_menu.load();
  if (m == nullptr || m->action == nullptr) return 0;
  return m->action(msg);
}

menu_desc* menu_get_current() { return s_this_menu; }

void menu_change(menu_desc* screen) {
  if (screen == nullptr) return;
  screen->prev = s_this_menu.load();
  s_this_menu = screen;
  if (screen->initfunc) screen->initfunc();
  if (screen->enterfunc) screen->enterfunc();
}

void menu_exit() {
  menu_desc* m = s_this_menu.load();
  if (m != nullptr && m->exitfunc) m->exitfunc();
  s_this_menu = nullptr;
}
