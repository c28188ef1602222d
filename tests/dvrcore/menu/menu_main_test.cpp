// The setup main screen in the screen harness: what opening it does (in
// order), its focus and sub-list moves as a table of (focus, entered, key)
// cases, the confirmations of "Load Factory Default" and "System Shutdown",
// leaving setup, and its picture in the four screen modes against the
// screen checker (the page described from the screen's own description).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hal_skbd.h"
#include "hal_skbd_testing.h"
#include "log_sys.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_backup.h"
#include "menu_control.h"
#include "menu_date_time.h"
#include "menu_main.h"
#include "menu_main_testing.h"
#include "menu_monitoring.h"
#include "menu_popup_reboot.h"
#include "menu_record_schedule.h"
#include "mid_util_first_hdd.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

// Stand-ins for the screens the main screen opens.
menu_desc s_reboot_stand_in_main = make_menu().page_bitmap(0);
// The fixture installs this getter with menumain_set_reboot_popup, so an OK in a confirmation
// makes this page current. The key table and the reason check compare h.current() against it.
menu_desc* reboot_stand_in_main() { return &s_reboot_stand_in_main; }
// Installed as direct screen 2 (Monitoring, kCategories[2]). ENTER on Monitoring therefore makes
// this page current instead of the real Monitoring screen.
menu_desc s_monitoring_stand_in = make_menu().page_bitmap(0);
menu_desc* monitoring_stand_in() { return &s_monitoring_stand_in; }

// Codes of every system log record pushed while note_syslog is the hook. The fixture clears it, so
// each test sees only its own records, e.g. {8} after opening and {8, 9} after leaving.
std::vector<int> g_log;
int note_syslog(const syslog_record* rec) {
  g_log.push_back(static_cast<int>(rec->code));
  return 0;
}

// Indexed like the main screen's eight items. Focus values, items[i] and the table's focus column
// all use this order, e.g. 0 is System, 6 is Backup and 7 is Network.
const char* const kCategories[8] = {"System",       "Camera",          "Monitoring", "Record Mode",
                                    "Event Record", "Record Schedule", "Backup",     "Network"};

// Each test gets a fresh harness, with its hooks installed in the constructor and undone in the
// destructor. The options parameter lets menu_main_log build the harness with a first disk.
class menu_main : public ::testing::Test {
 protected:
  // h is built in the initialiser list, before the body installs the popup getter, the direct
  // screen and the log hook.
  explicit menu_main(const screen_harness_options& o = screen_harness_options()) : h(o) {
    menumain_set_reboot_popup(reboot_stand_in_main);
    menumain_set_direct(2, monitoring_stand_in);
    // The lists' selections outlive a visit (and a test): none entered.
    for (int i = 0; i < 8; ++i) get_menumain_menu()->items[i].sub_selected = 0;
    // Clears the recorded keyboard states, so skbd_last_state reads only what this test's screens
    // sent.
    skbd_reset();
    // Live mode and reason -1 are the start state. The key table expects the reason to stay -1 in
    // every case but an OK.
    setstat_op_mode(OP_MODE_LIVE);
    setstat_enum_menu_reboot(-1);
    g_log.clear();
    // From here on, every pushed syslog record reaches note_syslog.
    log_sys_set_push_hook(note_syslog);
  }
  // Puts back the real Monitoring getter and drops the popup getter and log hook, so later tests
  // see the unhooked main screen.
  ~menu_main() override {
    log_sys_set_push_hook(nullptr);
    menumain_set_reboot_popup(nullptr);
    menumain_set_direct(2, get_monitoring_menu);
  }
  menu_desc* main() { return get_menumain_menu(); }
  int focus() { return main()->item_focus; }
  int selected(int row) { return main()->items[row].sub_selected; }

  // Declared last but initialised before the constructor body runs.
  screen_harness h;
};

