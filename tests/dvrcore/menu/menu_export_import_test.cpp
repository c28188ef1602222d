// The configuration export/import screen in the screen harness, over a
// stand-in configuration store (the stick count, the files found, and the
// export and import calls recorded): the name proposal, the focus moves of
// both modes with and without a stick or files, the include flag, the
// keyboard's name, the overwrite and import questions, the failure boxes,
// the restart after an import, and the pages against the screen checker.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_conf_export_import.h"
#include "main_msg.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_export_import.h"
#include "menu_export_import_testing.h"
#include "menu_virt_kbd.h"
#include "plat_clock.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"
#include "test_virt_kbd_keys.h"

namespace {

// ---- the name proposal ----

// Comparison slots from names.
std::vector<char> slots(const std::vector<std::string>& names) {
  // One zero-filled slot of EXIM_COMPARE_SLOT bytes per name, plus one trailing zero byte, so a
  // name shorter than its slot ends in zeros.
  std::vector<char> s(names.size() * EXIM_COMPARE_SLOT + 1, 0);
  // Only the name's bytes are copied, without a terminator; the zeros from construction fill the
  // rest of the slot.
  for (size_t i = 0; i < names.size(); ++i) std::memcpy(&s[i * EXIM_COMPARE_SLOT], names[i].data(), names[i].size());
  return s;
}

// Each case builds the comparison slots from the found names and expects the proposal to be the
// two-digit year (tm_year % 100), month and day, followed by the lowest two-digit sequence number
// that no found file of that day already uses. For example, with 00 and 05 taken the proposal ends
// in 01, and a lone 99 gives 00.
TEST(ExportName, FirstFreeSequenceNumberOfTheDay) {
  struct name_case {
    const char* what;
    std::vector<std::string> found;
    int tm_year, month, day;
    const char* proposed;
  };
  const name_case cases[] = {
      {"no file", {}, 126, 12, 14, "26121400"},
      {"00 present", {"26121400.dat"}, 126, 12, 14, "26121401"},
      {"00 and 01", {"26121400.dat", "26121401.dat"}, 126, 12, 14, "26121402"},
      {"99 wraps to 00", {"26121499.dat"}, 126, 12, 14, "26121400"},
      {"another day's file", {"26121300.dat"}, 126, 12, 14, "26121400"},
      {"a foreign name", {"backup.dat"}, 126, 12, 14, "26121400"},
      {"a foreign name, then 00", {"01.dat", "26121400.dat"}, 126, 12, 14, "26121401"},
      {"a gap is not filled", {"26121400.dat", "26121405.dat"}, 126, 12, 14, "26121401"},
      {"before 2000",
       {},
       99,
       1,
       2,
       "990102"
       "00"},
      {"single-digit month and day", {"08030400.dat"}, 108, 3, 4, "08030401"},
  };
  // SCOPED_TRACE labels each failure with the case's description, since all cases share one test.
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> s = slots(c.found);
    char out[13];
    // The output is pre-filled with 'x' so that a terminator that was not written makes
    // EXPECT_STREQ fail rather than pass by chance.
    std::memset(out, 'x', sizeof out);
    exim_propose_name(s.data(), static_cast<int>(c.found.size()), c.tm_year, c.month, c.day, out);
    EXPECT_STREQ(out, c.proposed);
  }
}

// When all 100 sequence numbers of the day are present, the proposal comes back as an empty
// string.
TEST(ExportName, EmptyWhenEveryNumberOfTheDayIsTaken) {
  std::vector<std::string> all;
  for (int n = 0; n < 100; ++n)
    all.push_back("261214" + std::string(1, char('0' + n / 10)) + char('0' + n % 10) + ".dat");
  std::vector<char> s = slots(all);
  char out[13];
  exim_propose_name(s.data(), 100, 126, 12, 14, out);
  EXPECT_STREQ(out, "");
}

// ---- the stand-in store ----
struct fake_store {
  // With the default of one stick, f_list reports the file count; any other stick count makes it
  // return -1.
  int sticks = 1;
  std::vector<std::string> files;
  int export_rc = 0, import_rc = 0;
  // Each call is recorded as one space-separated string, so a test can compare the whole call
  // history with a single vector.
  std::vector<std::string> exports;  // "name skip overwrite usb"
  std::vector<std::string> imports;  // "name skip usb"
};
// The store is global because the service table holds plain function pointers with no context
// argument; SetUp resets it before each test.
fake_store g_export_import;

