// The battery-failure screen in the screen harness, over the simulated clock
// chip's NVRAM and a fake board clock: the opening (setup mode, the MAC
// read from the board), the date edits that end in the applied date, the
// MAC bytes in their hexadecimal boxes, the model and monitor-output lists,
// the inert MENU, the confirmation, the apply steps in the board settings
// and the status record, and the page against the screen checker.
#include <sys/time.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "hal_nvram_rtc_ds1307.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_date_time_setup.h"
#include "menu_date_time_setup_testing.h"
#include "menu_search_datetime.h"
#include "mid_util_first_hdd.h"
#include "plat_clock.h"
#include "sim_rtc_ds1307.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

// 2028-02-28 10:20:30 (board calendar time).
constexpr time_t kFeb28 = 1835346030;
constexpr time_t kDay = 24 * 3600;

menu_desc s_reboot = make_menu().page_bitmap(0);
menu_desc* reboot_stand_in() { return &s_reboot; }

std::string nvram(const char* key) {
  char text[NVRAM_TEXT_MAX + 1] = {};
  if (nvram_get_config(key, text) != 0) return "(none)";
  return text;
}

class BatteryScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = &h_.sandbox().fake_clock(kFeb28);
    rtc_close();
    chip_ = sim_rtc_register(h_.sandbox().root());
    ASSERT_EQ(first_hdd_init(), 0);
    ASSERT_EQ(nvram_set_config("MAC_ADDRESS", "00:11:22:33:44:1F"), 0);
    dts_set_reboot_popup(reboot_stand_in);
    setstat_enum_menu_reboot(-1);
    setstat_op_mode(0);
    getstat_ptr()->time_change_target = 0;
    getconf_monitoring_ptr()->monitor_out = 0;
    getconf_system_ptr()->m_date_time.date_format = 0;
    getconf_system_ptr()->m_date_time.time_format = 0;
  }
  void TearDown() override {
    dts_set_reboot_popup(nullptr);
    rtc_close();
  }
  static screen_harness_options first_disk() {
    screen_harness_options o;
    o.first_disk = true;
    return o;
  }
  void open_at(time_t t) {
    const struct timeval tv = {t, 0};
    clock_->set_wall(&tv);
    h_.open(get_date_time_setup_menu());
    ASSERT_EQ(h_.current(), get_date_time_setup_menu());
  }
  void keys(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) h_.key(id);
  }
  dts_state st() { return dts_get_state(); }
  std::string applied_date() {
    const int* p = dts_applied();
    char t[16];
    std::snprintf(t, sizeof t, "%04d-%02d-%02d", p[DT_YEAR] % 10000, p[DT_MONTH] % 100, p[DT_DAY] % 100);
    return t;
  }
  // From row 0 down to `row`.
  void down_to(int row) {
    for (int i = 0; i < 6 && st().row != row; ++i) h_.key(msg_key_down);
    ASSERT_EQ(st().row, row);
  }

  screen_harness h_{first_disk()};
  plat_fake_clock* clock_ = nullptr;
  std::shared_ptr<sim_ds1307> chip_;
};

TEST_F(BatteryScreen, OpensInSetupModeWithTheBoardsMac) {
  open_at(kFeb28);
  EXPECT_EQ(getstat_op_mode(), OP_MODE_SETUP);
  EXPECT_EQ(st().row, DTS_ROW_DATE);
  EXPECT_STREQ(dts_value_text(DTS_ROW_DATE), "2028-02-28");
  EXPECT_EQ(std::string(dts_value_text(DTS_ROW_TIME)).substr(0, 3), "10:");
  EXPECT_STREQ(dts_value_text(DTS_ROW_MAC), "00:11:22:33:44:1F");
  EXPECT_STREQ(dts_value_text(DTS_ROW_MONITOR), "Composite Out");
  const uint8_t want[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x1F};
  EXPECT_EQ(std::memcmp(getconf_system_ptr()->mac, want, 6), 0);
  // Row moves wrap through the button row; MENU, LEFT and RIGHT there do nothing.
  h_.key(msg_key_up);
  EXPECT_EQ(st().row, DTS_ROW_BUTTON);
  keys({msg_key_menu, msg_key_left, msg_key_right, msg_key_menu});
  EXPECT_EQ(st().row, DTS_ROW_BUTTON);
  EXPECT_EQ(h_.current(), get_date_time_setup_menu());
  h_.key(msg_key_up);
  EXPECT_EQ(st().row, DTS_ROW_MONITOR);
  h_.key(msg_key_down);
  h_.key(msg_key_down);
  EXPECT_EQ(st().row, DTS_ROW_DATE);
  // MENU on a row without an edit does not leave either.
  h_.key(msg_key_menu);
  EXPECT_EQ(h_.current(), get_date_time_setup_menu());
}