TEST_F(menu_main, OpeningSetsTheSetupModeAndTellsTheBoardInOrder) {
  // A split view whose audio channel is shown: the refresh for setup sends
  // it without audio, then the words are back.
  setstat_audio_single(3);
  // Single audio channel 3 with split audio 0: setup's refresh must turn the keyboard's audio off
  // while leaving both stored values as they were.
  setstat_audio_split(0);
  setstat_event_screen(1);
  // Reading the frames empties the list, so the next read holds only what opening sent.
  h.frames();
  h.open(main());
  EXPECT_EQ(getstat_op_mode(), OP_MODE_SETUP);
  EXPECT_EQ(h.live_calls(), std::vector<std::string>({"cancel_live_modes()"}));
  EXPECT_EQ(skbd_last_state(SKBD_ITEM_MENU), 1);
  EXPECT_EQ(getstat_event_screen(), 0);
  // Microcontroller: the event screen's split (0x21), setup on (0x31 01),
  // the split refresh (0x25), in this order.
  std::vector<std::string> codes;
  // The first five characters hold the command byte and the first data byte, e.g. "31 01" for
  // setup on.
  for (const std::string& f : h.frames()) codes.push_back(f.substr(0, 5));
  ASSERT_GE(codes.size(), 3u);
  // Only the command byte is checked for the split (0x21) and the refresh (0x25).
  EXPECT_EQ(codes[0].substr(0, 2), "21");
  EXPECT_EQ(codes[1], "31 01");
  EXPECT_EQ(codes[2].substr(0, 2), "25");
  // The keyboard's audio is off during setup, yet the stored single and split settings are
  // unchanged.
  EXPECT_EQ(skbd_last_state(SKBD_ITEM_AUDIO), 0);
  EXPECT_EQ(getstat_audio_single(), 3);
  EXPECT_EQ(getstat_audio_split(), 0);
  EXPECT_EQ(focus(), 0);
  EXPECT_TRUE(std::u16string(main()->title) == u"MENU SETUP");
  // Leaving: the keyboard told, 0x31 00, the live view back.
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(skbd_last_state(SKBD_ITEM_MENU), 0);
  EXPECT_EQ(h.frames(), std::vector<std::string>({"31 00 00 00"}));
  EXPECT_EQ(h.live_calls(), std::vector<std::string>({"restore_live_screen()"}));
}

// With the event screen off, the first frame is already the setup-on frame, with no 0x21 before
// it.
TEST_F(menu_main, WithoutTheEventScreenNoSplitIsSent) {
  setstat_event_screen(0);
  h.frames();
  h.open(main());
  const std::vector<std::string> f = h.frames();
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f[0], "31 01 00 00");
}

// One row of the key table: the start state, the keys pressed, then the focus, entry, current
// screen and confirmation expected.
struct key_case {
  const char* name;
  int focus;    // the focused category before
  // 0 means the list is not entered. n + 1 selects entry n, so 3 on System is "Load Factory
  // Default" and 10 is "System Shutdown".
  int entered;  // its sub_selected before (entered = n + 1)
  std::vector<uint32_t> keys;
  int want_focus;
  // Read from the row focused after the keys, which differs from the start row only in the
  // focus-move cases.
  int want_selected;        // of the focused row after
  menu_getter want_screen;  // the current screen after (null: main)
  bool want_popup;
};

