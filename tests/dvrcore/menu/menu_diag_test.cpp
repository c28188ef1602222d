// The diagnostics screen in the screen harness, with stand-in row tests:
// the opening's factory reset, the cursor moves (row 6 without a drive,
// front-panel mode), MENU inert also under a question, AUTO RUN's posted
// walk, "Exit" and the model, the MAC entry from the console, the one
// watchdog with tests that wait for an input, the password asked while
// locked, and the page against the screen checker.
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hal_nvram_rtc_ds1307.h"
#include "main_controller_testing.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_diag.h"
#include "menu_diag_testing.h"
#include "menu_diag_tests_testing.h"
#include "menu_page.h"
#include "menu_popup_passwd2.h"
#include "mid_fman_storage_api.h"
#include "mid_serial_rtx.h"
#include "mid_serial_rtx_testing.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "ptz_control.h"
#include "ptz_control_testing.h"
#include "sim_clock.h"
#include "sim_micom.h"
#include "sim_ptz.h"
#include "sim_rtc_ds1307.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"
#include "test_wait.h"

namespace {

// ---- stand-in row tests ----
enum class stand_in { answer, ask, wait };
struct script {
  stand_in how = stand_in::answer;
  std::vector<int> started;        // rows (and DIAG_CPU_TEST) in order
  std::vector<std::string> lines;  // console lines in turn; past the end: end of input
  size_t next_line = 0;
};
script g;

void st_start(int row) {
  g.started.push_back(row);
  switch (g.how) {
    case stand_in::answer:
      diag_set_result(row == DIAG_ROW_USB ? 0 : 1);
      return;
    case stand_in::ask:
      diag_ask("Is BEEP test ok ?");
      return;
    case stand_in::wait:
      diag_set_test_running(true);
      diag_set_activity(true);
      return;
  }
}
// As the key test does: the time-out fails the row.
int st_message(int row, dvr_message* msg) {
  if (!diag_test_running()) return 0;
  if (msg->id == msg_diag_timeout) {
    diag_set_test_running(false);
    diag_set_activity(false);
    diag_set_result(0);
  }
  return 1;
}
const diag_tests kStandIn = {st_start, st_message};

int st_console(char* buf, int size) {
  if (g.next_line >= g.lines.size()) return -1;
  std::snprintf(buf, static_cast<size_t>(size), "%s", g.lines[g.next_line++].c_str());
  return static_cast<int>(std::strlen(buf));
}

menu_desc s_reboot_stand_in = make_menu().page_bitmap(0);
menu_desc* reboot_stand_in_diag() { return &s_reboot_stand_in; }

std::string nvram_diag(const char* name) {
  char text[NVRAM_TEXT_MAX + 1] = {};
  if (nvram_get_config(name, text) != 0) return "(none)";
  return text;
}

class diag : public ::testing::Test {
 protected:
  diag() {
    g = script();
    chip = sim_rtc_register(h.sandbox().root());
    diag_set_tests(&kStandIn);
    diag_set_console_reader(st_console);
    diag_set_reboot_popup(reboot_stand_in_diag);
    EXPECT_EQ(nvram_set_config("MAC_ADDRESS", "00:1C:84:12:34:56"), 0);
  }
  ~diag() override {
    diag_set_activity(false);
    diag_set_tests(nullptr);
    diag_set_console_reader(nullptr);
    diag_set_reboot_popup(nullptr);
    rtc_close();
  }
  void open(bool cdrom = false) {
    getstat_ptr()->cd_present = cdrom ? 1 : 0;
    h.open(get_diag_menu());
  }
  diag_state st() { return diag_get_state(); }
  void go_to(int row) {
    for (int i = 0; i < 20 && st().cur_row != row; ++i) h.key(msg_key_down);
    ASSERT_EQ(st().cur_row, row);
  }

  screen_harness h;
  std::shared_ptr<sim_ds1307> chip;
};

TEST_F(diag, OpeningResetsTheSettingsAndKeepsTheBoardsOwn) {
  getconf_monitoring_ptr()->monitor_out = 2;
  getconf_system_ptr()->key_lock = 1;
  std::snprintf(getconf_system_ptr()->version, sizeof getconf_system_ptr()->version, "%s", "B3.45-K2.61-V2.20_1234");
  setstat_video_std(1);
  open();
  EXPECT_EQ(h.current(), get_diag_menu());
  EXPECT_EQ(getstat_op_mode(), OP_MODE_DIAG_TEST);
  EXPECT_EQ(getstat_diag_mode(), 1);

  sysconf_record want;
  std::memset(static_cast<void*>(&want), 0, sizeof want);
  load_default_sysconf(&want);
  const sysconf_record& now = *getconf_ptr();
  EXPECT_EQ(now.m_monitoring.monitor_out, 2);
  EXPECT_EQ(now.m_system.video_std, 1);
  const uint8_t mac[6] = {0x00, 0x1C, 0x84, 0x12, 0x34, 0x56};
  EXPECT_EQ(std::memcmp(now.m_system.mac, mac, 6), 0);
  EXPECT_EQ(now.m_system.key_lock, 0) << "the factory defaults";
  EXPECT_STREQ(now.m_system.version, "B3.45-K2.61-V2.20_1234") << "the running firmware's";
  // The test settings, in memory only.
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(now.m_event.m_event_record.cams[c].pre, 0);
    EXPECT_EQ(now.m_event.m_event_record.cams[c].post, 0);
  }
  for (int c = 0; c < 4; ++c) EXPECT_EQ(now.m_camera.m_camera_config.cams[c].audio, 1);

