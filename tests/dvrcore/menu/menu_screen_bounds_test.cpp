// Every screen the harness can open stays inside the display's usable area
// in every screen mode.  The layouts are made for a frame W = min(width, 720)
// wide placed L = (width - 720) / 2 from the left on wider screens and
// T = 30 lines from the top on 600-line screens, the lowest rows hanging
// from the screen's bottom as the top ones hang from its top: so the usable
// area is x in [L, L + W), y in [T, height - T).  A screen drew outside it
// when a pixel there differs from the cleared screen, or when one of its
// drawing requests reached past the screen's edge and was cut to it (on a
// 640-wide screen the usable area is the whole width, and what a layout
// puts past it is only seen so).
//
// Where a key opens an editor (a dropdown or a spin box), closing it again
// without a change must leave the screen as it was: a closed editor gives
// back every pixel it covered.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_alarm.h"
#include "menu_backup.h"
#include "menu_callback.h"
#include "menu_camera_config.h"
#include "menu_control.h"
#include "menu_date_time.h"
#include "menu_date_time_setup.h"
#include "menu_detect.h"
#include "menu_diag.h"
#include "menu_event_duration.h"
#include "menu_export_import.h"
#include "menu_holiday.h"
#include "menu_ip_setting.h"
#include "menu_main.h"
#include "menu_monitoring.h"
#include "menu_passwd_setup.h"
#include "menu_popup_fan.h"
#include "menu_popup_passwd2.h"
#include "menu_ptz_dev.h"
#include "menu_ptz_function.h"
#include "menu_ptz_popup.h"
#include "menu_ptz_preset.h"
#include "menu_record_quality.h"
#include "menu_record_rate.h"
#include "menu_record_schedule.h"
#include "menu_remote_ctrl.h"
#include "menu_screen_setup.h"
#include "menu_search.h"
#include "menu_search_backup.h"
#include "menu_search_calendar.h"
#include "menu_search_datetime.h"
#include "menu_search_ends.h"
#include "menu_search_event.h"
#include "menu_search_event_testing.h"
#include "menu_search_testing.h"
#include "menu_storage_setup.h"
#include "menu_sys_log.h"
#include "menu_system_info2.h"
#include "menu_trans_protocol.h"
#include "menu_virt_kbd.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_search.h"
#include "mid_osg_draw.h"
#include "mid_osg_draw_testing.h"
#include "mid_osg_popup.h"
#include "search_screen_fixture.h"
#include "sim_display.h"
#include "test_screen_harness.h"