// Each case starts from a freshly opened main screen and ends back on the live view. For example,
// Record Mode's list has three entries, so UP on entry 1 wraps to 3.
TEST_F(menu_main, KeysMoveFocusAndSubListsAsTheTableSays) {
  const key_case cases[] = {
      {"UP on System focuses Network", 0, 0, {msg_key_up}, 7, 0, nullptr, false},
      {"DOWN on Network focuses System", 7, 0, {msg_key_down}, 0, 0, nullptr, false},
      {"DOWN moves one row", 3, 0, {msg_key_down}, 4, 0, nullptr, false},
      {"RIGHT on Monitoring does nothing", 2, 0, {msg_key_right}, 2, 0, nullptr, false},
      {"RIGHT on Record Schedule does nothing", 5, 0, {msg_key_right}, 5, 0, nullptr, false},
      {"RIGHT on Backup does nothing", 6, 0, {msg_key_right}, 6, 0, nullptr, false},
      {"ENTER on Monitoring opens it", 2, 0, {msg_key_enter}, 2, 0, monitoring_stand_in, false},
      {"ENTER on Backup opens the backup screen", 6, 0, {msg_key_enter}, 6, 0, get_backup_menu, false},
      {"ENTER on Record Schedule opens it", 5, 0, {msg_key_enter}, 5, 0, get_record_schedule_menu, false},
      {"RIGHT enters Camera's list", 1, 0, {msg_key_right}, 1, 1, nullptr, false},
      {"ENTER enters Network's list", 7, 0, {msg_key_enter}, 7, 1, nullptr, false},
      {"MENU with the list entered only leaves it", 1, 2, {msg_key_menu}, 1, 0, nullptr, false},
      {"LEFT with the list entered leaves it", 4, 3, {msg_key_left}, 4, 0, nullptr, false},
      {"LEFT not entered does nothing", 4, 0, {msg_key_left}, 4, 0, nullptr, false},
      {"UP in the list wraps to the last entry", 3, 1, {msg_key_up}, 3, 3, nullptr, false},
      {"DOWN in the list wraps to the first", 3, 3, {msg_key_down}, 3, 1, nullptr, false},
      {"DOWN in System's list", 0, 9, {msg_key_down}, 0, 10, nullptr, false},
      {"UP from System's first entry wraps to Shutdown", 0, 1, {msg_key_up}, 0, 10, nullptr, false},
      {"ENTER on Date/Time/Language opens its screen", 0, 1, {msg_key_enter}, 0, 1, get_date_menu, false},
      {"ENTER on Load Factory Default asks", 0, 3, {msg_key_enter}, 0, 3, nullptr, true},
      {"ENTER on System Shutdown asks", 0, 10, {msg_key_enter}, 0, 10, nullptr, true},
      {"Cancel (the focused second button) keeps the entry",
       0,
       3,
       {msg_key_enter, msg_key_enter},
       0,
       3,
       nullptr,
       false},
      {"MENU in the question keeps the entry", 0, 10, {msg_key_enter, msg_key_menu}, 0, 10, nullptr, false},
      {"keys in the question only move its focus",
       0,
       10,
       {msg_key_enter, msg_key_up, msg_key_left},
       0,
       10,
       nullptr,
       true},
      {"OK on Load Factory Default opens the reboot popup",
       0,
       3,
       {msg_key_enter, msg_key_left, msg_key_enter},
       0,
       3,
       reboot_stand_in_main,
       false},
      {"OK on System Shutdown opens the reboot popup",
       0,
       10,
       {msg_key_enter, msg_key_left, msg_key_enter},
       0,
       10,
       reboot_stand_in_main,
       false},
      {"the focus moves on after leaving a list", 1, 1, {msg_key_menu, msg_key_down}, 2, 0, nullptr, false},
  };
  // SCOPED_TRACE tags any failure with the case's name.
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    h.open(main());
    ASSERT_EQ(h.current(), main());
    // Opening puts the focus on row 0, so c.focus presses of DOWN reach the wanted row, e.g. three
    // for Record Mode.
    for (int i = 0; i < c.focus; ++i) h.key(msg_key_down);
    // The entry is written directly instead of keyed, so cases can start on any entry, such as
    // System's tenth.
    main()->items[c.focus].sub_selected = static_cast<int16_t>(c.entered);
    for (uint32_t k : c.keys) h.key(k);
    EXPECT_EQ(focus(), c.want_focus);
    EXPECT_EQ(selected(focus()), c.want_selected);
    // A null want_screen means the main screen must still be current.
    EXPECT_EQ(h.current(), c.want_screen != nullptr ? c.want_screen() : main());
    EXPECT_EQ(menumain_confirm_open(), c.want_popup);
    // Only the OK of a confirmation names a reboot reason.
    const int reason = getstat_enum_menu_reboot();
    // Entry 3 (Load Factory Default) expects REBOOT_FACTORY_DEFAULT and entry 10 (System Shutdown)
    // expects REBOOT_POWER_OFF. Without the popup, the reason must stay -1.
    if (c.want_screen == reboot_stand_in_main)
      EXPECT_EQ(reason, c.want_selected == 3 ? REBOOT_FACTORY_DEFAULT : REBOOT_POWER_OFF);
    else
      EXPECT_EQ(reason, -1);
    // Back to the live view, for the next case.
    if (menumain_confirm_open()) h.key(msg_key_menu);
    if (h.current() != nullptr && h.current() != main()) menu_back();
    main()->items[focus()].sub_selected = 0;
    h.key(msg_key_menu);
    EXPECT_EQ(h.current(), nullptr);
    // Resets the reason so the next case's -1 check does not see this case's OK.
    setstat_enum_menu_reboot(-1);
  }
}