int f_find() { return g_export_import.sticks; }
// Listing succeeds only with exactly one stick, so the tests for zero sticks never reach a file
// list.
int f_list() { return g_export_import.sticks == 1 ? static_cast<int>(g_export_import.files.size()) : -1; }
// Fills one CONF_EXPORT_NAME_SLOT-sized slot per file. Each slot is zeroed first and copied with
// at most slot-1 bytes, so every name stays terminated. An empty file list returns -1.
int f_names(char* names) {
  if (g_export_import.files.empty()) return -1;
  for (size_t i = 0; i < g_export_import.files.size(); ++i) {
    std::memset(names + i * CONF_EXPORT_NAME_SLOT, 0, CONF_EXPORT_NAME_SLOT);
    std::strncpy(names + i * CONF_EXPORT_NAME_SLOT, g_export_import.files[i].c_str(), CONF_EXPORT_NAME_SLOT - 1);
  }
  return 0;
}
// Records the arguments exactly as given and returns export_rc, so a test chooses success (0) or
// failure (-1) before pressing Apply.
int f_export(const char* name, int skip, int overwrite, int usb) {
  g_export_import.exports.push_back(std::string(name) + " " + std::to_string(skip) + " " + std::to_string(overwrite) +
                                    " " + std::to_string(usb));
  return g_export_import.export_rc;
}
int f_import(const char* name, int skip, int usb) {
  g_export_import.imports.push_back(std::string(name) + " " + std::to_string(skip) + " " + std::to_string(usb));
  return g_export_import.import_rc;
}
// Aggregate initialisation is positional, so these functions must follow the member order of
// exim_services.
const exim_services kFake = {f_find, f_list, f_names, f_export, f_import};

menu_desc s_main_export_import = make_menu().page_bitmap(0);
menu_desc* main_screen_export_import() { return &s_main_export_import; }
menu_desc s_reboot_export_import = make_menu().page_bitmap(0);
menu_desc* reboot_stand_in_export_import() { return &s_reboot_export_import; }

// Computes the day part of the proposed name from plat_time, using the same fields the cases above
// pass in: tm_year % 100, tm_mon + 1 and tm_mday, each as two digits.
std::string today_base() {
  const time_t t = plat_time();
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[32];
  std::snprintf(b, sizeof b, "%02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday);
  return b;
}

class ExportImport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is reset before the services are installed, so no call lands on state left by an
    // earlier test.
    g_export_import = fake_store{};
    exim_set_services(&kFake);
    exim_set_reboot_popup(reboot_stand_in_export_import);
    // The reboot status starts at -1 so that a successful import's switch to REBOOT_MENU can be
    // seen, and a failed import can be checked to leave it alone.
    setstat_enum_menu_reboot(-1);
  }
  void TearDown() override {
    // Both hooks are cleared so that later tests do not call into this fixture's fakes or menus.
    exim_set_services(nullptr);
    exim_set_reboot_popup(nullptr);
  }
  void open() {
    // The main screen is opened only when it is not already current. Loop tests that closed back
    // to it then stack the export/import screen on the same page again.
    if (h_.current() != main_screen_export_import()) h_.open(main_screen_export_import());
    h_.open(get_export_import_menu());
    ASSERT_EQ(h_.current(), get_export_import_menu());
  }
  void keys(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) h_.key(id);
  }
  exim_state st() { return exim_get_state(); }
  // From Mode: the dropdown to Import.
  void choose_import() {
    ASSERT_EQ(st().row, EXIM_ROW_MODE);
    // ENTER opens the Mode dropdown, DOWN moves from Export to Import, and ENTER confirms the
    // choice.
    keys({msg_key_enter, msg_key_down, msg_key_enter});
    ASSERT_EQ(st().mode, 1);
  }

  screen_harness h_;
};