namespace {

struct screen_case {
  const char* name;
  menu_getter open;
  // Keys pressed once the screen is open (to show an editor, a page or a
  // loaded list); each state reached is checked.
  std::vector<uint32_t> keys;
  uint32_t back = msg_key_menu;  // the screen's "back" key
  menu_getter parent = nullptr;  // opened first, as the program opens the screen
  // The last key opens an editor (a dropdown or a spin box) that the back
  // key closes without a change: the screen must then be as before it.
  bool editor = false;
};

// Recordings on every channel, and 20 recording periods for the event
// search, so that the search screens fill their rows.
constexpr uint32_t kRecorded = 1426240800;  // 13 March 2015 10:00 UTC

int every_channel_recorded(const record_time_request* q, record_time_row* rows, int32_t) {
  uint32_t n = 0;
  for (; n < 16 && n < q->max_rows; ++n) rows[n] = {n, kRecorded + 600 * n, kRecorded + 600 * n + 86400};
  return static_cast<int>(n);
}
const search_menu_sources kRecordedSources = {every_channel_recorded, no_backup_devices, no_backup_files,
                                              no_play_osd_redraw};

int twenty_periods(const search_query* q, eve_period** chain) {
  *chain = nullptr;
  eve_period** tail = chain;
  for (int i = 0; i < 20; ++i) {
    auto* e = static_cast<eve_period*>(std::calloc(1, sizeof(eve_period)));
    e->channel = q->selection;
    e->start = static_cast<int32_t>(kRecorded + 600 * i);
    e->end = e->start + 300;
    e->mode = static_cast<uint8_t>("NSAMV"[i % 5]);
    *tail = e;
    tail = &e->next;
  }
  return 0;
}

// A setup screen whose ENTER opens the focused cell's editor and MENU
// closes it.
screen_case editor(const char* name, menu_getter open) {
  return {name, open, {msg_key_enter}, msg_key_menu, nullptr, true};
}

const std::vector<screen_case>& screens() {
  static const std::vector<screen_case> kScreens = {
      {"setup main", get_menumain_menu, {msg_key_down, msg_key_right}},
      editor("date/time/language", get_date_menu),
      editor("password", get_passwd_menu),
      {"system log", get_sys_log_menu, {msg_key_enter}},
      {"event log", get_event_log_menu, {msg_key_enter}},
      {"system information", get_sysinfo_menu, {msg_key_enter}},
      {"camera configuration", get_camera_config_menu, {msg_key_enter}},
      editor("monitoring", get_monitoring_menu),
      editor("alarm detection", get_alarm_menu),
      editor("PTZ device", get_ptz_dev_menu),
      editor("remote control", get_remote_ctrl_menu),
      {"record schedule", get_record_schedule_menu, {msg_key_enter}},
      editor("motion detection", get_motion_menu),
      editor("video loss detection", get_videoloss_menu),
      {"storage", get_storage_menu, {msg_key_enter}},
      {"holiday", get_holiday_menu, {msg_key_enter}},
      {"screen setup", get_screen_menu, {msg_key_enter}},
      editor("IP settings", get_ip_setting_menu),
      editor("transfer protocol", get_trans_protocol_menu),
      editor("callback", get_callback_menu),
      {"export/import", get_export_import_menu, {msg_key_enter}},
      editor("battery-failure date/time", get_date_time_setup_menu),
      {"record quality", get_record_quality_menu, {msg_key_enter}},
      {"record rate", get_record_rate_menu, {msg_key_enter}},
      {"event record duration", get_event_duration_menu, {msg_key_enter}},
      {"diagnostics", get_diag_menu, {}},
      {"search menu", get_search_menu, {}, msg_key_search},
      {"calendar search", get_search_calendar_menu, {msg_key_enter}, msg_key_search, get_search_menu},
      {"event search", get_search_event_menu, {msg_key_enter}, msg_key_search, get_search_menu},
      {"go to first", get_search_first_menu, {msg_key_enter}, msg_key_search, get_search_menu},
      {"go to last", get_search_last_menu, {msg_key_enter}, msg_key_search, get_search_menu},
      {"date/time search",
       get_search_datetime_menu,
       {msg_key_up, msg_key_up, msg_key_enter},  // the field's spin boxes
       msg_key_search,
       get_search_menu,
       true},
      {"backup-data search", get_search_backup_menu, {msg_key_enter}, msg_key_search, get_search_menu},
      {"backup", get_backup_menu, {msg_key_enter}},
      {"fan popup", get_fan_popup_menu, {}},
      {"password popup", get_passwd_popup_menu, {}},
      {"virtual keyboard", get_virt_kbd_menu, {}},
      {"PTZ popup", get_ptz_popup_menu, {msg_key_enter}},
      {"PTZ function", get_ptz_function_menu, {msg_key_enter}},
      {"PTZ preset", get_ptz_preset_menu, {msg_key_enter}},
      {"PTZ position", get_ptz_position_menu, {msg_key_enter}},
  };
  return kScreens;
}

std::vector<uint8_t> cleared_screen(screen_harness& h) {
  osg_clear_screen();
  return h.pixels();
}

// Requests cut at the screen's edge by the drawing layer, and by the
// display's engine (none reach it).
uint64_t clipped(const screen_harness& h) { return osg_clipped_requests() + h.display()->state().outside_requests; }

// "" when nothing was drawn outside the usable area since `before` (the
// cleared screen) and `clipped_before`; else what was.
std::string outside(screen_harness& h, const std::vector<uint8_t>& before, uint64_t clipped_before) {
  const int width = h.options().width, height = h.height();
  const int x0 = h.left(), x1 = h.left() + h.usable_width(), y0 = h.top(), y1 = h.height() - h.top();
  // The bands around the usable area: above, below, left, right.
  const int bands[4][4] = {{0, 0, width, y0}, {0, y1, width, height}, {0, y0, x0, y1}, {x1, y0, width, y1}};
  int count = 0, bx0 = width, by0 = height, bx1 = -1, by1 = -1;
  if (x0 > 0 || y0 > 0 || x1 < width || y1 < height) {
    const std::vector<uint8_t> now = h.pixels();
    for (const auto& b : bands)
      for (int y = b[1]; y < b[3]; ++y)
        for (int x = b[0]; x < b[2]; ++x) {
          const size_t i = (static_cast<size_t>(y) * width + x) * 3;
          if (now[i] == before[i] && now[i + 1] == before[i + 1] && now[i + 2] == before[i + 2]) continue;
          ++count;
          bx0 = std::min(bx0, x), by0 = std::min(by0, y), bx1 = std::max(bx1, x), by1 = std::max(by1, y);
        }
  }
  std::string out;
  if (count > 0) {
    char b[120];
    std::snprintf(b, sizeof b, "%d pixels drawn outside, within (%d,%d)-(%d,%d)", count, bx0, by0, bx1, by1);
    out = b;
  }
  const uint64_t n = clipped(h) - clipped_before;
  if (n > 0) out += (out.empty() ? "" : "; ") + std::to_string(n) + " operations clipped at the screen's edge";
  return out;
}

int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a == b) return 0;
  int n = 0;
  for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
    n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] ? 1 : 0;
  return n;
}