TEST_F(BatteryScreen, DateEditsEndInTheAppliedDate) {
  struct date_case {
    const char* what;
    time_t open;
    std::initializer_list<uint32_t> keys;  // from the date row, format year-month-day
    const char* applied;
  };
  const date_case cases[] = {
      {"February 2028 has a 29th",
       kFeb28,
       {msg_key_enter, msg_key_right, msg_key_right, msg_key_up, msg_key_enter},
       "2028-02-29"},
      {"March 31 to February, leap year",
       kFeb28 + 32 * kDay,
       {msg_key_enter, msg_key_right, msg_key_down, msg_key_enter},
       "2028-02-29"},
      {"March 31 to February",
       kFeb28 + 32 * kDay - 366 * kDay,
       {msg_key_enter, msg_key_right, msg_key_down, msg_key_menu},
       "2027-02-28"},
      {"the year wraps 2000 to 2037",
       kFeb28 - 28 * 365 * kDay - 7 * kDay,
       {msg_key_enter, msg_key_down, msg_key_enter},
       "2037-02-28"},
  };
  for (const date_case& c : cases) {
    SCOPED_TRACE(c.what);
    open_at(c.open);
    for (uint32_t k : c.keys) h_.key(k);
    EXPECT_FALSE(st().clock_editing);
    EXPECT_EQ(applied_date(), c.applied);
    EXPECT_STREQ(dts_value_text(DTS_ROW_DATE), c.applied);
    menu_exit();
  }
  // And 2037 wraps to 2000.
  open_at(kFeb28);
  keys({msg_key_enter});
  for (int i = 0; i < 10; ++i) h_.key(msg_key_up);  // 2038 is not a year of the box
  keys({msg_key_enter});
  EXPECT_EQ(applied_date(), "2000-02-28");
}

TEST_F(BatteryScreen, MacBytesInHexadecimalBoxes) {
  open_at(kFeb28);
  down_to(DTS_ROW_MAC);
  h_.key(msg_key_enter);
  ASSERT_TRUE(st().mac_editing);
  EXPECT_EQ(st().mac_byte, 0);
  h_.key(msg_key_left);  // no wrap at the first byte
  EXPECT_EQ(st().mac_byte, 0);
  for (int i = 0; i < 5; ++i) h_.key(msg_key_right);
  EXPECT_EQ(st().mac_byte, 5);
  h_.key(msg_key_up);     // 1F + 1
  h_.key(msg_key_right);  // inert on the last byte
  EXPECT_EQ(st().mac_byte, 5);
  EXPECT_TRUE(st().mac_editing);
  h_.key(msg_key_menu);  // ends the edit, the value kept
  EXPECT_FALSE(st().mac_editing);
  EXPECT_STREQ(dts_value_text(DTS_ROW_MAC), "00:11:22:33:44:20");
  EXPECT_EQ(h_.current(), get_date_time_setup_menu());
}

// MENU in the model list takes the model highlighted; in the monitor list
// it leaves the output as it was.
TEST_F(BatteryScreen, MenuTakesTheModelButNotTheMonitorOutput) {
  open_at(kFeb28);
  down_to(DTS_ROW_MODEL);
  const int model = st().model;
  keys({msg_key_enter, model == 0 ? msg_key_down : msg_key_up, msg_key_menu});
  EXPECT_FALSE(st().dropdown_open);
  EXPECT_EQ(st().model, 1 - model);
  down_to(DTS_ROW_MONITOR);
  keys({msg_key_enter, msg_key_down, msg_key_menu});
  EXPECT_FALSE(st().dropdown_open);
  EXPECT_EQ(getconf_monitoring_ptr()->monitor_out, 0);
  EXPECT_STREQ(dts_value_text(DTS_ROW_MONITOR), "Composite Out");
  down_to(DTS_ROW_BUTTON);
  h_.key(msg_key_up);
  keys({msg_key_enter, msg_key_down, msg_key_enter});
  EXPECT_EQ(getconf_monitoring_ptr()->monitor_out, 1) << "ENTER takes it, at once";
  // The model is kept for the program's run: put it back.
  keys({msg_key_up, msg_key_up, msg_key_enter, model == 0 ? msg_key_up : msg_key_down, msg_key_enter});
  EXPECT_EQ(st().model, model);
}

