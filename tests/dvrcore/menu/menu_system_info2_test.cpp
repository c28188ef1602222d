// The System Information screen in the screen harness, with the storage
// API and the upgrader scripted: what the search at opening finds, the
// focus moves with and without an image, the question and the upgrade's
// results, every message used, and the page against the screen checker.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "menu_system_info2.h"
#include "menu_system_info2_testing.h"
#include "mid_fman_storage_api.h"
#include "mid_osg_bmp.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"
#include "test_screen_probes.h"
#include "test_target.h"

namespace {

// ---- the scripted services ----
struct script_system_info2 {
  // s_find's answer: with 1 it writes kGuid into the caller's buffer; any other value, such as the
  // -1 of the "no USB memory" cases, leaves the buffer alone and is returned as is.
  int find = 1;             // find_storage_by_type's answer
  // s_attach hands these out one per call and then 0; e.g. {0, -1} gives the search at opening a
  // mount and makes the upgrade's second mount fail.
  std::vector<int> attach;  // answers in turn (then 0)
  // s_get_version's return; the search cases expect -1 and -2 to count as no image, while 3 still
  // counts as found.
  int version_rc = 0;
  std::string version = "B1.02-K2.06-V1.30_070502";
  // s_from_usb's return; the result cases map 0 to the reboot and -1 to -5 to their failure texts.
  int upgrade_rc = 0;
  // What happened.
  int refreshes = 0, finds = 0, attaches = 0, detaches = 0, upgrades = 0;
  // The kind last passed to s_find; -1 until the screen searches.
  int kind = -1;
  // Whether the screen's popup was open when the refresh ran, i.e. during the search.
  bool popup_during_search = false;
  // The popup's first line while the upgrade ran; left empty if no popup or no line was up.
  std::u16string popup_during_upgrade;
  std::string upgrade_path;
};
// Global because the services are plain function pointers with no context; reset by the fixture's
// constructor and at the top of each case loop.
script_system_info2 g_system_info2;

// The device id s_find hands out; s_attach fails the test if it is given any other.
const uint8_t kGuid[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

int s_refresh() {
  ++g_system_info2.refreshes;
  g_system_info2.popup_during_search = sysinfo_get_state().popup;
  return 0;
}
int s_find(uint8_t* guid, int kind) {
  ++g_system_info2.finds;
  g_system_info2.kind = kind;
  if (g_system_info2.find == 1) std::memcpy(guid, kGuid, sizeof kGuid);
  return g_system_info2.find;
}
// Counts every call, even failing ones, so attaches tells how many mounts were tried, not how many
// worked.
int s_attach(const uint8_t* guid, char* mount) {
  EXPECT_EQ(std::memcmp(guid, kGuid, sizeof kGuid), 0);
  const int rc = g_system_info2.attaches < static_cast<int>(g_system_info2.attach.size())
                     ? g_system_info2.attach[g_system_info2.attaches]
                     : 0;
  ++g_system_info2.attaches;
  // The mount path is written only for answers >= 0, so a failed mount leaves the caller's buffer
  // untouched; 1 ("already mounted") still writes it.
  if (rc >= 0) std::snprintf(mount, STORAGE_TEXT, "%s", "/mnt/sdb1");
  return rc;
}
int s_detach(const uint8_t*) {
  ++g_system_info2.detaches;
  return 0;
}
// The path must be the one s_attach wrote; the version text is written even when version_rc
// reports a failure.
int s_get_version(const char* path, char* text) {
  EXPECT_STREQ(path, "/mnt/sdb1");
  std::snprintf(text, 40, "%s", g_system_info2.version.c_str());
  return g_system_info2.version_rc;
}
int s_from_usb(const char* path) {
  ++g_system_info2.upgrades;
  g_system_info2.upgrade_path = path;
  const sysinfo_state st = sysinfo_get_state();
  // Read inside the upgrade call so the test sees what the screen showed while it waited.
  if (st.popup && st.last_lines[0] != nullptr) g_system_info2.popup_during_upgrade = st.last_lines[0];
  return g_system_info2.upgrade_rc;
}
// Positional initialisation: the order must follow sysinfo_services' members.
const sysinfo_services kScriptedSystemInfo2 = {s_refresh, s_find, s_attach, s_detach, s_get_version, s_from_usb};

// Where the screen goes after a good upgrade; AGoodUpgradeRestartsThroughTheRebootPopup checks the
// harness lands here.
menu_desc s_reboot_stand_in_system_info2 = make_menu().page_bitmap(0);
menu_desc* reboot_stand_in_system_info2() { return &s_reboot_stand_in_system_info2; }

// Maps a null text to "(null)" so a missing line fails a comparison instead of crashing the test.
std::u16string u16_system_info2(const char16_t* s) {
  return s != nullptr ? std::u16string(s) : std::u16string(u"(null)");
}

class sysinfo : public ::testing::Test {
 protected:
  // Each test starts from a fresh script, the reboot state at -1 so a test can tell whether the
  // screen set it, and a known version, video standard and MAC for the information table.
  explicit sysinfo(const screen_harness_options& o = screen_harness_options()) : h(o) {
    g_system_info2 = script_system_info2();
    sysinfo_set_services(&kScriptedSystemInfo2);
    sysinfo_set_reboot_popup(reboot_stand_in_system_info2);
    setstat_enum_menu_reboot(-1);
    system_conf* sys = getconf_system_ptr();
    std::snprintf(sys->version, sizeof sys->version, "%s", "B3.45-K2.61a-V2.10_061120");
    sys->video_std = 0;
    const uint8_t mac[6] = {0x00, 0x1A, 0x2b, 0x3C, 0x4d, 0x5E};
    std::memcpy(sys->mac, mac, sizeof mac);
  }
  // Clears the scripted services and reboot popup so no later test calls into this file's fakes.
  ~sysinfo() override {
    sysinfo_set_services(nullptr);
    sysinfo_set_reboot_popup(nullptr);
  }
  void open() { h.open(get_sysinfo_menu()); }
  sysinfo_state st() { return sysinfo_get_state(); }
  // DOWN from the buttons, ENTER ticks, UP back, ENTER on OK: the question.
  void ask() {
    h.key(msg_key_down);
    h.key(msg_key_enter);
    // UP from the upgrade row returns to the buttons with OK (button 0) selected.
    h.key(msg_key_up);
    // With the box ticked, ENTER on OK opens the question instead of leaving.
    h.key(msg_key_enter);
  }

  screen_harness h;
};

// The screen is opened with no parent, so MENU leaves the harness with no current screen.
TEST_F(sysinfo, OpeningSearchesTheFirstUsbMemoryBehindAPopup) {
  open();
  EXPECT_TRUE(u16_system_info2(get_sysinfo_menu()->title) == u"System Information and Setup");
  EXPECT_EQ(g_system_info2.refreshes, 1);
  EXPECT_EQ(g_system_info2.kind, STORAGE_KIND_USB_MEM);
  EXPECT_TRUE(g_system_info2.popup_during_search);
  EXPECT_TRUE(u16_system_info2(st().last_lines[0]) == u"Now searching device...");
  EXPECT_EQ(st().last_kind, 0);
  EXPECT_EQ(g_system_info2.attaches, 1);
  // One attach and one detach: the search releases the device it mounted.
  EXPECT_EQ(g_system_info2.detaches, 1);
  const sysinfo_state s = st();
  EXPECT_FALSE(s.popup);
  EXPECT_TRUE(s.image_found);
  EXPECT_FALSE(s.checked);
  EXPECT_EQ(s.focus, SYSINFO_FOCUS_BUTTONS);
  EXPECT_EQ(s.button, 0);
  EXPECT_TRUE(u16_system_info2(s.version) == u"B1.02-K2.06-V1.30_070502");
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), nullptr);
}

