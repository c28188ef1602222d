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

// No screen exists yet: messages are accepted and left.
int menu_control_handler(dvr_message* msg) { return 0; }

menu_desc* menu_get_current() { return s_this_menu; }
void menu_change(menu_desc* screen) { s_this_menu = screen; }
void menu_exit() { s_this_menu = nullptr; }
