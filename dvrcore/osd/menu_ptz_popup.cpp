#include "menu_ptz_popup.h"

#include "menu_control.h"

namespace {
// Not drawn yet: the record only, without callbacks.
menu_desc s_screen = make_menu();
}  // namespace

menu_desc* get_ptz_popup_menu() { return &s_screen; }
