/*
 * Wires the Go to Last screen to the shared search_ends_ functions. Its whole state is the one
 * static s_state, and each callback passes that state on. search_last_initfunc fills in the kind
 * and the screen pointer before calling search_ends_init. Entering the screen does nothing.
 */
#include "menu_search_last.h"

#include "menu_search_ends.h"
#include "menu_search_last_testing.h"

namespace {
search_ends_state s_state{};

void enterfunc() {}
void exitfunc() { search_ends_exit(&s_state); }
int action(dvr_message* msg) { return search_ends_action(&s_state, msg); }
void draw() { search_ends_draw(&s_state); }

menu_desc s_screen = make_menu()
                         .buttons(s_state.buttons, 3)
                         .initfunc(search_last_initfunc)
                         .enterfunc(enterfunc)
                         .exitfunc(exitfunc)
                         .action(action)
                         .draw(draw);
}  // namespace

void search_last_initfunc() {
  s_state.kind = search_ends_kind::last;
  s_state.screen = &s_screen;
  search_ends_init(&s_state);
}

menu_desc* get_search_last_menu() { return &s_screen; }
const search_ends_state* search_last_state() { return &s_state; }