  const diag_state s = st();
  EXPECT_EQ(s.cur_row, 0);
  EXPECT_EQ(s.row_count, DIAG_ROWS);
  EXPECT_STREQ(s.row6_name, "SUB IDE (NONE)");
  for (int r = 1; r <= DIAG_ROW_RTC; ++r)
    EXPECT_EQ(s.result[r], r == DIAG_ROW_SUB_IDE ? DIAG_RESULT_NO_DEVICE : DIAG_RESULT_NONE) << r;
  EXPECT_EQ(s.result[DIAG_ROW_MODEL], DIAG_MODEL_7380);
  EXPECT_EQ(std::u16string(get_diag_menu()->title), u"Diag Mode(B3.45-K2.61-V2.20_1234)");

  // MENU does nothing here.
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), get_diag_menu());
}

// Cursor moves: {drive, from row (-1: the button line), key, to row, button}.
struct move_case_diag {
  bool cdrom;
  int from;
  uint32_t key;
  int to;
  int button;
};

TEST_F(diag, CursorSkipsRowSixWithoutADriveAndWrapsToExit) {
  const int kButtons = DIAG_ROWS;
  const move_case_diag cases[] = {
      {false, 5, msg_key_down, 7, 0},         {false, 7, msg_key_up, 5, 0},
      {true, 5, msg_key_down, 6, 0},          {true, 7, msg_key_up, 6, 0},
      {false, 0, msg_key_up, kButtons, 1},    {false, kButtons, msg_key_down, 0, 0},
      {false, 12, msg_key_down, kButtons, 0}, {false, 3, msg_key_left, 3, 0},
      {false, 3, msg_key_right, 3, 0},
  };
  for (const move_case_diag& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cdrom << " " << c.from << " key " << c.key);
    open(c.cdrom);
    EXPECT_EQ(st().cdrom, c.cdrom);
    if (c.from == kButtons) {
      h.key(msg_key_up);  // row 0 -> "Exit"
      h.key(msg_key_left);
    } else {
      go_to(c.from);
    }
    ASSERT_EQ(st().cur_row, c.from);
    h.key(c.key);
    EXPECT_EQ(st().cur_row, c.to);
    EXPECT_EQ(st().button, c.button);
  }
  // LEFT and RIGHT switch the buttons.
  open();
  h.key(msg_key_up);
  EXPECT_EQ(st().button, 1);
  h.key(msg_key_right);
  EXPECT_EQ(st().button, 0);
  h.key(msg_key_left);
  EXPECT_EQ(st().button, 1);
}

TEST_F(diag, FrontPanelModeAlternatesTheKeyTestAndTheButtons) {
  test_sandbox::write_file(h.sandbox().host("/root/front_diag"), "");
  open();
  diag_state s = st();
  EXPECT_TRUE(s.front);
  EXPECT_EQ(s.row_count, DIAG_FRONT_ROWS);
  EXPECT_STREQ(s.row0_name, "FRONT DIAG");
  EXPECT_EQ(s.cur_row, DIAG_ROW_KEY);
  const uint32_t keys[] = {msg_key_up, msg_key_down, msg_key_left, msg_key_right};
  int expect = DIAG_ROW_KEY;
  for (uint32_t k : keys) {
    h.key(k);
    expect = expect == DIAG_ROW_KEY ? DIAG_FRONT_ROWS : DIAG_ROW_KEY;
    EXPECT_EQ(st().cur_row, expect) << "key " << k;
  }
  EXPECT_EQ(st().button, 0);
}

// A question popup: MENU leaves it open, ENTER on its first selection
// ("Cancel") fails the row, "OK" passes it.
TEST_F(diag, QuestionAnswersGiveTheResultAndMenuIsInert) {
  g.how = stand_in::ask;
  open();
  go_to(DIAG_ROW_BEEP);
  h.key(msg_key_enter);
  ASSERT_TRUE(st().popup);
  h.key(msg_key_menu);
  EXPECT_TRUE(st().popup);
  EXPECT_EQ(h.current(), get_diag_menu());
  h.key(msg_key_enter);
  EXPECT_FALSE(st().popup);
  EXPECT_EQ(st().result[DIAG_ROW_BEEP], DIAG_RESULT_FAIL);
  h.key(msg_key_enter);
  h.key(msg_key_left);  // to "OK"
  h.key(msg_key_enter);
  EXPECT_EQ(st().result[DIAG_ROW_BEEP], DIAG_RESULT_OK);
}