class screen_bounds : public ::testing::TestWithParam<screen_harness_options> {
 protected:
  screen_bounds() : h(GetParam()) {
    getconf_system_ptr()->video_std = GetParam().standard;
    search_menu_reset();
    search_menu_set_sources(&kRecordedSources);
    search_event_set_source(twenty_periods);
  }
  ~screen_bounds() override {
    search_event_set_source(nullptr);
    search_menu_reset();
    search_menu_set_sources(nullptr);
  }
  screen_harness h;
};

TEST_P(screen_bounds, EveryScreenStaysInsideTheUsableAreaAndItsEditorsLeaveNothing) {
  for (const screen_case& c : screens()) {
    SCOPED_TRACE(c.name);
    if (c.parent != nullptr) h.open(c.parent());
    const std::vector<uint8_t> before = cleared_screen(h);
    const uint64_t clipped_before = clipped(h);
    h.open(c.open());
    EXPECT_EQ(outside(h, before, clipped_before), "") << "opened";
    std::vector<uint8_t> unedited;
    for (uint32_t k : c.keys) {
      if (c.editor) unedited = h.pixels();
      h.key(k);
      EXPECT_EQ(outside(h, before, clipped_before), "") << "after key " << k;
    }
    // The back key closes what the keys opened (an editor gives back the
    // save stack's place) before every screen is left.
    if (h.current() == c.open()) h.key(c.back);
    if (c.editor) {
      ASSERT_EQ(h.current(), c.open());
      EXPECT_EQ(differing(unedited, h.pixels()), 0) << "an editor opened and closed without a change";
    }
    if (h.current() != nullptr) menu_exit();
    h.handed();
  }
}

// The popup kinds with their longest texts, over a cleared screen.
TEST_P(screen_bounds, PopupsStayInsideTheUsableArea) {
  const char16_t* const lines[] = {u"Please wait a few seconds", u"Now reading data", u"It can take max two minutes."};
  for (int kind : {POPUP_MESSAGE, POPUP_QUESTION, POPUP_INFO, POPUP_WARNING, POPUP_WARNING2, POPUP_PROGRESS,
                   POPUP_PROGRESS_PLAIN}) {
    SCOPED_TRACE(kind);
    const std::vector<uint8_t> before = cleared_screen(h);
    const uint64_t clipped_before = clipped(h);
    popup_rec* p = popup_init(lines, 3, nullptr, kind, -1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(outside(h, before, clipped_before), "");
    popup_close(p);
  }
}

INSTANTIATE_TEST_SUITE_P(modes, screen_bounds,
                         ::testing::Values(display_mode(720, 480, 0), display_mode(720, 576, 1),
                                           display_mode(640, 480, 0), display_mode(800, 600, 1)),
                         [](const ::testing::TestParamInfo<screen_harness_options>& i) {
                           return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

}  // namespace
