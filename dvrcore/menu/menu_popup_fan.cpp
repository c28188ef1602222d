#include "menu_popup_fan.h"

#include "menu_control.h"

namespace {
// Not built yet: the record only, without callbacks.
menu_desc s_screen = make_menu();
}  // namespace

menu_desc* get_fan_popup_menu() { return &s_screen; }
