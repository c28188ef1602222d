#include "menu_popup_reboot.h"

#include "menu_control.h"

namespace {
// Not built yet: the record only, without callbacks.
menu_desc s_screen = make_menu();
}  // namespace

menu_desc* get_reboot_popup_menu() { return &s_screen; }
