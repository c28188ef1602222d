// A paged per-channel setup screen (Camera Configuration, Alarm Detection)
// in the screen harness, opened over a plain parent screen.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "menu_control.h"
#include "menu_page.h"
#include "test_screen_harness.h"

class channel_screen_test : public ::testing::Test {
 protected:
  channel_screen_test(menu_getter screen, table_rec* (*table)(), const screen_harness_options& o)
      : h(o), screen_(screen), table_(table) {}
  // Opens the parent, then the screen over it; the messages of the opening
  // are dropped.
  void open() {
    h.open(&parent);
    h.open(screen_());
    ASSERT_EQ(h.current(), screen_());
    h.handed();
  }
  void keys(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) h.key(id);
  }
  table_rec* t() { return table_(); }
  // The menu-update messages handed out since the last look.
  std::vector<dvr_message> updates() {
    std::vector<dvr_message> out;
    for (const dvr_message& m : h.handed())
      if (m.id == msg_menu_update) out.push_back(m);
    return out;
  }

  menu_desc parent = make_menu().page_bitmap(0);
  screen_harness h;

 private:
  menu_getter screen_;
  table_rec* (*table_)();
};
