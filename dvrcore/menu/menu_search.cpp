#include "menu_search.h"

#include "menu_control.h"

namespace {
// Not built yet: the record only, without callbacks.
menu_desc s_screen = {-1, -1,      nullptr, nullptr, 0,       0,       nullptr, -1,      nullptr,
                      0,  nullptr, 0,       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}  // namespace

menu_desc* get_search_menu() { return &s_screen; }