// Any failure of the search is "no image"; the device is released after
// every mount that worked.
struct search_case {
  const char* name;
  int find;
  // The single answer for the search's mount; 1 counts as already mounted yet is still detached
  // afterwards.
  int attach;
  int version_rc;
  bool found;
  // 0 where no mount worked, 1 otherwise.
  int detaches;
};

TEST_F(sysinfo, EveryFailureOfTheSearchShowsNoneAndNoCheckBox) {
  const search_case cases[] = {
      {"no USB memory", -1, 0, 0, false, 0}, {"mount fails", 1, -1, 0, false, 0},   {"no package", 1, 0, -1, false, 1},
      {"no version", 1, 0, -2, false, 1},    {"already mounted", 1, 1, 0, true, 1}, {"found", 1, 0, 3, true, 1},
  };
  for (const search_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture runs once per test, so each case resets the script itself.
    g_system_info2 = script_system_info2();
    g_system_info2.find = c.find;
    g_system_info2.attach = {c.attach};
    g_system_info2.version_rc = c.version_rc;
    open();
    EXPECT_EQ(st().image_found, c.found);
    EXPECT_EQ(g_system_info2.detaches, c.detaches);
    // Without an image the version cell reads "  None", two leading spaces included.
    EXPECT_TRUE(u16_system_info2(st().version) == (c.found ? u"B1.02-K2.06-V1.30_070502" : u"  None"));
    // The check box cell exists only with an image.
    const table_rec* t2 = get_sysinfo_menu()->tables[1];
    // The row's cells end with a null pointer; counting up to it gives 2 or 3.
    int cells = 0;
    while (t2->rows[1]->cells[cells] != nullptr) ++cells;
    EXPECT_EQ(cells, c.found ? 3 : 2);
    // Closes the screen so the next case's open() searches again.
    h.key(msg_key_menu);
  }
}

