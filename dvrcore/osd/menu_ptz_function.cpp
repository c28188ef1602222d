#include "menu_ptz_function.h"

#include "menu_control.h"

namespace {
// Not drawn yet: the record only, without callbacks.
menu_desc s_screen = make_menu();
}  // namespace

menu_desc* get_ptz_function_menu() { return &s_screen; }
