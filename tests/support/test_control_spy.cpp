/*
 * Hands every message the controller dispatches to a single control whose handler copies it into a
 * list shared by the whole file. Install resets and restarts the controller on a one-entry table.
 * test_spy_taken drains the queue before it filters, so a test posts first and then reads.
 */
#include "test_control_spy.h"

#include <cstring>

#include "main_controller.h"
#include "main_controller_testing.h"

namespace {
std::vector<dvr_message> s_seen;
control_desc s_spy = {"spy", 0, nullptr, nullptr};

int spy(dvr_message* m) {
  s_seen.push_back(*m);
  return 1;
}
const control_desc* spy_control() { return &s_spy; }
}  // namespace

void test_spy_install(const char* name) {
  // Zeroing the whole name before a bounded copy means a name as long as the field, or longer, is
  // cut and still ends in a terminator.
  std::memset(s_spy.name, 0, sizeof s_spy.name);
  std::strncpy(s_spy.name, name, sizeof s_spy.name - 1);
  s_spy.handler = spy;
  s_seen.clear();
  static const control_getter table[] = {spy_control, nullptr};
  controller_reset();
  controller_set_control_table(table);
  controller_init();
}

void test_spy_remove() {
  controller_reset();
  controller_set_control_table(nullptr);
}

std::vector<dvr_message>& test_spy_seen() { return s_seen; }

void test_spy_dispatch() {
  while (controller_dispatch_one(0) == 0) {
  }
}

std::vector<dvr_message> test_spy_taken(uint32_t id) {
  test_spy_dispatch();
  std::vector<dvr_message> out;
  for (const dvr_message& m : s_seen)
    if (m.id == id) out.push_back(m);
  return out;
}