TEST_F(diag, RowSevenKeepsItsCode) {
  const diag_tests usb = {[](int) { diag_set_result(3); }, nullptr};
  diag_set_tests(&usb);
  open();
  go_to(DIAG_ROW_USB);
  h.key(msg_key_enter);
  EXPECT_EQ(st().result[DIAG_ROW_USB], 3);
  diag_set_tests(&kStandIn);
}

// AUTO RUN: ENTER on row 0 walks rows 1 to 10 by posted DOWN and ENTER keys
// (row 6 only with a drive) and stops on the MAC row, whose ENTER reads the
// console.
TEST_F(diag, AutoRunWalksTheRowsAndStopsOnTheMacRow) {
  for (bool cdrom : {false, true}) {
    SCOPED_TRACE(cdrom ? "with a drive" : "without a drive");
    g = script();
    open(cdrom);
    (void)h.handed();
    h.key(msg_key_enter);
    std::vector<int> want;
    for (int r = DIAG_ROW_KEY; r <= DIAG_ROW_RTC; ++r)
      if (cdrom || r != DIAG_ROW_SUB_IDE) want.push_back(r);
    EXPECT_EQ(g.started, want);
    // The keys the screen posted: DOWN, ENTER per row answered, ending with
    // the DOWN and ENTER that reach the MAC row.
    std::vector<uint32_t> posted;
    for (const dvr_message& m : h.handed())
      if (m.id == msg_key_down || m.id == msg_key_enter) posted.push_back(m.id);
    std::vector<uint32_t> want_posted{msg_key_enter};
    for (size_t i = 0; i < want.size(); ++i) {
      want_posted.push_back(msg_key_down);
      want_posted.push_back(msg_key_enter);
    }
    EXPECT_EQ(posted, want_posted);
    const diag_state s = st();
    EXPECT_EQ(s.cur_row, DIAG_ROW_MAC);
    EXPECT_FALSE(s.auto_run);
    EXPECT_EQ(g.next_line, 0u) << "the console was asked once (end of input)";
    for (int r : want) EXPECT_EQ(s.result[r], r == DIAG_ROW_USB ? 0 : DIAG_RESULT_OK) << r;
  }
}

TEST_F(diag, ExitWritesTheModelAndOpensTheRebootPopup) {
  for (int toggles : {1, 2}) {
    SCOPED_TRACE(toggles);
    open();
    go_to(DIAG_ROW_MODEL);
    for (int i = 0; i < toggles; ++i) h.key(msg_key_enter);
    EXPECT_EQ(st().result[DIAG_ROW_MODEL], toggles == 1 ? DIAG_MODEL_7382 : DIAG_MODEL_7380);
    setstat_enum_menu_reboot(5);
    h.key(msg_key_down);   // the buttons, "CPU TEST"
    h.key(msg_key_right);  // "Exit"
    h.key(msg_key_enter);
    EXPECT_EQ(nvram_diag("HOST_NAME"), toggles == 1 ? "2" : "0");
    EXPECT_EQ(getstat_enum_menu_reboot(), REBOOT_POWER_OFF);
    EXPECT_EQ(getstat_op_mode(), OP_MODE_DIAG_TEST);
    EXPECT_EQ(h.current(), &s_reboot_stand_in);
    menu_exit();
  }
}

// The MAC entry: {console line (null: end of input), NVRAM text after}.
struct mac_case {
  const char* line;
  const char* nvram_mac;
};