TEST_F(sysinfo, WithoutAnImageUpAndDownDoNothingAndOkLeaves) {
  g_system_info2.find = -1;
  open();
  for (uint32_t k : {msg_key_up, msg_key_down}) {
    h.key(k);
    EXPECT_EQ(st().focus, SYSINFO_FOCUS_BUTTONS);
    EXPECT_EQ(st().button, 0);
  }
  // LEFT/RIGHT toggle the buttons.
  h.key(msg_key_right);
  EXPECT_EQ(st().button, 1);
  h.key(msg_key_left);
  EXPECT_EQ(st().button, 0);
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
  // OK without an image just leaves; nothing is upgraded.
  EXPECT_EQ(g_system_info2.upgrades, 0);
  // The screen announces nothing.
  for (const dvr_message& m : h.handed()) EXPECT_NE(m.id, 81u);
}

TEST_F(sysinfo, AnImageNotTickedLeavesWithOkWithoutAsking) {
  open();
  h.key(msg_key_down);
  EXPECT_EQ(st().focus, SYSINFO_FOCUS_UPGRADE);
  // DOWN lands on row 1, column 2: the check box cell.
  EXPECT_EQ(get_sysinfo_menu()->tables[1]->cur_row, 1);
  EXPECT_EQ(get_sysinfo_menu()->tables[1]->cur_col, 2);
  h.key(msg_key_enter);
  EXPECT_TRUE(st().checked);
  // ENTER toggles the box, so a second press unticks it.
  h.key(msg_key_enter);
  EXPECT_FALSE(st().checked);
  // LEFT does nothing on the row; UP and DOWN both go back to OK.
  h.key(msg_key_left);
  EXPECT_EQ(st().focus, SYSINFO_FOCUS_UPGRADE);
  h.key(msg_key_down);
  EXPECT_EQ(st().focus, SYSINFO_FOCUS_BUTTONS);
  // RIGHT selects Cancel first, so the next check shows that returning from the row resets the
  // choice to OK.
  h.key(msg_key_right);
  h.key(msg_key_up);
  EXPECT_EQ(st().focus, SYSINFO_FOCUS_UPGRADE);
  h.key(msg_key_up);
  EXPECT_EQ(st().focus, SYSINFO_FOCUS_BUTTONS);
  EXPECT_EQ(st().button, 0);
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(g_system_info2.upgrades, 0);
}