// Camera's entry 2 is kept after menu_exit and reopening. System's 4 and Backup's 1 are reset to
// 0, and the focus returns to row 0.
TEST_F(menu_main, OpeningResetsSystemAndBackupButKeepsTheOtherLists) {
  h.open(main());
  h.key(msg_key_down);
  h.key(msg_key_right);  // Camera entry 1
  h.key(msg_key_down);   // entry 2
  EXPECT_EQ(selected(1), 2);
  // menu_exit closes setup without a key, so no MENU handling runs.
  menu_exit();
  main()->items[0].sub_selected = 4;
  main()->items[6].sub_selected = 1;
  h.open(main());
  EXPECT_EQ(focus(), 0);
  EXPECT_EQ(selected(0), 0);
  EXPECT_EQ(selected(6), 0);
  EXPECT_EQ(selected(1), 2);
  // The panel lines from the top margin.
  EXPECT_EQ(main()->items[0].panel_y, h.top() + 80);
  EXPECT_EQ(main()->items[7].panel_y, h.top() + 304);
}

TEST_F(menu_main, ReturningFromAScreenKeepsTheEntryAndRefillsTheTexts) {
  h.open(main());
  h.key(msg_key_down);
  h.key(msg_key_down);
  h.key(msg_key_enter);  // Monitoring
  EXPECT_EQ(h.current(), monitoring_stand_in());
  // Saved so it can be restored before reopening.
  const int32_t lang = getconf_system_ptr()->m_date_time.lang;
  // With language slot 5, returning to main gives bottom bitmap 3 and no help texts.
  getconf_system_ptr()->m_date_time.lang = 5;  // the slot with its own bottom bar
  menu_back();
  EXPECT_EQ(h.current(), main());
  EXPECT_EQ(focus(), 2);
  EXPECT_EQ(main()->bottom_bitmap, 3);
  EXPECT_EQ(main()->help_count, 0);
  getconf_system_ptr()->m_date_time.lang = lang;
  // After the language is restored, reopening brings back bottom bitmap 1 and three help texts.
  // The texts are refilled from the current language.
  menu_back();
  h.open(main());
  EXPECT_EQ(main()->bottom_bitmap, 1);
  EXPECT_EQ(main()->help_count, 3);
}

// ---- the log needs the first disk ----

class menu_main_log : public menu_main {
 protected:
  // menu_main_log needs a harness with the first disk so the system log can be opened.
  static screen_harness_options with_disk() {
    screen_harness_options o;
    o.first_disk = true;
    return o;
  }
  // Opens the first disk and then the system log. A failure is recorded, but the test still runs,
  // so g_log checks then fail instead.
  menu_main_log() : menu_main(with_disk()) {
    if (first_hdd_init() != 0 || open_syslog() != 0) ADD_FAILURE() << "system log not opened";
  }
};

// Opening pushes code 8 and leaving setup pushes 9. MENU that only leaves System's list pushes
// nothing.
TEST_F(menu_main_log, EnteringAndLeavingAreLogged) {
  h.open(main());
  EXPECT_EQ(g_log, std::vector<int>({8}));
  h.key(msg_key_right);  // into System's list: MENU only leaves it
  h.key(msg_key_menu);
  EXPECT_EQ(g_log, std::vector<int>({8}));
  EXPECT_EQ(h.current(), main());
  h.key(msg_key_menu);
  EXPECT_EQ(g_log, std::vector<int>({8, 9}));
  EXPECT_EQ(h.current(), nullptr);
}

// ---- pictures ----

