#include "setup_contract_fixture.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_page.h"
#include "menu_virt_kbd.h"
#include "mid_util_first_hdd.h"

namespace {

menu_desc s_parent_setup_contract = make_menu().page_bitmap(0);
menu_desc* parent_setup_contract() { return &s_parent_setup_contract; }

// Board path of the flash copy of the configuration. It is checked through the sandbox's host
// path, never on the real root.
const char* const kFlashCopySetupContract = "/root/sysconf.dat";

// True when stat succeeds, so any kind of entry at the path counts as existing.
bool exists_setup_contract(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The table that holds the focus: the contract's focus getter when one is set, otherwise the
// screen's first table.
table_rec* table_of(const setup_contract& c) { return c.focus != nullptr ? c.focus() : c.screen()->tables[0]; }

// The parent is opened first so that leaving the screen lands on it. The messages handed while
// opening are read and dropped, and the flash copy is removed, so later checks see only what this
// clause's keys caused.
void open(screen_harness& h, const setup_contract& c) {
  h.open(parent_setup_contract());
  h.open(c.screen());
  ASSERT_EQ(h.current(), c.screen());
  h.handed();
  ::unlink(h.sandbox().host(kFlashCopySetupContract).c_str());
}

// Sends the keys in order, one harness key event each.
void keys(screen_harness& h, const std::vector<uint32_t>& ids) {
  for (uint32_t id : ids) h.key(id);
}

// UP until the button row, then LEFT or RIGHT to OK; ENTER.
void press_ok(screen_harness& h, const setup_contract& c) {
  // The button row is the row whose index equals row_count, one past the last table row. UP is
  // pressed at most 40 times to reach it.
  table_rec* t = table_of(c);
  for (int i = 0; i < 40 && t->cur_row != t->row_count; ++i) h.key(msg_key_up);
  ASSERT_EQ(t->cur_row, t->row_count) << "the button row is not reached with UP";
  // OK sits at column buttons - 2. With the default two buttons that is column 0; with three it is
  // column 1, one RIGHT from column 0. At most 4 sideways steps are taken.
  for (int i = 0; i < 4 && t->cur_col != c.buttons - 2; ++i)
    h.key(t->cur_col < c.buttons - 2 ? msg_key_right : msg_key_left);
  ASSERT_EQ(t->cur_col, c.buttons - 2);
  h.key(msg_key_enter);
}

// Keeps only the msg_menu_update messages among those the harness reports as handed.
std::vector<dvr_message> updates(screen_harness& h) {
  std::vector<dvr_message> out;
  for (const dvr_message& m : h.handed())
    if (m.id == msg_menu_update) out.push_back(m);
  return out;
}

}  // namespace

void run_setup_contract(screen_harness& h, const setup_contract& c) {
  // The saves go to the first disk (and the flash copy beside it).
  ASSERT_EQ(first_hdd_init(), 0) << "the harness needs a first disk";
  // Baseline for every clause: the unchanged clauses compare against it byte for byte, and the
  // changing clauses restore it afterwards.
  sysconf_record before;
  sysconf_snapshot(&before);
  {
    SCOPED_TRACE("OK without a change");
    open(h, c);
    press_ok(h, c);
    EXPECT_EQ(h.current(), parent_setup_contract());
    EXPECT_TRUE(updates(h).empty());
    EXPECT_FALSE(exists_setup_contract(h.sandbox().host(kFlashCopySetupContract)));
    sysconf_record now;
    sysconf_snapshot(&now);
    // The whole record is compared with memcmp, so OK without a change must leave every byte as it
    // was, padding included.
    EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0);
    menu_back();
  }
  {
    SCOPED_TRACE("MENU closes an open dropdown only");
    // Screens without a dropdown skip this clause.
    if (!c.dropdown.empty()) {
      open(h, c);
      keys(h, c.dropdown);
      // The first MENU must only close the dropdown and keep the screen open. The second MENU
      // leaves without posting or saving anything.
      h.key(msg_key_menu);
      EXPECT_EQ(h.current(), c.screen());
      h.key(msg_key_menu);
      EXPECT_EQ(h.current(), parent_setup_contract());
      EXPECT_TRUE(updates(h).empty());
      EXPECT_FALSE(exists_setup_contract(h.sandbox().host(kFlashCopySetupContract)));
      menu_back();
    }
  }
  {
    SCOPED_TRACE("UP to the buttons and DOWN back");
    open(h, c);
    table_rec* t = table_of(c);
    // UP from row 0 lands on the button row at column 0. DOWN returns to row 0 at first_column,
    // which is 1 unless the contract says otherwise.
    EXPECT_EQ(t->cur_row, 0);
    h.key(msg_key_up);
    EXPECT_EQ(t->cur_row, t->row_count);
    EXPECT_EQ(t->cur_col, 0);
    h.key(msg_key_down);
    EXPECT_EQ(t->cur_row, 0);
    EXPECT_EQ(t->cur_col, c.first_column);
    h.key(msg_key_menu);
    EXPECT_EQ(h.current(), parent_setup_contract());
    menu_back();
  }
  {
    SCOPED_TRACE("a return from the virtual keyboard keeps the edits");
    // Runs only for screens that can open the virtual keyboard. The change is made first, so OK
    // after the return shows whether the edit survived.
    if (!c.keyboard.empty()) {
      open(h, c);
      keys(h, c.change);
      keys(h, c.keyboard);
      EXPECT_EQ(h.current(), get_virt_kbd_menu());
      h.key(msg_key_menu);
      EXPECT_EQ(h.current(), c.screen());
      press_ok(h, c);
      // One announcement when the screen announces, none otherwise. Either way OK still saves the
      // edit.
      EXPECT_EQ(updates(h).size(), c.announces ? 1u : 0u);
      menu_back();
      // Undo for the next clause: the live record as before.
      {
        // The snapshot is written back into the live record under the recursive configuration
        // mutex, so the "OK after a change" clause starts from the baseline again.
        std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
        std::memcpy(getconf_ptr(), &before, sizeof before);
      }
    }
  }
  {
    SCOPED_TRACE("OK after a change");
    open(h, c);
    keys(h, c.change);
    EXPECT_EQ(h.current(), c.screen());
    press_ok(h, c);
    EXPECT_EQ(h.current(), parent_setup_contract());
    const std::vector<dvr_message> u = updates(h);
    // Exactly one update carrying category in p1, item in p2 and 0 in p3.
    if (c.announces) {
      ASSERT_EQ(u.size(), 1u);
      EXPECT_EQ(u[0].p1, static_cast<uintptr_t>(c.category));
      EXPECT_EQ(u[0].p2, static_cast<uintptr_t>(c.item));
      EXPECT_EQ(u[0].p3, 0u);
    } else {
      EXPECT_TRUE(u.empty());
    }
    EXPECT_TRUE(exists_setup_contract(h.sandbox().host(kFlashCopySetupContract)));
    sysconf_record now;
    sysconf_snapshot(&now);
    // The record must now differ from the snapshot, which shows that the change keys really
    // reached the saved configuration.
    EXPECT_NE(std::memcmp(&now, &before, sizeof now), 0);
    menu_back();
    // The live record is restored so that later tests using the same harness see the baseline.
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    std::memcpy(getconf_ptr(), &before, sizeof before);
  }
}