TEST_F(sysinfo, TickedCancelLeavesAndTheQuestionCanBeRefused) {
  open();
  ask();
  ASSERT_TRUE(st().popup);
  EXPECT_EQ(st().popup_kind, SYSINFO_POPUP_QUESTION);
  EXPECT_TRUE(u16_system_info2(st().last_lines[0]) == u"Do you want to Upgrade S/W?");
  EXPECT_EQ(st().last_kind, 1);
  // The question's buttons: Cancel is focused first; ENTER there refuses.
  h.key(msg_key_enter);
  EXPECT_FALSE(st().popup);
  EXPECT_EQ(h.current(), get_sysinfo_menu());
  EXPECT_EQ(g_system_info2.upgrades, 0);
  // Refusing mounts nothing more: the attach count is still the search's one.
  EXPECT_EQ(g_system_info2.attaches, 1);
  // MENU on the question closes it and keeps the screen.
  h.key(msg_key_enter);
  // The box is still ticked and OK still focused, so ENTER asks again.
  ASSERT_TRUE(st().popup);
  h.key(msg_key_menu);
  EXPECT_FALSE(st().popup);
  EXPECT_EQ(h.current(), get_sysinfo_menu());
  EXPECT_EQ(g_system_info2.upgrades, 0);
  // Cancel with the box ticked leaves without asking.
  h.key(msg_key_right);
  // ENTER on Cancel leaves even with the box ticked, never running the upgrade.
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(g_system_info2.upgrades, 0);
}

TEST_F(sysinfo, AGoodUpgradeRestartsThroughTheRebootPopup) {
  open();
  ask();
  // Moves the question's focus from Cancel to OK.
  h.key(msg_key_left);  // OK
  h.key(msg_key_enter);
  EXPECT_EQ(g_system_info2.upgrades, 1);
  EXPECT_EQ(g_system_info2.upgrade_path, "/mnt/sdb1");
  EXPECT_TRUE(g_system_info2.popup_during_upgrade == u"Running USB S/W Upgrade");
  // The upgrade mounts and releases the device a second time, after the search's pair.
  EXPECT_EQ(g_system_info2.attaches, 2);
  EXPECT_EQ(g_system_info2.detaches, 2);
  EXPECT_TRUE(u16_system_info2(st().last_lines[0]) == u"USB S/W Upgrade OK");
  EXPECT_EQ(st().last_kind, 2);
  EXPECT_FALSE(st().popup);
  // Only a good upgrade sets the reboot state; the failure cases expect it to stay -1.
  EXPECT_EQ(getstat_enum_menu_reboot(), REBOOT_SW_UPDATE);
  EXPECT_EQ(h.current(), reboot_stand_in_system_info2());
}

struct result_case {
  const char* name;
  int attach;  // the second mount
  int rc;
  const char16_t* first;
  const char16_t* second;  // null: one line
  // 1 when the second mount fails (only the search's mount is released), 2 otherwise.
  int detaches;
};

TEST_F(sysinfo, EachFailureIsToldAndTheScreenStays) {
  const result_case cases[] = {
      {"mount fails", -1, 0, u"USB S/W Upgrade Fail", u"USB connection fail", 1},
      {"connection", 0, -1, u"USB S/W Upgrade Fail", u"USB connection fail", 2},
      {"no image", 0, -2, u"USB S/W Upgrade Fail", u"Can't find Image", 2},
      {"version", 0, -5, u"USB S/W Upgrade Fail", u"Version error", 2},
      {"copy", 0, -3, u"USB S/W Upgrade FAIL", nullptr, 2},
      {"install", 0, -4, u"USB S/W Upgrade FAIL", nullptr, 2},
  };
  for (const result_case& c : cases) {
    SCOPED_TRACE(c.name);
    g_system_info2 = script_system_info2();
    g_system_info2.attach = {0, c.attach};
    g_system_info2.upgrade_rc = c.rc;
    open();
    ask();
    h.key(msg_key_left);
    h.key(msg_key_enter);
    // A failed second mount stops before the upgrade is called.
    EXPECT_EQ(g_system_info2.upgrades, c.attach < 0 ? 0 : 1);
    EXPECT_EQ(g_system_info2.detaches, c.detaches);
    ASSERT_TRUE(st().popup);
    EXPECT_EQ(st().popup_kind, SYSINFO_POPUP_RESULT);
    // last_kind runs 0 searching, 1 question, 2 success, 3 failure across these tests.
    EXPECT_EQ(st().last_kind, 3);
    EXPECT_TRUE(u16_system_info2(st().last_lines[0]) == c.first);
    if (c.second != nullptr)
      EXPECT_TRUE(u16_system_info2(st().last_lines[1]) == c.second);
    else
      EXPECT_EQ(st().last_lines[1], nullptr);
    // Other keys leave the box open; ENTER (or MENU) closes it only.
    h.key(msg_key_up);
    EXPECT_TRUE(st().popup);
    // The "version" case closes with MENU so both closing keys are covered.
    h.key(c.rc == -5 ? msg_key_menu : msg_key_enter);
    EXPECT_FALSE(st().popup);
    EXPECT_EQ(h.current(), get_sysinfo_menu());
    // A failure keeps the box ticked, so the user can try again from the same screen.
    EXPECT_TRUE(st().checked);
    EXPECT_EQ(getstat_enum_menu_reboot(), -1);
    h.key(msg_key_menu);
    EXPECT_EQ(h.current(), nullptr);
  }
}