// The page as the screen's description has it (not read from the record):
// bitmaps by the display's bitmap numbers of "m_<category>_n/s/g.bmp".
test_json described_page(const screen_harness& h, int focus, int selected) {
  // Three display bitmap numbers per category, in kCategories order and in the n/s/g order of the
  // file names.
  const int bmp[8][3] = {{51, 52, 50}, {33, 34, 32}, {39, 40, 38}, {45, 46, 44},
                         {36, 37, 35}, {48, 49, 47}, {28, 29, 27}, {42, 43, 41}};
  // Monitoring, Record Schedule and Backup have no list. In the key table they open a screen on
  // ENTER and ignore RIGHT.
  const std::vector<std::vector<std::string>> subs = {
      {"Date/Time/Language", "Password", "Load Factory Default", "System Log", "Event Log",
       "System Information and Setup", "Storage Setup", "Export/Import the Configuration", "Remote Control Device",
       "System Shutdown"},
      {"Camera Configuration", "PTZ Device", "Screen Setup"},
      {},
      {"Record Quality & Auto Deletion", "Record Rate & Video Size", "Event Record Duration"},
      {"Alarm Detection Setup", "Motion Detection Setup", "Video Loss Detection Setup"},
      {},
      {},
      {"IP Settings", "Transfer Protocol Settings", "Callback Settings"}};
  // Zero for the three categories without a list. The other offsets match the panel_y checks in
  // the opening test.
  const int panel[8] = {80, 119, 0, 197, 236, 0, 0, 304};
  test_json items = test_json::array();
  for (int i = 0; i < 8; ++i) {
    test_json sub = test_json::array();
    for (const std::string& s : subs[i]) sub.push(s);
    test_json item = test_json::object()
                         .set("bitmaps", test_json::array().push(bmp[i][0]).push(bmp[i][1]).push(bmp[i][2]))
                         .set("text", kCategories[i])
                         .set("panel_x", 10)
                         .set("panel_y", h.top() + panel[i])
                         .set("sub_selected", i == focus ? selected : 0);
    // A category without a list is described with a null sub_texts, not an empty array.
    if (subs[i].empty())
      item.set("sub_texts", test_json());
    else
      item.set("sub_texts", sub);
    items.push(item);
  }
  // At L + 110, 380, 570 (the checker moves them 40 further left on a
  // 640-wide screen).
  test_json help = test_json::array();
  const char* const texts[3] = {"Move/Control", "Select", "Exit"};
  const int xs[3] = {110, 380, 570};
  for (int i = 0; i < 3; ++i) help.push(test_json::object().set("x", h.left() + xs[i]).set("text", texts[i]));
  return test_json::object().set("page", test_json::object()
                                             .set("page_bitmap", 0)
                                             .set("title_icon", -1)
                                             .set("title", "MENU SETUP")
                                             .set("items", items)
                                             .set("item_focus", focus)
                                             .set("bottom_bitmap", 1)
                                             .set("help", help));
}

// Each mode builds its own harness. menumain_set_direct(2, nullptr) leaves Monitoring without a
// direct screen for these pictures.
TEST(menu_main_picture, MatchesItsDescriptionInTheFourScreenModes) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3 for the screen checker";
  const screen_harness_options modes[] = {{640, 480}, {720, 480}, {720, 576, 1}, {800, 600, 1}};
  for (const screen_harness_options& o : modes) {
    SCOPED_TRACE(std::to_string(o.width) + "x" + std::to_string(o.height));
    screen_harness h(o);
    menumain_set_direct(2, nullptr);
    // Camera's selection outlives a visit: none entered for this picture.
    for (int i = 0; i < 8; ++i) get_menumain_menu()->items[i].sub_selected = 0;
    h.open(get_menumain_menu());
    const std::string main_png = h.shot("main");
    h.expect(main_png, test_screen_elements(described_page(h, 0, 0)));
    // The title's and a help text's ink where the page puts them (white,
    // title font 2 at L + 32 / 72, T + 50; help font 1 on line H - 70).
    const int title_x = h.left() + (h.usable_width() < 720 ? 32 : 72);
    const int exit_x = h.left() + 570 - (o.width == 640 ? 40 : 0);
    test_json inks = test_json::array()
                         .push(test_json::object()
                                   .set("text", "MENU SETUP")
                                   .set("at", test_json::array().push(title_x).push(h.top() + 50))
                                   .set("font", 2)
                                   .set("colour", "ffffff"))
                         .push(test_json::object()
                                   .set("text", "Exit")
                                   .set("at", test_json::array().push(exit_x).push(h.height() - 70))
                                   .set("font", 1)
                                   .set("colour", "ffffff"));
    // "unknown" base: only the listed texts' ink is looked for at their places.
    h.expect(main_png, test_json::object().set("base", "unknown").set("ink", inks));
    // Camera focused, its list entered on "PTZ Device".
    h.key(msg_key_down);
    h.key(msg_key_right);
    h.key(msg_key_down);
    h.expect(h.shot("camera"), test_screen_elements(described_page(h, 1, 2)));
    // Runs every expectation queued so far for this harness.
    EXPECT_TRUE(h.check());
    // A wrong text is not found by its ink.
    h.expect(main_png,
             test_json::object()
                 .set("base", "unknown")
                 .set("ink", test_json::array().push(test_json::object()
                                                         .set("text", "MENU SETUQ")
                                                         .set("at", test_json::array().push(title_x).push(h.top() + 50))
                                                         .set("font", 2)
                                                         .set("colour", "ffffff")
                                                         .set("slack", 4))));
    EXPECT_FALSE(h.check());
    // Closes setup so the next mode's harness starts with no screen open.
    menu_exit();
  }
}

}  // namespace