TEST_F(diag, MacEntryTakesThirteenCharacterLines) {
  const mac_case cases[] = {
      {"0a1b2c3d4e5f\n", "0A:1B:2C:3D:4E:5F"},
      {"A0B1C2D3E4F5\n", "A0:B1:C2:D3:E4:F5"},
      {"0a1b2c3d4e5f \n", "00:1C:84:00:00:01"},  // 14 characters: the default
      {"\n", "00:1C:84:00:00:01"},
      {nullptr, "00:1C:84:12:34:56"},  // no console: unchanged
  };
  for (const mac_case& c : cases) {
    SCOPED_TRACE(c.line != nullptr ? c.line : "end of input");
    ASSERT_EQ(nvram_set_config("MAC_ADDRESS", "00:1C:84:12:34:56"), 0);
    ASSERT_EQ(nvram_set_config("IP_ADDRESS", "10.0.0.5"), 0);
    g = script();
    if (c.line != nullptr) g.lines.push_back(c.line);
    open();
    go_to(DIAG_ROW_MAC);
    h.key(msg_key_enter);
    EXPECT_EQ(nvram_diag("MAC_ADDRESS"), c.nvram_mac);
    char shown[20];
    const uint8_t* m = getconf_system_ptr()->mac;
    std::snprintf(shown, sizeof shown, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    EXPECT_STREQ(shown, c.nvram_mac);
    EXPECT_EQ(nvram_diag("SERVER_ADDRESS"), "192.168.1.201");
    EXPECT_EQ(nvram_diag("IP_ADDRESS"), "192.168.1.200");
    EXPECT_EQ(nvram_diag("GATEWAY"), "192.168.1.1");
    EXPECT_EQ(nvram_diag("NETMASK"), "255.255.255.0");
    EXPECT_EQ(st().cur_row, DIAG_ROW_MAC);
  }
}

TEST(diag_parse, HexPairsAndMacTexts) {
  EXPECT_EQ(parse_hex_byte("0a"), 0x0A);
  EXPECT_EQ(parse_hex_byte("Ff"), 0xFF);
  EXPECT_EQ(parse_hex_byte("g1"), 0x01);
  EXPECT_EQ(parse_hex_byte("7"), 0x70);
  EXPECT_EQ(parse_hex_byte(""), 0);
  uint8_t mac[6];
  diag_mac_from_nvram_text("00:1A:2b:3C:4d:5E", mac);
  const uint8_t want[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(std::memcmp(mac, want, 6), 0);
  diag_mac_from_nvram_text("12:34", mac);
  const uint8_t short_want[6] = {0x12, 0x34, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(mac, short_want, 6), 0);
  EXPECT_EQ(diag_mac_from_console_line("0a1b2c3d4e5f", 12, mac), -1);
  EXPECT_EQ(diag_mac_from_console_line("0a1b2c3d4e5f\n", 13, mac), 0);
  const uint8_t line_want[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
  EXPECT_EQ(std::memcmp(mac, line_want, 6), 0);
}

// The watchdog: one for the program however often the screen opens.  Rows
// that wait for an input fail once their wait is more than 3 s old, checked
// once a second: 4 s after each started on a manual clock.
TEST_F(diag, OneWatchdogFailsEachWaitingRowAfterFourSeconds) {
  g.how = stand_in::wait;
  open();
  open();  // a second opening starts no second watchdog
  // Board time moves only when the test says (the openings talk to the
  // microcontroller with pauses, so the clock is stepped from here on).
  plat_fake_clock& clock = h.sandbox().fake_clock(1'700'000'000, plat_fake_clock::mode::manual);
  ASSERT_TRUE(diag_watchdog_started());
  h.key(msg_key_enter);  // AUTO RUN
  ASSERT_EQ(g.started, std::vector<int>{DIAG_ROW_KEY});
  // Steps of one second; the rows' results in board seconds since the start.
  std::vector<int> failed_at;
  int last_started = 1;
  for (int second = 1; second <= 40 && g.started.size() < 5; ++second) {
    // The watchdog sleeps its second (or waits for a test to wait).
    ASSERT_TRUE(test_eventually([&] { return clock.sleepers() >= 1; }, std::chrono::seconds(10))) << second;
    const uint64_t ticks = diag_watchdog_ticks();
    clock.advance_ms(1000);
    ASSERT_TRUE(test_eventually([&] { return diag_watchdog_ticks() > ticks; }, std::chrono::seconds(10))) << second;
    ASSERT_TRUE(test_eventually([&] { return clock.sleepers() >= 1; }, std::chrono::seconds(10))) << second;
    while (controller_dispatch_one(0) == 0) {
    }
    if (static_cast<int>(g.started.size()) != last_started) {
      failed_at.push_back(second);
      last_started = static_cast<int>(g.started.size());
    }
  }
  ASSERT_GE(failed_at.size(), 4u);
  int prev = 0;
  for (int at : failed_at) {
    EXPECT_EQ(at - prev, 4) << "a row failed " << at - prev << " s after it started";
    prev = at;
  }
  EXPECT_EQ(st().result[DIAG_ROW_KEY], DIAG_RESULT_FAIL);
  diag_set_activity(false);
  clock.release();
}

// The key input test (the board's own row tests): the number keys, EJECT
// only with a drive, then the function keys in the panel's order; the
// indicators lit from FF to the end.
TEST_F(diag, KeyTestTakesThePanelKeysInOrder) {
  diag_set_tests(nullptr);
  for (bool cdrom : {false, true}) {
    SCOPED_TRACE(cdrom ? "with a drive" : "without a drive");
    open(cdrom);
    go_to(DIAG_ROW_KEY);
    // The watchdog waits for board time the test does not give.
    plat_fake_clock& clock = h.sandbox().fake_clock(1'700'000'000, plat_fake_clock::mode::manual);
    h.key(msg_key_enter);
    ASSERT_TRUE(st().running);
    std::vector<uint32_t> keys;
    for (uint32_t k = msg_key_num1; k <= msg_key_num16; ++k) keys.push_back(k);
    if (cdrom) keys.push_back(msg_key_eject);
    for (uint32_t k : {msg_key_mode, msg_key_audio, msg_key_alarm, msg_key_ptz, msg_key_zoom, msg_key_freeze,
                       msg_key_search, msg_key_menu, msg_key_rec, msg_key_fb, msg_key_stop, msg_key_play, msg_key_ff,
                       msg_key_left, msg_key_right, msg_key_up, msg_key_down, msg_key_enter})
      keys.push_back(static_cast<uint32_t>(k));
    bool after_ff = false;
    for (uint32_t k : keys) {
      ASSERT_TRUE(st().running) << "key " << k;
      EXPECT_EQ(getstat_ptr()->event_state.load(), after_ff ? 1 : 0) << k;
      if (k == msg_key_ff) after_ff = true;
      if (k == msg_key_mode) {
        EXPECT_EQ(getstat_ptr()->cd_busy.load(), 0);
      }
      if (k == msg_key_eject) {
        EXPECT_EQ(getstat_ptr()->cd_busy.load(), 1) << "EJECT opens no tray meanwhile";
      }
      h.key(k);
    }
    const diag_state s = st();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.result[DIAG_ROW_KEY], DIAG_RESULT_OK);
    EXPECT_EQ(s.activity_ms, 0u);
    EXPECT_EQ(getstat_ptr()->event_state.load(), 0);
    clock.release();
    h.sandbox().fake_clock();
  }
}

// A key out of order is used and ignored and does not count as activity;
// the time-out fails the test.
TEST_F(diag, KeyTestIgnoresKeysOutOfOrderAndFailsOnTheTimeOut) {
  diag_set_tests(nullptr);
  open();
  go_to(DIAG_ROW_KEY);
  plat_fake_clock& clock = h.sandbox().fake_clock(1'700'000'000, plat_fake_clock::mode::manual);
  h.key(msg_key_enter);
  const uint64_t started = st().activity_ms;
  ASSERT_NE(started, 0u);
  clock.advance_ms(1500);
  h.key(msg_key_num5);
  h.key(msg_key_menu);
  EXPECT_EQ(st().activity_ms, started);
  EXPECT_EQ(h.current(), get_diag_menu());
  h.key(msg_key_num1);
  EXPECT_EQ(st().activity_ms, started + 1500);
  h.post(msg_diag_timeout);
  const diag_state s = st();
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.result[DIAG_ROW_KEY], DIAG_RESULT_FAIL);
  EXPECT_EQ(s.activity_ms, 0u);
  clock.release();
}

// The service key sequence's message: straight to the screen, or through
// the Admin password while PASSWD LOCK is on.
TEST_F(diag, DiagnosticsRequestAsksForAdminWhileLocked) {
  getconf_system_ptr()->m_passwd.passwd_lock = 0;
  h.post(msg_diag_start);
  EXPECT_EQ(h.current(), get_diag_menu());
  menu_exit();
  getconf_system_ptr()->m_passwd.passwd_lock = 1;
  getstat_ptr()->diag_mode = 0;
  setstat_op_mode(OP_MODE_LIVE);
  h.post(msg_diag_start);
  EXPECT_EQ(h.current(), get_passwd_popup_menu());
  EXPECT_EQ(getstat_diag_mode(), 0) << "nothing reset before the password";
  menu_exit();
}

// The page: title, 13 rows of 23-line cells 24 lines apart, both buttons.
TEST_F(diag, PageMatchesTheScreenChecker) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3 for the screen checker";
  std::snprintf(getconf_system_ptr()->version, sizeof getconf_system_ptr()->version, "%s", "B3.45-K2.61a");
  open();
  const menu_desc& d = *get_diag_menu();
  const int x = h.left() + (h.usable_width() >= 720 ? 72 : 32);
  const int y = h.top() + 90;
  const int value_w = h.usable_width() - (h.usable_width() >= 720 ? 444 : 364);
  const int right = h.left() + h.usable_width();
  EXPECT_EQ(d.buttons[0].x, right - (h.usable_width() >= 720 ? 324 : 284));
  EXPECT_EQ(d.buttons[1].x, right - (h.usable_width() >= 720 ? 168 : 128));
  const char* names[DIAG_ROWS] = {
      "AUTO RUN", "KEY INPUT TEST", "ALARM IN/OUT", "BEEP",     "RS485", "NETWORK", "SUB IDE (NONE)",
      "USB HDD",  "LIVE A/V",       "PLAYBACK A/V", "RTC Test", "MAC",   "MODEL"};
  const char* values[DIAG_ROWS] = {nullptr,     "...", "...", "...", "...", "...",
                                   "NO Device", "...", "...", "...", "...", "00:1C:84:12:34:56",
                                   "ZRK7380"};
  auto cell = [&](int row, int column, const char* text, bool focused) {
    test_json c = test_json::object()
                      .set("x", column == 0 ? x : x + 300)
                      .set("y", y)
                      .set("row", row)
                      .set("margin", 10)
                      .set("width", column == 0 ? 300 : value_w)
                      .set("state", 0x21)
                      .set("text_state", 0x10)
                      .set("row_height", 23)
                      .set("flags", 3)
                      .set("focused", focused);
    if (text != nullptr) c.set("text", text);
    return test_json::object().set("cell", c);
  };
  const std::string png = h.shot("diag");
  // The title is given here, not read back from the screen.
  menu_desc want = d;
  want.title = u"Diag Mode(B3.45-K2.61a)";
  test_json els = test_json::array().push(test_screen_page(want));
  for (int r = 0; r < DIAG_ROWS; ++r) {
    els.push(cell(r, 0, names[r], r == 0));
    els.push(cell(r, 1, values[r], false));
  }
  h.expect(png, test_json::object().set("elements", els));
  EXPECT_TRUE(h.check());
}

}  // namespace

// ---- the alarm inputs and outputs ----

std::vector<int> sensor_states() {
  std::vector<int> out;
  for (const alarm_sensor& s : getconf_event_ptr()->m_event_alarm.sensor) out.push_back(s.state);
  return out;
}

bool has_frame(const std::vector<std::string>& frames, const std::string& prefix) {
  for (const std::string& f : frames)
    if (f.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// The inputs in order 1 to 16 (others ignored, no new activity), the ALARM
// key only after the 16th: the inputs off, the four outputs on, the question,
// the outputs off 2 s later; the answer gives the result.
//
// The row runs on the machine's clock: the microcontroller's frame pauses and
// the 2 s pause take real time, and the inputs come well within the 3 s the
// watchdog allows between them.
TEST_F(diag, AlarmTestTakesTheInputsInOrderThenPulsesTheOutputs) {
  diag_set_tests(nullptr);
  open();
  go_to(DIAG_ROW_ALARM);
  setstat_alarm_mask(0x5);
  plat_set_clock(nullptr);
  (void)h.frames();
  h.key(msg_key_enter);
  ASSERT_TRUE(st().running);
  EXPECT_EQ(sensor_states(), std::vector<int>(CONF_SENSORS, 1)) << "every input N.O.";
  EXPECT_EQ(getstat_alarm_mask(), 0);
  EXPECT_TRUE(has_frame(h.frames(), "10")) << "the alarm configuration sent";

  // {input mask posted, whether it is the one expected next}, from input 1.
  struct step {
    uintptr_t mask;
    bool counts;
  };
  const std::vector<step> prefix = {
      {0x0002, false},  // input 2 before input 1
      {0x0000, false},  // nothing set
      {0x0003, true},   // input 1 (with 2 again)
      {0x0001, false},  // input 1 again
      {0x0002, true},   // input 2
  };
  std::vector<step> steps = prefix;
  for (int i = 2; i < CONF_SENSORS; ++i) steps.push_back({uintptr_t{1} << i, true});
  int counted = 0;
  for (const step& s : steps) {
    SCOPED_TRACE(testing::Message() << "mask " << s.mask);
    const uint64_t before = st().activity_ms;
    if (!s.counts) (void)test_eventually([&] { return plat_mono_ms() > before; });
    if (counted == CONF_SENSORS - 1) {
      h.key(msg_key_alarm);  // before the 16th: ignored
      EXPECT_TRUE(st().running);
      EXPECT_FALSE(has_frame(h.frames(), "27"));
    }
    h.post(msg_evt_alarm_in, s.mask);
    counted += s.counts ? 1 : 0;
    if (!s.counts) {
      EXPECT_EQ(st().activity_ms, before) << "no activity";
    }
    EXPECT_TRUE(st().running);
  }
  ASSERT_EQ(counted, CONF_SENSORS);
  (void)h.frames();
  h.key(msg_key_alarm);
  const diag_state s = st();
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.activity_ms, 0u);
  EXPECT_TRUE(s.popup);
  EXPECT_EQ(sensor_states(), std::vector<int>(CONF_SENSORS, 0));
  std::vector<std::string> outs;
  for (const std::string& f : h.frames())
    if (f.compare(0, 2, "27") == 0) outs.push_back(f.substr(0, 8));
  EXPECT_EQ(outs, (std::vector<std::string>{"27 00 01", "27 01 01", "27 02 01", "27 03 01", "27 00 00", "27 01 00",
                                            "27 02 00", "27 03 00"}));
  h.key(msg_key_left);  // "OK"
  h.key(msg_key_enter);
  EXPECT_EQ(st().result[DIAG_ROW_ALARM], DIAG_RESULT_OK);
}

TEST_F(diag, AlarmTestFailsOnTheTimeOutWithTheInputsOff) {
  diag_set_tests(nullptr);
  open();
  go_to(DIAG_ROW_ALARM);
  plat_set_clock(nullptr);
  h.key(msg_key_enter);
  h.post(msg_evt_alarm_in, 1);
  (void)h.frames();
  h.post(msg_diag_timeout);
  const diag_state s = st();
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.activity_ms, 0u);
  EXPECT_EQ(s.result[DIAG_ROW_ALARM], DIAG_RESULT_FAIL);
  EXPECT_EQ(sensor_states(), std::vector<int>(CONF_SENSORS, 0));
  const std::vector<std::string> frames = h.frames();
  EXPECT_TRUE(has_frame(frames, "10"));
  EXPECT_FALSE(has_frame(frames, "27"));
  // A new start waits for input 1 again.
  h.key(msg_key_enter);
  const uint64_t started = st().activity_ms;
  ASSERT_TRUE(test_eventually([&] { return plat_mono_ms() > started; }));
  h.post(msg_evt_alarm_in, 2);
  EXPECT_EQ(st().activity_ms, started);
  h.post(msg_evt_alarm_in, 1);
  EXPECT_GT(st().activity_ms, started);
  h.post(msg_diag_timeout);
}

// ---- the RS-485 loop ----

// On the board's gated clock: the 10 ms after each send pass only once the
// port's receive thread and the PTZ task have nothing left to do.
class diag_rs485 : public diag {
 protected:
  diag_rs485() {
    plat_set_clock(std::make_shared<sim_gated_clock>(1));
    line = sim_ptz_install();
    EXPECT_EQ(mid_serial_init(), 0);
    ptz_init();
  }
  ~diag_rs485() override {
    mid_serial_shutdown();
    ptz_control_shutdown();
  }
  std::shared_ptr<sim_ptz> line;
};

// Plug in: nine tries of {A0 ... A8} at 9600 8N1 (mode 1), "OK".  Plug out:
// the first try fails the row.
TEST_F(diag_rs485, NineLoopedFramesPassAndAMissingOneFails) {
  diag_set_tests(nullptr);
  open();
  go_to(DIAG_ROW_RS485);
  const std::vector<uint8_t> pattern = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  for (bool plug : {true, false}) {
    SCOPED_TRACE(plug ? "plug in" : "plug out");
    line->set_loopback(plug);
    line->clear_log();
    testing::internal::CaptureStdout();
    h.key(msg_key_enter);
    const std::string out = testing::internal::GetCapturedStdout();
    const diag_state s = st();
    EXPECT_FALSE(s.popup);
    EXPECT_EQ(s.result[DIAG_ROW_RS485], plug ? DIAG_RESULT_OK : DIAG_RESULT_FAIL);
    int frames = 0;
    bool line_set = false;
    for (const sim_ptz::log_entry& e : line->log()) {
      if (e.kind == sim_ptz::entry_kind::tx) {
        EXPECT_EQ(e.bytes, pattern);
        ++frames;
        EXPECT_TRUE(line_set) << "the line is set before each frame";
        line_set = false;
      }
      if (e.kind == sim_ptz::entry_kind::line) {
        const ptz_line_settings& l = e.settings;
        EXPECT_EQ(std::vector<uint32_t>({l.baud, l.data, l.stop, l.parity, l.mode}),
                  std::vector<uint32_t>({9600, 8, 1, 0, 1}));
        line_set = true;
      }
    }
    EXPECT_EQ(frames, plug ? 9 : 1);
    EXPECT_NE(out.find(plug ? " 9 \ntry #9  : OK\n" : "\ntry #0  : FAIL \n"), std::string::npos) << out;
  }
}

// ---- USB ----

// Scripted USB devices: {kind, attach works, mount folder exists}.
struct usb_dev {
  int kind;
  bool attaches;
  bool folder;
};
struct usb_script {
  std::vector<usb_dev> devs;
  std::vector<int> attached, detached;  // device indexes
};
usb_script u_diag;

const char* usb_mount(int i) { return i == 0 ? "/mnt/sda1" : i == 1 ? "/mnt/sdb1" : "/mnt/sdc1"; }

const diag_storage_services kUsbFake = {
    [] { return static_cast<int>(u_diag.devs.size()); },
    [](uint8_t (*ids)[12]) {
      for (size_t i = 0; i < u_diag.devs.size(); ++i) {
        std::memset(ids[i], 0, 12);
        ids[i][0] = static_cast<uint8_t>(i + 1);
      }
      return static_cast<int>(u_diag.devs.size());
    },
    [](const uint8_t* guid, int* kind) {
      *kind = u_diag.devs.at(guid[0] - 1u).kind;
      return 1;
    },
    [](const uint8_t* guid, char* mount) {
      const int i = guid[0] - 1;
      if (!u_diag.devs.at(static_cast<size_t>(i)).attaches) return -1;
      u_diag.attached.push_back(i);
      std::snprintf(mount, STORAGE_TEXT, "%s", usb_mount(i));
      return 0;
    },
    [](const uint8_t* guid) {
      u_diag.detached.push_back(guid[0] - 1);
      return 0;
    },
};

// The result code of the row over the device matrix; every attached device
// detached again, no test file left behind a passing one.
TEST_F(diag, UsbRowCodesOverTheDeviceMatrix) {
  diag_set_tests(nullptr);
  diag_set_storage_services(&kUsbFake);
  open();
  go_to(DIAG_ROW_USB);
  constexpr int kDisk = STORAGE_KIND_USB_HDD, kMem = STORAGE_KIND_USB_MEM;
  struct row {
    const char* what;
    std::vector<usb_dev> devs;
    int code;
  };
  const std::vector<row> rows = {
      {"disk and stick", {{kMem, true, true}, {kDisk, true, true}}, 0},
      {"the stick alone", {{kMem, true, true}}, 2},
      {"the disk alone", {{kDisk, true, true}}, 1},
      {"nothing", {}, 3},
      {"a CD drive only", {{STORAGE_KIND_DVD, true, true}}, 3},
      {"the disk does not mount", {{kDisk, false, true}, {kMem, true, true}}, 2},
      {"the stick's file cannot be made", {{kDisk, true, true}, {kMem, true, false}}, 1},
      {"the second disk is not tried", {{kDisk, true, false}, {kDisk, true, true}, {kMem, true, true}}, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    u_diag = usb_script();
    u_diag.devs = r.devs;
    for (int i = 0; i < 3; ++i) (void)plat_remove_all(usb_mount(i));
    for (size_t i = 0; i < r.devs.size(); ++i) {
      if (r.devs[i].folder) {
        ASSERT_EQ(plat_mkdirs(usb_mount(static_cast<int>(i)), 0755), 0);
      }
    }
    testing::internal::CaptureStdout();
    h.key(msg_key_enter);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(st().popup);
    EXPECT_EQ(st().result[DIAG_ROW_USB], r.code);
    EXPECT_NE(out.find("USB TEST ret : " + std::to_string(r.code) + "\n"), std::string::npos) << out;
    EXPECT_EQ(u_diag.detached, u_diag.attached);
    if (r.code == 0) {
      for (int i = 0; i < 2; ++i) {
        const std::string m = usb_mount(i);
        EXPECT_FALSE(plat_exists((m + "/diag").c_str()) || plat_exists((m + "/diag_").c_str())) << m;
      }
    }
  }
  for (int i = 0; i < 3; ++i) (void)plat_remove_all(usb_mount(i));
  diag_set_storage_services(nullptr);
}

// ---- the clock chip ----

// Five readings, then the question; a year before 2006 sets the chip to
// 2006-01-01 00:00:00, a later one leaves it; a chip that does not answer
// fails the row at once.
TEST_F(diag, RtcRowReadsTheChipAndMendsAYearBefore2006) {
  diag_set_tests(nullptr);
  open();
  go_to(DIAG_ROW_RTC);
  struct row {
    int year;
    bool answers;
    bool set;
  };
  for (const row& r : {row{2005, true, true}, row{2020, true, false}, row{2005, false, false}}) {
    SCOPED_TRACE(testing::Message() << r.year << (r.answers ? "" : " (no answer)"));
    sim_rtc_time forced{};
    forced.tm_year = r.year - 1900;
    forced.tm_mon = 5;
    forced.tm_mday = 15;
    forced.tm_hour = 12;
    chip->force_time(&forced);
    if (!r.answers) chip->fail_requests(EIO);
    const int64_t offset = chip->clock_offset();
    h.key(msg_key_enter);
    chip->fail_requests(0);
    chip->force_time(nullptr);
    if (!r.answers) {
      EXPECT_FALSE(st().popup);
      EXPECT_EQ(st().result[DIAG_ROW_RTC], DIAG_RESULT_FAIL);
      EXPECT_EQ(chip->clock_offset(), offset);
      continue;
    }
    ASSERT_TRUE(st().popup) << "Is RTC test ok ?";
    if (r.set) {
      plat_fd fd(plat_open("/dev/rtc", O_RDONLY));
      rtc_clock_time t{};
      ASSERT_EQ(plat_ioctl(fd.get(), RTC_READ_TIME, &t), 0);
      EXPECT_EQ(std::vector<int>({t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min}),
                std::vector<int>({106, 0, 1, 0, 0}));
      EXPECT_LT(t.tm_sec, 5);
    } else {
      EXPECT_EQ(chip->clock_offset(), offset);
    }
    h.key(msg_key_left);  // "OK"
    h.key(msg_key_enter);
    EXPECT_EQ(st().result[DIAG_ROW_RTC], DIAG_RESULT_OK);
  }
}