TEST_F(ExportImport, OpensOnModeWithTheProposedName) {
  // The day's 00 file is present, so the proposed name ends in 01.
  g_export_import.files = {today_base() + "00.dat"};
  open();
  EXPECT_EQ(st().row, EXIM_ROW_MODE);
  EXPECT_EQ(st().mode, 0);
  EXPECT_TRUE(st().include_network);
  EXPECT_EQ(std::string(st().name), today_base() + "01");
  EXPECT_STREQ(exim_value_text(EXIM_ROW_HEADING), "Export the Configurations to USB Memory");
  EXPECT_STREQ(exim_value_text(EXIM_ROW_MODE), "Export");
  EXPECT_EQ(std::string(exim_value_text(EXIM_ROW_FILE)), today_base() + "01");
  // Export mode: DOWN from the name skips the include row; Apply focused.
  keys({msg_key_down, msg_key_down});
  EXPECT_EQ(st().row, EXIM_ROW_BUTTONS);
  EXPECT_EQ(st().button, EXIM_BUTTON_APPLY);
  // UP from the buttons goes to the name; DOWN to Mode; UP from Mode to the buttons.
  h_.key(msg_key_up);
  EXPECT_EQ(st().row, EXIM_ROW_FILE);
  keys({msg_key_down, msg_key_down});
  EXPECT_EQ(st().row, EXIM_ROW_MODE);
  h_.key(msg_key_up);
  EXPECT_EQ(st().row, EXIM_ROW_BUTTONS);
}

TEST_F(ExportImport, WithoutAStickOnlyCancelWorks) {
  // With no stick, focus is forced to Cancel and every arrow key leaves it there. Only ENTER on
  // Cancel does anything, and it closes without exporting.
  g_export_import.sticks = 0;
  open();
  EXPECT_EQ(st().row, EXIM_ROW_BUTTONS);
  EXPECT_EQ(st().button, EXIM_BUTTON_CANCEL);
  EXPECT_STREQ(exim_value_text(EXIM_ROW_FILE), "No Device");
  EXPECT_STREQ(st().name, "");
  keys({msg_key_left, msg_key_right, msg_key_up, msg_key_down});
  EXPECT_EQ(st().row, EXIM_ROW_BUTTONS);
  EXPECT_EQ(st().button, EXIM_BUTTON_CANCEL);
  h_.key(msg_key_enter);
  EXPECT_EQ(h_.current(), main_screen_export_import());
  EXPECT_TRUE(g_export_import.exports.empty());
}

TEST_F(ExportImport, ImportModeWithoutFiles) {
  open();
  choose_import();
  // With no stick set up otherwise, the default store lists no files, so the file row reads "No
  // search data." and Apply is never reachable.
  EXPECT_FALSE(st().include_network);  // switching to import clears it
  EXPECT_STREQ(exim_value_text(EXIM_ROW_FILE), "No search data.");
  EXPECT_STREQ(exim_value_text(EXIM_ROW_HEADING), "Import the Configurations from USB Memory");
  h_.key(msg_key_down);  // rows 2 and 3 skipped
  EXPECT_EQ(st().row, EXIM_ROW_BUTTONS);
  EXPECT_EQ(st().button, EXIM_BUTTON_CANCEL);
  keys({msg_key_left, msg_key_right});  // Apply cannot run
  EXPECT_EQ(st().button, EXIM_BUTTON_CANCEL);
  h_.key(msg_key_up);
  EXPECT_EQ(st().row, EXIM_ROW_MODE);
  // Back to export: the include flag is set again.
  keys({msg_key_enter, msg_key_up, msg_key_enter});
  EXPECT_EQ(st().mode, 0);
  EXPECT_TRUE(st().include_network);
}

TEST_F(ExportImport, ExportWritesTheTypedNameAndCloses) {
  open();
  h_.key(msg_key_down);
  h_.key(msg_key_enter);  // the keyboard over the name
  ASSERT_EQ(h_.current(), get_virt_kbd_menu());
  // test_virt_kbd_keys returns the key route from the current name to "CAM7" as letters: U, D, L
  // and R for the arrows and anything else for ENTER.
  const std::vector<char> ks = test_virt_kbd_keys(st().name, "CAM7");
  ASSERT_FALSE(ks.empty());
  for (char k : ks)
    h_.key(k == 'U'   ? msg_key_up
           : k == 'D' ? msg_key_down
           : k == 'L' ? msg_key_left
           : k == 'R' ? msg_key_right
                      : msg_key_enter);
  ASSERT_EQ(h_.current(), get_export_import_menu());
  EXPECT_STREQ(st().name, "CAM7");
  EXPECT_EQ(st().row, EXIM_ROW_FILE);
  keys({msg_key_down, msg_key_enter});
  // The recorded call reads name, skip 0 (the include flag is still set), then 1 and 1 for the
  // overwrite and usb arguments.
  EXPECT_EQ(g_export_import.exports, std::vector<std::string>{"CAM7 0 1 1"});
  EXPECT_EQ(h_.current(), main_screen_export_import());
}