TEST_F(BatteryScreen, OkAsksThenAppliesAndRestarts) {
  open_at(kFeb28);
  down_to(DTS_ROW_MODEL);
  keys({msg_key_enter, msg_key_down, msg_key_enter});  // "ZRK7382"
  EXPECT_STREQ(dts_value_text(DTS_ROW_MODEL), "ZRK7382");
  h_.key(msg_key_down);
  keys({msg_key_enter, msg_key_right, msg_key_right, msg_key_down, msg_key_enter});  // byte 2: 22 - 1
  h_.key(msg_key_down);
  keys({msg_key_enter, msg_key_down, msg_key_enter});  // "VGA Out", live at once
  EXPECT_EQ(getconf_monitoring_ptr()->monitor_out, 1);
  EXPECT_EQ(nvram("VIDEO_OUT"), "0");
  h_.key(msg_key_down);
  ASSERT_EQ(st().row, DTS_ROW_BUTTON);
  // Cancel (focused first) and MENU keep the screen and every edit.
  for (uint32_t answer : {msg_key_enter, msg_key_menu}) {
    h_.key(msg_key_enter);
    ASSERT_TRUE(st().confirm_open);
    h_.key(answer);
    EXPECT_FALSE(st().confirm_open);
    EXPECT_EQ(h_.current(), get_date_time_setup_menu());
  }
  EXPECT_EQ(getstat_enum_menu_reboot(), -1);
  // The time the screen opened at, which OK applies without a clock edit
  // however long the operator took.
  const int* p = dts_applied();
  std::tm opened{};
  opened.tm_year = p[DT_YEAR] - 1900;
  opened.tm_mon = p[DT_MONTH] - 1;
  opened.tm_mday = p[DT_DAY];
  opened.tm_hour = p[DT_HOUR];
  opened.tm_min = p[DT_MINUTE];
  opened.tm_sec = p[DT_SECOND];
  const time_t at_open = timegm(&opened);
  EXPECT_GE(at_open, kFeb28);
  EXPECT_LT(at_open, kFeb28 + 60);
  clock_->advance_ms(7000);
  keys({msg_key_enter, msg_key_left, msg_key_enter});
  EXPECT_EQ(h_.current(), reboot_stand_in());
  EXPECT_EQ(getstat_enum_menu_reboot(), REBOOT_TIME_CHANGE);
  EXPECT_EQ(static_cast<time_t>(getstat_ptr()->time_change_target.load()), at_open);
  EXPECT_EQ(nvram("MAC_ADDRESS"), "00:11:21:33:44:1F");
  EXPECT_EQ(nvram("HOST_NAME"), "1");
  EXPECT_EQ(nvram("VIDEO_OUT"), "1");
  // The model stays chosen for the program's run.
  menu_exit();
  open_at(kFeb28);
  EXPECT_STREQ(dts_value_text(DTS_ROW_MODEL), "ZRK7382");
}

TEST_F(BatteryScreen, PageAgainstTheChecker) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 not usable";
  open_at(kFeb28);
  const std::string png = h_.shot("battery");
  test_json els = test_json::array().push(test_screen_page(*get_date_time_setup_menu()));
  const int x = h_.left() + 72;  // 720 wide
  const int y = h_.top() + 140;
  const char* labels[5] = {"Date", "Time", "DVR", "MAC", "MONITOR OUT"};
  const std::string time = dts_value_text(DTS_ROW_TIME);
  const std::string model = dts_value_text(DTS_ROW_MODEL);  // kept from an earlier opening in this run
  EXPECT_TRUE(model == "ZRK7380" || model == "ZRK7382") << model;
  const char* values[5] = {"2028-02-28", time.c_str(), model.c_str(), "00:11:22:33:44:1F", "Composite Out"};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 2; ++c)
      els.push(test_json::object().set("cell", test_json::object()
                                                   .set("x", c == 0 ? x : x + 188)
                                                   .set("y", y)
                                                   .set("row", r)
                                                   .set("margin", 10)
                                                   .set("width", c == 0 ? 188 : h_.usable_width() - 333)
                                                   .set("state", c == 0 ? 0 : 16)
                                                   .set("text", c == 0 ? labels[r] : values[r])
                                                   .set("flags", 3)
                                                   .set("focused", c == 1 && r == 0)));
  }
  h_.expect(png, test_json::object().set("elements", els));
  EXPECT_EQ(get_date_time_setup_menu()->buttons[0].x, h_.left() + h_.usable_width() - 168);
  EXPECT_TRUE(h_.check());
}

}  // namespace
