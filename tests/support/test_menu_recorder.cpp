/*
 * Builds TEST_SCREENS screen records, one per instantiation of the callbacks template, whose
 * callbacks append a note naming the screen and the screen current at that moment to one shared
 * log. The name, action-answer and record arrays share the index n, so test_screen_name turns a
 * record pointer back into its name by address. test_screens_reset must run before the records are
 * used, since only it fills the records and the names.
 */
#include "test_menu_recorder.h"

#include <utility>

#include "menu_control.h"

namespace {
std::string g_names[TEST_SCREENS];
int g_results[TEST_SCREENS];
std::vector<std::string> g_log;
menu_desc g_screens[TEST_SCREENS];

void note(int n, const std::string& what) {
  g_log.push_back(g_names[n] + "." + what + " cur=" + test_screen_name(menu_get_current()));
}

// Each N gets its own static functions, so a plain function pointer with no argument still knows
// which screen's name and answer to use.
template <int N>
struct callbacks {
  static void init() { note(N, "init"); }
  static void enter() { note(N, "enter"); }
  static void exit() { note(N, "exit"); }
  static void draw() { note(N, "draw"); }
  static int action(dvr_message* msg) {
    note(N, "action " + std::to_string(msg->id));
    return g_results[N];
  }
  static menu_desc make() {
    return make_menu().initfunc(init).enterfunc(enter).exitfunc(exit).action(action).draw(draw);
  }
};

template <int... N>
void make_all(std::integer_sequence<int, N...>) {
  ((g_screens[N] = callbacks<N>::make()), ...);
}
}  // namespace

void test_screens_reset(std::initializer_list<const char*> names) {
  make_all(std::make_integer_sequence<int, TEST_SCREENS>());
  for (int n = 0; n < TEST_SCREENS; ++n) {
    g_names[n] = "S" + std::to_string(n);
    g_results[n] = 1;
  }
  int n = 0;
  for (const char* name : names)
    if (n < TEST_SCREENS) g_names[n++] = name;
  g_log.clear();
}

menu_desc* test_screen(int n) { return &g_screens[n]; }

void test_screen_action_result(int n, int result) { g_results[n] = result; }

std::vector<std::string> test_screen_log() {
  std::vector<std::string> out;
  out.swap(g_log);
  return out;
}

std::string test_screen_name(const menu_desc* m) {
  if (m == nullptr) return "none";
  for (int n = 0; n < TEST_SCREENS; ++n)
    if (m == &g_screens[n]) return g_names[n];
  return "other";
}