TEST_F(ExportImport, ExistingNameAsksBeforeOverwriting) {
  struct answer_case {
    std::vector<uint32_t> answer;
    bool exported;
  };
  const answer_case cases[] = {
      {{msg_key_enter}, false},               // Cancel is focused at first
      {{msg_key_menu}, false},                // MENU closes the question
      {{msg_key_left, msg_key_enter}, true},  // OK overwrites
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.exported);
    g_export_import.exports.clear();
    // "NAME.dat" is among the found files, so typing NAME makes Apply raise the overwrite question
    // instead of exporting.
    g_export_import.files = {"NAME.dat", "OTHER.dat"};
    open();
    // The keyboard gives "NAME" (a found file's name before its dot).
    h_.key(msg_key_down);
    h_.key(msg_key_enter);
    for (char k : test_virt_kbd_keys(st().name, "NAME"))
      h_.key(k == 'U'   ? msg_key_up
             : k == 'D' ? msg_key_down
             : k == 'L' ? msg_key_left
             : k == 'R' ? msg_key_right
                        : msg_key_enter);
    keys({msg_key_down, msg_key_enter});
    ASSERT_EQ(st().popup, exim_popup::overwrite);
    // The answers cover Cancel (focused first), MENU, and LEFT to OK then ENTER; only the last one
    // exports.
    for (uint32_t k : c.answer) h_.key(k);
    EXPECT_EQ(st().popup, exim_popup::none);
    if (c.exported) {
      EXPECT_EQ(g_export_import.exports, std::vector<std::string>{"NAME 0 1 1"});
      EXPECT_EQ(h_.current(), main_screen_export_import());
    } else {
      EXPECT_TRUE(g_export_import.exports.empty());
      EXPECT_EQ(h_.current(), get_export_import_menu());
      // In the cases that do not export, MENU leaves the screen, so the next case's open() starts
      // from the main screen again.
      h_.key(msg_key_menu);
    }
  }
}

TEST_F(ExportImport, FailedExportIsToldAndTheScreenStays) {
  g_export_import.export_rc = -1;
  open();
  // UP from Mode wraps to the buttons, where Apply is focused because a stick is present; ENTER
  // then exports with export_rc of -1.
  keys({msg_key_up, msg_key_enter});
  ASSERT_EQ(g_export_import.exports.size(), 1u);
  EXPECT_EQ(st().popup, exim_popup::export_failed);
  EXPECT_EQ(h_.current(), get_export_import_menu());
  // Dismissing the failure box keeps the screen open with focus still on the buttons.
  h_.key(msg_key_enter);
  EXPECT_EQ(st().popup, exim_popup::none);
  EXPECT_EQ(st().row, EXIM_ROW_BUTTONS);
  EXPECT_EQ(h_.current(), get_export_import_menu());
}

