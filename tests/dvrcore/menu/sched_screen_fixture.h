// What the tests of the schedule screens (Record Schedule, Holiday Setup)
// share in the screen harness: the live settings kept and put back around
// each test, a harness with a first disk (the saves of OK go there and to
// the flash copy), a plain parent screen to open them over, and a table of
// focus moves run from focus points the screen is set to.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_page.h"
#include "test_screen_harness.h"

namespace sched_screen {

// The flash copy of the settings the saves of OK write.
inline const char* const kFlashCopy = "/root/sysconf.dat";

inline bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A plain parent screen to open a screen over.
inline menu_desc* parent() {
  static menu_desc s_parent = make_menu().page_bitmap(0);
  return &s_parent;
}

inline screen_harness_options with_disk() {
  screen_harness_options o;
  o.first_disk = true;
  return o;
}

// The live settings as the test found them, put back when it ends.
class kept_settings {
 public:
  kept_settings() { sysconf_snapshot(&saved_); }
  ~kept_settings() {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    std::memcpy(getconf_ptr(), &saved_, sizeof saved_);
  }
  kept_settings(const kept_settings&) = delete;
  kept_settings& operator=(const kept_settings&) = delete;
  // The settings as they were.
  const sysconf_record& saved() const { return saved_; }

 private:
  sysconf_record saved_;
};

// One key from a focus point and where the focus must land.
struct move_case {
  const char* name;
  int row, column;
  uint32_t key;
  int want_row, want_column;
};

// Each case: the focus set to (row, column), the key, the focus read back
// by `state` (a view with row and column); the screen stays open.
template <class State, size_t N>
void run_moves(screen_harness& h, const move_case (&cases)[N], void (*set_focus)(int, int), State (*state)(),
               menu_desc* screen) {
  for (const move_case& c : cases) {
    SCOPED_TRACE(c.name);
    set_focus(c.row, c.column);
    h.key(c.key);
    EXPECT_EQ(state().row, c.want_row);
    EXPECT_EQ(state().column, c.want_column);
    EXPECT_EQ(h.current(), screen);
  }
}

}  // namespace sched_screen