TEST_F(sysinfo, EveryMessageIsUsedInEveryState) {
  open();
  const menu_desc* d = get_sysinfo_menu();
  // Key messages mixed with the plain ids 100 and 0; each must be reported as used.
  const uint32_t ids[] = {msg_key_search, msg_key_left, msg_key_up, 100, 0};
  auto all_used = [&](const char* where) {
    SCOPED_TRACE(where);
    for (uint32_t id : ids) {
      // LEFT and UP move the focus: tried where they do nothing harmful.
      dvr_message m = {id, 0, 0, 0};
      const sysinfo_state before = st();
      // Outside a popup these would move the focus and change the state the later ids are tried
      // in.
      if ((id == msg_key_left || id == msg_key_up) && !before.popup) continue;
      // Calls the screen's handler directly, bypassing the harness, to read its return value.
      EXPECT_EQ(d->action(&m), 1) << id;
    }
  };
  all_used("buttons");
  h.key(msg_key_down);
  all_used("upgrade row");
  h.key(msg_key_enter);
  h.key(msg_key_up);
  h.key(msg_key_enter);
  ASSERT_TRUE(st().popup);
  all_used("question");
  // The first MENU closes the question, the second the screen.
  h.key(msg_key_menu);
  h.key(msg_key_menu);
}

// ENTER handed to the upgrade row's handler directly.
void table2_enter() {
  dvr_message m = {msg_key_enter, 0, 0, 0};
  // Bypasses the screen's own handler so the row handler sees a popup that is still open.
  table2_action(&m);
}

TEST(sysinfo_death, TheUpgradeRowsHandlerRefusesAnOpenPopup) {
  // The threadsafe style re-executes the test binary, which the emulator cannot do.
  if (test_emulated()) GTEST_SKIP() << "death tests re-run the test program, which the emulator cannot exec";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Expects exit with SETUP_ASSERT_HALT and a message matching the asserted expression, its
  // parentheses escaped for the regex.
  EXPECT_EXIT(
      {
        screen_harness h;
        g_system_info2 = script_system_info2();
        sysinfo_set_services(&kScriptedSystemInfo2);
        h.open(get_sysinfo_menu());
        h.key(msg_key_down);
        h.key(msg_key_enter);
        h.key(msg_key_up);
        h.key(msg_key_enter);  // the question is open
        table2_enter();
      },
      ::testing::ExitedWithCode(SETUP_ASSERT_HALT), "s_popup == \\(\\(void\\*\\)0\\)");
}

// ---- the picture ----

struct picture_case_system_info2 {
  const char* name;
  screen_harness_options mode;
  bool image;
  // 0 and 2 are expected to read "NTSC", 1 "PAL".
  int video_std;
  const char* standard;
};

screen_harness_options mode_system_info2(int w, int hgt) {
  screen_harness_options o;
  o.width = w;
  o.height = hgt;
  return o;
}