TEST_F(ExportImport, ImportOfTheChosenFileRestarts) {
  struct import_case {
    bool include;
    int rc;
    const char* call;
  };
  const import_case cases[] = {
      {false, 0, "B.dat 1 1"},  // the network settings kept
      {true, 0, "B.dat 0 1"},
      {true, -1, "B.dat 0 1"},
  };
  for (const import_case& c : cases) {
    SCOPED_TRACE(c.call);
    g_export_import.files = {"A.dat", "B.dat", "C.dat"};
    g_export_import.imports.clear();
    g_export_import.import_rc = c.rc;
    // Reset on every pass because a successful case sets the reboot status to REBOOT_MENU.
    setstat_enum_menu_reboot(-1);
    open();
    choose_import();
    // DOWN to the file row, ENTER opens the list, DOWN moves from A.dat to B.dat, and ENTER picks
    // it.
    keys({msg_key_down, msg_key_enter, msg_key_down, msg_key_enter});  // the file list: B
    EXPECT_STREQ(exim_value_text(EXIM_ROW_FILE), "B.dat");
    h_.key(msg_key_down);
    // Switching to import cleared the flag, so a single ENTER on the include row sets it.
    if (c.include) h_.key(msg_key_enter);
    EXPECT_EQ(st().include_network, c.include);
    h_.key(msg_key_down);
    ASSERT_EQ(st().row, EXIM_ROW_BUTTONS);
    ASSERT_EQ(st().button, EXIM_BUTTON_APPLY);
    h_.key(msg_key_enter);
    ASSERT_EQ(st().popup, exim_popup::import_question);
    // Apply only asks the question; nothing is imported until the answer is given.
    EXPECT_TRUE(g_export_import.imports.empty());
    // Focus in the question starts on Cancel, so LEFT moves it to OK before ENTER.
    keys({msg_key_left, msg_key_enter});
    EXPECT_EQ(g_export_import.imports, std::vector<std::string>{c.call});
    if (c.rc == 0) {
      EXPECT_EQ(getstat_enum_menu_reboot(), REBOOT_MENU);
      EXPECT_EQ(h_.current(), reboot_stand_in_export_import());
    } else {
      EXPECT_EQ(getstat_enum_menu_reboot(), -1);
      EXPECT_EQ(st().popup, exim_popup::import_failed);
      h_.key(msg_key_menu);
      EXPECT_EQ(st().popup, exim_popup::none);
      EXPECT_EQ(h_.current(), get_export_import_menu());
      // The second MENU leaves the screen so the next case can open it afresh.
      h_.key(msg_key_menu);
    }
  }
}

TEST_F(ExportImport, PagesAgainstTheChecker) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 not usable";
  g_export_import.files = {"A.dat"};
  const auto page = [&](const std::string& shot, int mode, const std::string& file, bool include) {
    const std::string png = h_.shot(shot);
    test_json els = test_json::array().push(test_screen_page(*get_export_import_menu()));
    // Cells start 72 to the right of the harness's left edge and 90 below its top; the value
    // column sits 290 further right.
    const int x = h_.left() + 72;  // 720 wide
    const int y = h_.top() + 90;
    els.push(test_json::object().set("cell", test_json::object()
                                                 .set("x", x)
                                                 .set("y", y)
                                                 .set("row", 0)
                                                 .set("margin", 10)
                                                 .set("width", h_.usable_width() - 144)
                                                 .set("state", 18)
                                                 .set("text", mode == 0 ? "Export the Configurations to USB Memory"
                                                                        : "Import the Configurations from USB Memory")
                                                 .set("flags", 3)
                                                 .set("focused", false)));
    // The second row's label follows the mode; the include row's value cell has no text, and its
    // check mark is expected as a separate bitmap.
    const char* labels[3] = {"Mode", mode == 0 ? "File Name" : "File Open", "Include N/W Settings"};
    const std::string values[3] = {mode == 0 ? "Export" : "Import", file, ""};
    for (int r = 1; r <= 3; ++r) {
      els.push(test_json::object().set("cell", test_json::object()
                                                   .set("x", x)
                                                   .set("y", y)
                                                   .set("row", r)
                                                   .set("margin", 10)
                                                   .set("width", 290)
                                                   .set("state", 0)
                                                   .set("text", labels[r - 1])
                                                   .set("flags", 3)
                                                   .set("focused", false)));
      test_json value = test_json::object()
                            .set("x", x + 290)
                            .set("y", y)
                            .set("row", r)
                            .set("margin", 10)
                            .set("width", h_.usable_width() - 434)
                            .set("state", r == 3 && mode == 0 ? 0 : 16)
                            .set("flags", 3)
                            .set("focused", r == 1);
      if (r < 3) value.set("text", values[r - 1].c_str());
      els.push(test_json::object().set("cell", value));
    }
    els.push(test_json::object()
                 .set("bitmap", include ? "check_yes.bmp" : "check_no.bmp")
                 .set("at", test_json::array().push(x + 340).push(y + 3 * 31 + 7)));
    h_.expect(png, test_json::object().set("elements", els));
  };
  open();
  // The only file is A.dat, so no file of the day exists and export proposes sequence 00, with the
  // include flag set.
  page("exim_export", 0, today_base() + "00", true);
  choose_import();
  // In import mode the first listed file is shown and the include flag is cleared.
  page("exim_import", 1, "A.dat", false);
  // check() runs the screen checker over every expectation recorded by page().
  EXPECT_TRUE(h_.check());
}

}  // namespace