TEST(sysinfo_picture, PageMatchesTheScreenChecker) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3 for the screen checker";
  const picture_case_system_info2 cases[] = {
      {"720 with image NTSC", mode_system_info2(720, 480), true, 0, "NTSC"},
      {"640 without image PAL", mode_system_info2(640, 480), false, 1, "PAL"},
      {"800 with image 2", mode_system_info2(800, 600), true, 2, "NTSC"},
  };
  for (const picture_case_system_info2& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own screen size, so the harness is built per case rather than by a
    // fixture.
    screen_harness h(c.mode);
    g_system_info2 = script_system_info2();
    if (!c.image) g_system_info2.find = -1;
    sysinfo_set_services(&kScriptedSystemInfo2);
    system_conf* sys = getconf_system_ptr();
    std::snprintf(sys->version, sizeof sys->version, "%s", "B3.45-K2.61a-V2.10_061120");
    sys->video_std = c.video_std;
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(sys->mac, mac, sizeof mac);
    h.open(get_sysinfo_menu());
    const menu_desc& d = *get_sysinfo_menu();
    const table_rec& t1 = *d.tables[0];
    const table_rec& t2 = *d.tables[1];
    // Geometry from the screen's description: widths and places.
    const int wide = setup_wide();
    const int usable = c.mode.width >= 720 ? 720 : 640;
    // Centres a 720 wide area on wider screens: 800 gives 40 + 720 = 760; 640 gives 0 + 640 = 640.
    const int right = (c.mode.width > 720 ? (c.mode.width - 720) / 2 : 0) + usable;
    EXPECT_EQ(d.buttons[0].x, right + (wide ? -284 : -244));
    EXPECT_EQ(d.buttons[1].x, right + (wide ? -168 : -128));
    EXPECT_EQ(t1.x, setup_table_x());
    EXPECT_EQ(t1.y, setup_table_y());
    EXPECT_EQ(t2.x, t1.x);
    EXPECT_EQ(t2.y, t1.y + 134);
    EXPECT_EQ(t1.rows[1]->cells[0]->width, 278);
    // E.g. 720 wide, not wide layout, with an image: 720 - 342 = 378; without the check box cell
    // the version cell takes 55 more pixels.
    EXPECT_EQ(t2.rows[1]->cells[1]->width, usable - (c.image ? (wide ? 422 : 342) : (wide ? 367 : 287)));

    // Names the picture "sysinfo_720_image", "sysinfo_640" and so on.
    std::string png = h.shot(std::string("sysinfo_") + std::to_string(c.mode.width) + (c.image ? "_image" : ""));
    test_json els = test_json::array().push(test_screen_page(d));
    els.push(test_json::object().set("table", test_screen_table(t2)));
    els.push(test_table_cell_probe(t1, 0, 0, "System Information", false));
    els.push(test_table_cell_probe(t1, 1, 0, "Software Version", false));
    els.push(test_table_cell_probe(t1, 1, 1, "B3.45-K2.61a-V2.10_061120", false));
    els.push(test_table_cell_probe(t1, 2, 0, "Broadcast Format", false));
    els.push(test_table_cell_probe(t1, 2, 1, c.standard, false));
    els.push(test_table_cell_probe(t1, 3, 0, "Mac Address", false));
    els.push(test_table_cell_probe(t1, 3, 1, "00:1A:2B:3C:4D:5E", false));
    els.push(test_table_cell_probe(t2, 0, 0, " USB S/W Upgrade", false));
    els.push(test_table_cell_probe(t2, 1, 0, "Version", false));
    els.push(test_table_cell_probe(t2, 1, 1, c.image ? "B1.02-K2.06-V1.30_070502" : "  None", false));
    if (c.image) {
      els.push(test_table_cell_probe(t2, 1, 2, "", false));
      // check_no.bmp (cached 80), centred in the check-box cell.
      int bw = 0;
      int bh = 0;
      cached_bmp_size(&bw, &bh, 80);
      ASSERT_GT(bw, 0);
      // The check box cell's left edge: the table's x plus the widths of the two cells before it.
      const int cx = t2.x + t2.rows[1]->cells[0]->width + t2.rows[1]->cells[1]->width;
      els.push(test_json::object()
                   .set("cached", 80)
                   .set("at", test_json::array()
                                  .push(cx + (t2.rows[1]->cells[2]->width - bw) / 2)
                                  .push(t2.y + 31 + (30 - bh) / 2)));
    }
    els.push(test_json::object().set(
        "button",
        test_json::object().set("x", d.buttons[0].x).set("y", d.buttons[0].y).set("text", "OK").set("focused", true)));
    h.expect(png, test_json::object().set("elements", els));
    EXPECT_TRUE(h.check());
    h.key(msg_key_menu);
    // No fixture destructor here, so the services are cleared by hand for each case.
    sysinfo_set_services(nullptr);
  }
}

}  // namespace
