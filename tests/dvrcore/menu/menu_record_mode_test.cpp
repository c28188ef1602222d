// The three Record Mode screens (record quality and auto deletion, record
// rate and video size, event record duration) over the simulated display:
// the rate texts the codec's budget allows, the raise and its warning,
// disabled cameras, the list start rows, the button lines, MENU in every
// list, and what OK, Cancel and MENU leave in the configuration.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hal_codec_at2041_api.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_event_duration.h"
#include "menu_event_duration_testing.h"
#include "menu_record_quality.h"
#include "menu_record_quality_testing.h"
#include "menu_record_rate.h"
#include "menu_record_rate_testing.h"
#include "menu_record_table.h"
#include "mid_osg_text.h"
#include "mid_util_first_hdd.h"
#include "mid_util_variant_testing.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

menu_desc s_parent_record_mode = make_menu().page_bitmap(0);

void keys_of(screen_harness& h, const std::vector<uint32_t>& ids) {
  for (uint32_t id : ids) h.key(id);
}

std::u16string u_record_mode(const char16_t* t) { return t != nullptr ? std::u16string(t) : std::u16string(u"(null)"); }

// Every camera on, rates 2, qualities 2, pre 0 / post 5 (1 min), CIF, auto
// deletion off after 99 days (the defaults the screens are described by).
void default_record_settings() {
  sysconf_record* c = getconf_ptr();
  for (int i = 0; i < CONF_CAMS; ++i) {
    c->m_camera.m_camera_config.cams[i].video = 1;
    c->m_record.m_record_mode.cams[i] = record_mode_cam{1, 2, 2};
    c->m_event.m_event_record.cams[i] = event_record_cam{2, 2, 0, 5};
  }
  c->m_record.m_record_video = record_video_conf{2, 0, 99};
}

class record_mode : public ::testing::Test {
 protected:
  static screen_harness_options with_disk() {
    screen_harness_options o;
    o.first_disk = true;
    return o;
  }
  record_mode() : h(with_disk()) {
    // The saves go to the first disk and the flash copy.
    EXPECT_EQ(first_hdd_init(), 0);
    default_record_settings();
  }
  ~record_mode() override { at2041_set_video_std(0); }

  void open(menu_desc* screen) {
    if (h.current() != nullptr) menu_exit();
    h.open(&s_parent_record_mode);
    h.open(screen);
    ASSERT_EQ(h.current(), screen);
    h.handed();
    before = *getconf_ptr();
  }
  void keys(const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids) h.key(id);
  }
  int updates() {
    int n = 0;
    for (const dvr_message& m : h.handed()) {
      if (m.id != msg_menu_update) continue;
      EXPECT_EQ(m.p1, 3u);
      EXPECT_EQ(m.p2, 0u);
      ++n;
    }
    return n;
  }
  // The live record equals `want` byte for byte.
  void expect_record(const sysconf_record& want) {
    const auto* a = reinterpret_cast<const uint8_t*>(&want);
    const auto* b = reinterpret_cast<const uint8_t*>(getconf_ptr());
    for (size_t i = 0; i < sizeof want; ++i)
      if (a[i] != b[i]) {
        ADD_FAILURE() << "the record differs first at byte " << i;
        return;
      }
  }
  screen_harness h;
  sysconf_record before{};
};

// ---- rate texts ----

struct rate_case {
  int standard, size, enabled;
  std::vector<std::u16string> texts;
};

TEST_F(record_mode, RateTextsFollowTheBudgetOfSizeCamerasAndStandard) {
  const std::vector<std::u16string> ntsc = {u"30.0 ips", u"15.0 ips", u" 7.5 ips",
                                            u" 3.7 ips", u" 1.8 ips", u" 0.9 ips"};
  const std::vector<std::u16string> pal = {u"25.0 ips", u"12.5 ips", u" 6.2 ips",
                                           u" 3.1 ips", u" 1.5 ips", u" 0.7 ips"};
  auto from = [](const std::vector<std::u16string>& all, int s) {
    std::vector<std::u16string> v(all.begin() + s, all.end());
    v.push_back(u" Off");
    return v;
  };
  const rate_case cases[] = {
      {0, 1, 2, from(ntsc, 0)}, {0, 1, 3, from(ntsc, 1)},  {0, 1, 4, from(ntsc, 1)}, {0, 1, 8, from(ntsc, 2)},
      {0, 1, 9, from(ntsc, 3)}, {0, 1, 16, from(ntsc, 3)}, {0, 2, 4, from(ntsc, 0)}, {0, 2, 5, from(ntsc, 1)},
      {0, 2, 8, from(ntsc, 1)}, {0, 2, 16, from(ntsc, 2)}, {1, 1, 1, from(pal, 0)},  {1, 1, 4, from(pal, 1)},
      {1, 1, 6, from(pal, 2)},  {1, 1, 12, from(pal, 3)},  {1, 2, 3, from(pal, 0)},  {1, 2, 7, from(pal, 1)},
      {1, 2, 16, from(pal, 2)},
  };
  for (const rate_case& c : cases) {
    SCOPED_TRACE("standard " + std::to_string(c.standard) + " size " + std::to_string(c.size) + " cameras " +
                 std::to_string(c.enabled));
    at2041_set_video_std(c.standard);
    for (int i = 0; i < CONF_CAMS; ++i) getconf_camera_ptr()->m_camera_config.cams[i].video = i < c.enabled ? 1 : 0;
    getconf_record_ptr()->m_record_video.rec_size = c.size;
    open(get_record_rate_menu());
    const char16_t* const* texts = nullptr;
    int offset = -1;
    const int count = record_rate_texts(&texts, &offset);
    ASSERT_EQ(count, int(c.texts.size()));
    EXPECT_EQ(offset, 7 - count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(u_record_mode(texts[i]), c.texts[i]) << i;
    EXPECT_EQ(texts[count], nullptr);
    h.key(msg_key_menu);
  }
}

// ---- raise and warning ----

TEST_F(record_mode, HalfD1RaisesRatesWithAWarningAndTheSameSizeAgainDoesNot) {
  for (int i = 0; i < CONF_CAMS; ++i) getconf_record_ptr()->m_record_mode.cams[i].rate = i % 3;  // 0, 1, 2
  getconf_event_ptr()->m_event_record.cams[5].rate = 0;
  open(get_record_rate_menu());
  // CIF with 16 cameras: offset 2; the rates 0 and 1 are raised silently at
  // opening (nothing written yet).
  EXPECT_FALSE(record_rate_warning_open());
  EXPECT_EQ(getconf_record_ptr()->m_record_mode.cams[0].rate, 0);
  // To the Video Size cell: UP from the header.
  h.key(msg_key_up);
  rec_table* t = record_rate_table();
  ASSERT_EQ(t->table.cur_row, REC_TABLE_LINE);
  ASSERT_EQ(t->table.cur_col, 0);
  // Half D1: offset 3, every rate below it raised, the warning shown.
  keys({msg_key_enter, msg_key_up, msg_key_enter});
  EXPECT_TRUE(record_rate_warning_open());
  // Only MENU or ENTER close it; other keys are ignored.
  h.key(msg_key_right);
  EXPECT_TRUE(record_rate_warning_open());
  EXPECT_EQ(t->table.cur_col, 0);
  h.key(msg_key_enter);
  EXPECT_FALSE(record_rate_warning_open());
  const char16_t* const* texts = nullptr;
  int offset = 0;
  EXPECT_EQ(record_rate_texts(&texts, &offset), 4);
  EXPECT_EQ(offset, 3);
  // Half D1 again: nothing to raise, no warning.
  keys({msg_key_enter, msg_key_enter});
  EXPECT_FALSE(record_rate_warning_open());
  // OK (RIGHT from the size cell) writes size 1 and rates of at least 3.
  keys({msg_key_right, msg_key_enter});
  EXPECT_EQ(h.current(), &s_parent_record_mode);
  EXPECT_EQ(updates(), 1);
  sysconf_record want = before;
  want.m_record.m_record_video.rec_size = 1;
  for (int i = 0; i < CONF_CAMS; ++i) {
    want.m_record.m_record_mode.cams[i].rate = 3;
    want.m_event.m_event_record.cams[i].rate = 3;
  }
  expect_record(want);
}

TEST_F(record_mode, CifFromHalfD1RaisesNothingAndShowsNoWarning) {
  getconf_record_ptr()->m_record_video.rec_size = 1;
  for (int i = 0; i < CONF_CAMS; ++i) getconf_record_ptr()->m_record_mode.cams[i].rate = 3;
  for (int i = 0; i < CONF_CAMS; ++i) getconf_event_ptr()->m_event_record.cams[i].rate = 4;
  open(get_record_rate_menu());
  keys({msg_key_up, msg_key_enter, msg_key_down, msg_key_enter});
  EXPECT_FALSE(record_rate_warning_open());
  const char16_t* const* texts = nullptr;
  int offset = 0;
  EXPECT_EQ(record_rate_texts(&texts, &offset), 5);
  keys({msg_key_right, msg_key_enter});
  sysconf_record want = before;
  want.m_record.m_record_video.rec_size = 2;
  expect_record(want);
}

// ---- disabled cameras ----

TEST_F(record_mode, DisabledCamerasAreNeverFocusedNorWritten) {
  camera_config_conf& cams = getconf_camera_ptr()->m_camera_config;
  cams.cams[1].video = 0;   // camera 2 (row 2, left)
  cams.cams[2].video = 0;   // camera 3 (row 3, left)
  cams.cams[12].video = 0;  // camera 13 (row 5, right)
  cams.cams[7].video = 0;   // camera 8 (row 8, left)
  for (int i = 0; i < CONF_CAMS; ++i) getconf_record_ptr()->m_record_mode.cams[i].rate = 0;
  open(get_record_rate_menu());
  rec_table* t = record_rate_table();
  // The disabled camera's cells show " Off" whatever the copy holds.
  EXPECT_EQ(u_record_mode(setup_field_text(t, 0, 1)), u" Off");
  EXPECT_EQ(u_record_mode(setup_field_text(t, 0, 0)), u" 7.5 ips");  // 13 cameras on, CIF: offset 2
  // DOWN from the header in the left half: row 1, then rows 2 and 3 skipped.
  h.key(msg_key_down);
  EXPECT_EQ(t->table.cur_row, 1);
  h.key(msg_key_down);
  EXPECT_EQ(t->table.cur_row, 4);
  // UP skips them too.
  h.key(msg_key_up);
  EXPECT_EQ(t->table.cur_row, 1);
  // Row 4, right half; DOWN over camera 13 (row 5, right) to row 6.
  keys({msg_key_down, msg_key_right, msg_key_right});
  EXPECT_EQ(t->table.cur_row, 4);
  EXPECT_EQ(t->table.cur_col, 4);
  h.key(msg_key_down);
  EXPECT_EQ(t->table.cur_row, 6);
  // Row 8: the left camera is off; DOWN to 8, then LEFT from 4 goes to 5
  // and RIGHT from 5 to 4.
  keys({msg_key_down, msg_key_down});
  EXPECT_EQ(t->table.cur_row, 8);
  h.key(msg_key_left);
  EXPECT_EQ(t->table.cur_col, 5);
  h.key(msg_key_right);
  EXPECT_EQ(t->table.cur_col, 4);
  // DOWN from the last row: the button line; UP back to the last enabled
  // row of the half, at its enabled column.
  h.key(msg_key_down);
  EXPECT_EQ(t->table.cur_row, REC_TABLE_LINE);
  h.key(msg_key_up);
  EXPECT_EQ(t->table.cur_row, 8);
  EXPECT_EQ(t->table.cur_col, 4);
  // Set-all on the left Normal caption: camera 1's rate into the enabled
  // left cameras.
  keys({msg_key_down, msg_key_down});  // the line, then the header
  ASSERT_EQ(t->table.cur_row, 0);
  keys({msg_key_left, msg_key_left, msg_key_left});  // 1 -> 5 -> 4 -> 2
  ASSERT_EQ(t->table.cur_col, 2);
  h.key(msg_key_left);
  ASSERT_EQ(t->table.cur_col, 1);
  // Camera 1's normal rate to 4 first (row 1).
  keys({msg_key_down, msg_key_enter, msg_key_down, msg_key_down, msg_key_enter, msg_key_up, msg_key_enter});
  EXPECT_EQ(t->get(0, 0), 4);
  EXPECT_EQ(t->get(3, 0), 4);
  EXPECT_EQ(t->get(1, 0), 2);  // disabled: raised only, not set
  // OK: from the header UP to the line, RIGHT to OK.
  keys({msg_key_up, msg_key_right, msg_key_enter});
  EXPECT_EQ(updates(), 1);
  const record_conf* rec = getconf_record_ptr();
  EXPECT_EQ(rec->m_record_mode.cams[0].rate, 4);
  EXPECT_EQ(rec->m_record_mode.cams[6].rate, 4);
  EXPECT_EQ(rec->m_record_mode.cams[8].rate, 2);  // raised, enabled: written
  EXPECT_EQ(rec->m_record_mode.cams[1].rate, 0);  // disabled: untouched
  EXPECT_EQ(rec->m_record_mode.cams[2].rate, 0);
  EXPECT_EQ(rec->m_record_mode.cams[7].rate, 0);
  EXPECT_EQ(rec->m_record_mode.cams[12].rate, 0);
}

TEST_F(record_mode, EnterOnADisabledCellOrAnEmptyHalfChangesNothing) {
  for (int i = 8; i < CONF_CAMS; ++i) getconf_camera_ptr()->m_camera_config.cams[i].video = 0;
  open(get_record_rate_menu());
  rec_table* t = record_rate_table();
  keys({msg_key_right, msg_key_right});  // header, column 4
  ASSERT_EQ(t->table.cur_col, 4);
  h.key(msg_key_enter);
  EXPECT_EQ(t->dropdown, nullptr);
  // No camera row of the right half can be reached: DOWN goes to the line.
  h.key(msg_key_down);
  EXPECT_EQ(t->table.cur_row, REC_TABLE_LINE);
}

// ---- list start rows ----

TEST(record_rate, DropdownStartRows) {
  struct c {
    int row, count, start;
  };
  const c cases[] = {{1, 4, 1}, {4, 4, 1}, {1, 7, 0}, {3, 5, 0}, {4, 6, 0}, {5, 7, 2},
                     {8, 7, 2}, {5, 4, 5}, {8, 4, 5}, {6, 5, 4}, {7, 6, 3}, {5, 5, 4}};
  for (const c& k : cases)
    EXPECT_EQ(rate_dropdown_start(k.row, k.count), k.start) << "row " << k.row << " count " << k.count;
}

TEST_F(record_mode, ListsOpenAtTheirStartRows) {
  // Rate list of row 6 with 16 cameras at Half D1 (count 4): row 5.
  getconf_record_ptr()->m_record_video.rec_size = 1;
  open(get_record_rate_menu());
  rec_table* t = record_rate_table();
  for (int i = 0; i < 6; ++i) h.key(msg_key_down);
  h.key(msg_key_enter);
  ASSERT_NE(t->dropdown, nullptr);
  EXPECT_EQ(t->dropdown->y, t->table.y + 31 * 5);
  EXPECT_EQ(t->dropdown->count, 4);
  EXPECT_EQ(dropdown_get_selected(t->dropdown), 0);  // rate 2 raised to 3: the first choice
  keys({msg_key_menu, msg_key_menu});
  // Quality lists: rows 1-4 at + 31, rows 5-8 at + 155.
  open(get_record_quality_menu());
  t = record_quality_table();
  keys({msg_key_down, msg_key_down, msg_key_enter});
  ASSERT_NE(t->dropdown, nullptr);
  EXPECT_EQ(t->dropdown->y, t->table.y + 31);
  keys({msg_key_menu, msg_key_down, msg_key_down, msg_key_down, msg_key_enter});
  ASSERT_NE(t->dropdown, nullptr);
  EXPECT_EQ(t->dropdown->y, t->table.y + 155);
  keys({msg_key_menu, msg_key_menu});
  // Duration: the post list always at + 31 (scrolling ten), the pre list of
  // rows 5-8 at + 124.
  open(get_event_duration_menu());
  t = event_duration_table();
  for (int i = 0; i < 7; ++i) h.key(msg_key_down);
  h.key(msg_key_enter);
  ASSERT_NE(t->dropdown, nullptr);
  EXPECT_EQ(t->dropdown->y, t->table.y + 124);
  EXPECT_EQ(t->dropdown->count, 5);
  keys({msg_key_menu, msg_key_right, msg_key_enter});
  ASSERT_NE(t->dropdown, nullptr);
  EXPECT_EQ(t->dropdown->y, t->table.y + 31);
  EXPECT_EQ(t->dropdown->count, 10);
  EXPECT_NE(t->dropdown->scrolling, 0);
  keys({msg_key_menu, msg_key_menu});
}

// ---- the quality screen's button line ----

TEST_F(record_mode, QualityButtonLineMovesBySwitch) {
  struct c {
    int on, from;
    uint32_t key;
    int to;
  };
  // 0 switch, 1 days, 2 OK, 3 Cancel.
  const c cases[] = {{0, 0, msg_key_right, 2}, {1, 0, msg_key_right, 1}, {0, 0, msg_key_left, 3},
                     {1, 1, msg_key_left, 0},  {1, 1, msg_key_right, 2}, {0, 2, msg_key_left, 0},
                     {1, 2, msg_key_right, 3}, {0, 3, msg_key_left, 2},  {1, 3, msg_key_right, 0}};
  for (const c& k : cases) {
    SCOPED_TRACE("on " + std::to_string(k.on) + " from " + std::to_string(k.from));
    getconf_record_ptr()->m_record_video.auto_del_onoff = k.on;
    open(get_record_quality_menu());
    rec_table* t = record_quality_table();
    h.key(msg_key_up);  // the switch
    ASSERT_EQ(t->table.cur_row, REC_TABLE_LINE);
    ASSERT_EQ(t->table.cur_col, 0);
    t->table.cur_col = k.from;
    h.key(k.key);
    EXPECT_EQ(t->table.cur_col, k.to);
    h.key(msg_key_up);  // back to row 8, column 1
    EXPECT_EQ(t->table.cur_row, 8);
    EXPECT_EQ(t->table.cur_col, 1);
    h.key(msg_key_menu);
  }
}

TEST_F(record_mode, DaysZeroShowsDoubleZeroAndTheSpinBoxStartsAtOne) {
  getconf_record_ptr()->m_record_video.auto_del_onoff = 1;
  getconf_record_ptr()->m_record_video.auto_del_date = 0;
  open(get_record_quality_menu());
  EXPECT_EQ(u_record_mode(record_quality_days_text()), u"00");
  keys({msg_key_up, msg_key_right});
  ASSERT_EQ(record_quality_table()->table.cur_col, 1);
  h.key(msg_key_enter);
  ASSERT_NE(record_quality_spin(), nullptr);
  EXPECT_EQ(trimbox_value(record_quality_spin()), 1);
  // UP twice, LEFT goes back to the last confirmed value (0 -> the box's 1).
  keys({msg_key_up, msg_key_up});
  EXPECT_EQ(trimbox_value(record_quality_spin()), 3);
  h.key(msg_key_left);
  EXPECT_EQ(trimbox_value(record_quality_spin()), 1);
  // MENU keeps the value chosen so far.
  keys({msg_key_up, msg_key_up, msg_key_up, msg_key_menu});
  EXPECT_EQ(record_quality_spin(), nullptr);
  EXPECT_EQ(u_record_mode(record_quality_days_text()), u"04");
  EXPECT_EQ(record_quality_table()->table.cur_col, 1);
  // Switch Off in its list: RIGHT then goes past the days.
  keys({msg_key_left, msg_key_enter});
  ASSERT_TRUE(record_quality_switch_open());
  keys({msg_key_up, msg_key_enter});
  EXPECT_FALSE(record_quality_switch_open());
  h.key(msg_key_right);
  EXPECT_EQ(record_quality_table()->table.cur_col, 2);
  h.key(msg_key_enter);  // OK
  EXPECT_EQ(updates(), 1);
  sysconf_record want = before;
  want.m_record.m_record_video.auto_del_onoff = 0;
  want.m_record.m_record_video.auto_del_date = 4;
  expect_record(want);
}

// ---- MENU in every list keeps the old value ----

TEST_F(record_mode, MenuInEveryListKeepsTheOldValue) {
  // Quality list (row 1, Normal), then the switch list.
  open(get_record_quality_menu());
  keys({msg_key_down, msg_key_enter, msg_key_down, msg_key_menu});
  EXPECT_EQ(record_quality_table()->get(0, 0), 2);
  EXPECT_EQ(h.current(), get_record_quality_menu());
  keys(
      {msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_down});
  ASSERT_EQ(record_quality_table()->table.cur_row, REC_TABLE_LINE);
  keys({msg_key_enter, msg_key_down, msg_key_menu});
  EXPECT_FALSE(record_quality_switch_open());
  keys({msg_key_right, msg_key_enter});  // OK: the switch stays Off
  EXPECT_EQ(updates(), 1);
  EXPECT_EQ(getconf_record_ptr()->m_record_video.auto_del_onoff, 0);
  // Rate list and size list.
  open(get_record_rate_menu());
  keys({msg_key_down, msg_key_right, msg_key_enter, msg_key_down, msg_key_menu});
  EXPECT_EQ(record_rate_table()->get(0, 1), 2);
  keys({msg_key_up, msg_key_up, msg_key_enter, msg_key_up, msg_key_menu});
  EXPECT_FALSE(record_rate_size_list_open());
  EXPECT_FALSE(record_rate_warning_open());
  keys({msg_key_right, msg_key_enter});
  EXPECT_EQ(updates(), 1);
  EXPECT_EQ(getconf_record_ptr()->m_record_video.rec_size, 2);
  // Duration lists.
  open(get_event_duration_menu());
  keys({msg_key_down, msg_key_enter, msg_key_down, msg_key_menu, msg_key_right, msg_key_enter, msg_key_up,
        msg_key_menu});
  EXPECT_EQ(event_duration_table()->get(0, 0), 0);
  EXPECT_EQ(event_duration_table()->get(0, 1), 5);
  EXPECT_EQ(h.current(), get_event_duration_menu());
  h.key(msg_key_menu);  // a second MENU leaves without writing
  EXPECT_EQ(h.current(), &s_parent_record_mode);
  EXPECT_EQ(updates(), 0);
  expect_record(before);
}

// ---- OK, Cancel, MENU ----

TEST_F(record_mode, OkWritesOnlyTheScreensFieldsAndAlwaysAnnounces) {
  // Quality: camera 2's normal quality High; set-all of the right Event
  // caption after camera 9's event quality is Low.
  open(get_record_quality_menu());
  keys({msg_key_down, msg_key_down, msg_key_enter, msg_key_up, msg_key_enter});
  keys({msg_key_up, msg_key_right, msg_key_right, msg_key_right});  // row 1, column 5
  ASSERT_EQ(record_quality_table()->table.cur_col, 5);
  ASSERT_EQ(record_quality_table()->table.cur_row, 1);
  // Low: from Standard DOWN once.
  keys({msg_key_enter, msg_key_down, msg_key_enter, msg_key_up});  // then the header, column 5
  ASSERT_EQ(record_quality_table()->table.cur_row, 0);
  keys({msg_key_enter});                                          // set-all cameras 9-16
  keys({msg_key_up, msg_key_left, msg_key_left, msg_key_enter});  // line: switch -> Cancel -> OK
  EXPECT_EQ(updates(), 1);
  sysconf_record want = before;
  want.m_record.m_record_mode.cams[1].quality = 1;
  for (int i = 8; i < 16; ++i) want.m_event.m_event_record.cams[i].quality = 3;
  expect_record(want);

  // Duration: camera 4 pre 10 s, post 5 s -> 3 min.
  open(get_event_duration_menu());
  keys({msg_key_down, msg_key_down, msg_key_down, msg_key_down});
  keys({msg_key_enter, msg_key_down, msg_key_down, msg_key_enter});  // pre: Off -> 10sec
  keys({msg_key_right, msg_key_enter});
  keys({msg_key_down, msg_key_enter});  // post: 5 -> 6 ( 3min)
  for (int i = 0; i < 5; ++i) h.key(msg_key_down);
  ASSERT_EQ(event_duration_table()->table.cur_row, REC_TABLE_LINE);
  h.key(msg_key_enter);  // OK focused on arrival
  EXPECT_EQ(updates(), 1);
  want = before;
  want.m_event.m_event_record.cams[3].pre = 2;
  want.m_event.m_event_record.cams[3].post = 6;
  expect_record(want);

  // OK with nothing changed still announces (and saves); Cancel and MENU
  // write nothing and announce nothing.
  menu_getter screens[3] = {get_record_quality_menu, get_record_rate_menu, get_event_duration_menu};
  const std::vector<uint32_t> to_ok[3] = {{msg_key_up, msg_key_left, msg_key_left, msg_key_enter},
                                          {msg_key_up, msg_key_right, msg_key_enter},
                                          {msg_key_up, msg_key_enter}};
  const std::vector<uint32_t> to_cancel[3] = {{msg_key_up, msg_key_left, msg_key_enter},
                                              {msg_key_up, msg_key_left, msg_key_enter},
                                              {msg_key_up, msg_key_right, msg_key_enter}};
  const std::string flash = h.sandbox().host("/root/sysconf.dat");
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    open(screens[s]());
    ::unlink(flash.c_str());
    keys(to_ok[s]);
    EXPECT_EQ(h.current(), &s_parent_record_mode);
    EXPECT_EQ(updates(), 1);
    EXPECT_EQ(::access(flash.c_str(), F_OK), 0) << "OK saved nothing";
    expect_record(before);
    for (const auto& leave : {to_cancel[s], std::vector<uint32_t>{msg_key_menu}}) {
      open(screens[s]());
      ::unlink(flash.c_str());
      keys({msg_key_down, msg_key_enter, msg_key_down, msg_key_enter, msg_key_up});  // an edit, then leave
      keys(leave);
      EXPECT_EQ(h.current(), &s_parent_record_mode);
      EXPECT_EQ(updates(), 0);
      EXPECT_NE(::access(flash.c_str(), F_OK), 0) << "leaving saved";
      expect_record(before);
    }
  }
}

// ---- pictures ----

// Where a Record Mode table lies and how it is cut: its x and y, the six
// widths and the caption of the camera-number columns.
struct rec_layout {
  int x, y;
  int widths[REC_TABLE_CELLS];
  const char* cam;
};

// The whole screen as it opens: page, the fills of the table (header 0x22,
// numbers 0x01, values 0x10), every cell's text (camera 3 pale), the
// captions' marks and the label line.
test_json described(menu_getter screen, const rec_layout& l, const char* const captions[2],
                    const char16_t* (*value)(int cam, int field), bool pale_cam3) {
  test_json els = test_json::array().push(test_screen_page(*screen()));
  int x = l.x;
  for (int c = 0; c < REC_TABLE_CELLS; ++c) {
    const int field = c % 3 - 1;
    for (int r = 0; r < REC_TABLE_ROWS; ++r) {
      const int cam = c > 2 ? r + 7 : r - 1;
      const int state = r == 0 ? 0x22 : field < 0 ? 0x01 : 0x10;
      std::string text;
      if (r == 0) {
        text = field < 0 ? l.cam : captions[field];
      } else if (field < 0) {
        char n[8];
        std::snprintf(n, sizeof n, "%3d", cam + 1);
        text = n;
      } else {
        const std::u16string v = value(cam, field);
        text.assign(v.begin(), v.end());
      }
      test_json e = test_json::object()
                        .set("x", x)
                        .set("y", l.y)
                        .set("row", r)
                        .set("margin", 10)
                        .set("width", l.widths[c])
                        .set("state", state)
                        .set("text", text)
                        .set("flags", 2)
                        .set("focused", r == 0 && c == 1);
      if (pale_cam3 && r > 0 && cam == 2) e.set("text_state", 0);
      els.push(test_json::object().set("cell", e));
      if (r == 0 && field >= 0) {
        int tw = 0;
        const std::u16string cap(captions[field], captions[field] + std::strlen(captions[field]));
        wtext_size(cap.c_str(), 1, &tw, nullptr);
        els.push(test_json::object()
                     .set("bitmap", "all_down.bmp")
                     .set("at", test_json::array().push(x + 10 + tw + 5).push(l.y + 12)));
      }
    }
    x += l.widths[c];
  }
  return els;
}

// The layout the screen made for itself.
test_json described(screen_harness&, menu_getter screen, rec_table* t, const char* const captions[2],
                    const char16_t* (*value)(int cam, int field), bool pale_cam3) {
  rec_layout l{t->table.x, t->table.y, {}, "Cam"};
  for (int c = 0; c < REC_TABLE_CELLS; ++c) l.widths[c] = t->widths[c];
  return described(screen, l, captions, value, pale_cam3);
}

// The layout of the design: the setup table's place, five widths and the
// rest of the table's width.
rec_layout designed(const screen_harness& h, const int (&five)[5], const char* cam) {
  const bool narrow = h.usable_width() < 720;
  rec_layout l{h.left() + (narrow ? 32 : 72), h.top() + 90, {}, cam};
  int rest = h.usable_width() - (narrow ? 64 : 144);
  for (int c = 0; c < 5; ++c) rest -= l.widths[c] = five[c];
  l.widths[5] = rest;
  return l;
}

test_json line_cell(int x, int y, int width, const char* text, int state) {
  return test_json::object().set("cell", test_json::object()
                                             .set("x", x)
                                             .set("y", y)
                                             .set("row", 0)
                                             .set("margin", 10)
                                             .set("width", width)
                                             .set("state", state)
                                             .set("text", text)
                                             .set("flags", 3)
                                             .set("focused", false));
}
test_json label(int x, int y, const char* text) {
  return test_json::object()
      .set("text", text)
      .set("at", test_json::array().push(x).push(y - 30))
      .set("font", 1)
      .set("colour", "bfc9ea");
}

const char16_t* quality_value(int, int) { return u"Standard"; }
const char16_t* rate_value(int cam, int) { return cam == 2 ? u" Off" : u" 7.5 ips"; }
const char16_t* duration_value(int, int field) { return field == 0 ? u"Off" : u" 1min"; }

TEST(record_mode_pictures, ScreensMatchTheScreenChecker) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3 for the screen checker";
  for (const screen_harness_options& o : {screen_harness_options{720, 480}, screen_harness_options{800, 600}}) {
    SCOPED_TRACE(std::to_string(o.width));
    screen_harness h(o);
    default_record_settings();
    getconf_camera_ptr()->m_camera_config.cams[2].video = 0;
    const int line_y = h.height() - 73;
    {
      const char* const caps[2] = {"Normal", "Event"};
      h.open(get_record_quality_menu());
      rec_table* t = record_quality_table();
      test_json els = described(h, get_record_quality_menu, t, caps, quality_value, false);
      els.push(label(t->table.x, line_y, "Auto Deletion :"))
          .push(line_cell(t->table.x, line_y, 50, "Off", 0x10))
          .push(line_cell(t->table.x + 50, line_y, 40, "99", 0))
          .push(line_cell(t->table.x + 90, line_y, 60, "Day", 0));
      h.expect(h.shot("quality"), test_json::object().set("elements", els));
      // An open quality list at row 5's start (table y + 155).
      for (int i = 0; i < 5; ++i) h.key(msg_key_down);
      h.key(msg_key_enter);
      ASSERT_NE(t->dropdown, nullptr);
      h.expect(
          h.shot("quality_list"),
          test_json::object()
              .set("base", "unknown")
              .set("elements",
                   test_json::array().push(test_json::object().set(
                       "dropdown",
                       test_json::object()
                           .set("x", t->table.x + t->widths[0])
                           .set("y", t->table.y + 155)
                           .set("width", t->widths[1])
                           .set("texts", test_json::array().push("Very High").push("High").push("Standard").push("Low"))
                           .set("selected", 2)))));
      menu_exit();
    }
    {
      const char* const caps[2] = {"Normal", "Event"};
      h.open(get_record_rate_menu());
      rec_table* t = record_rate_table();
      test_json els = described(h, get_record_rate_menu, t, caps, rate_value, true);
      els.push(label(t->table.x, line_y, "Video Size:")).push(line_cell(t->table.x, line_y, 100, "CIF(C)", 0x10));
      h.expect(h.shot("rate"), test_json::object().set("elements", els));
      // Half D1 with 15 cameras on: the warning box.
      keys_of(h, {msg_key_up, msg_key_enter, msg_key_up, msg_key_enter});
      ASSERT_TRUE(record_rate_warning_open());
      h.expect(
          h.shot("rate_warning"),
          test_json::object()
              .set("base", "unknown")
              .set("elements", test_json::array().push(test_json::object().set(
                                   "popup", test_json::object().set("kind", 3).set(
                                                "lines", test_json::array().push(
                                                             "The ips is changed into maximum ips of Half D1."))))));
      menu_exit();
    }
    {
      const char* const caps[2] = {"PreEve.", "PostEve."};
      h.open(get_event_duration_menu());
      rec_table* t = event_duration_table();
      test_json els = described(h, get_event_duration_menu, t, caps, duration_value, false);
      h.expect(h.shot("duration"), test_json::object().set("elements", els));
      menu_exit();
    }
    EXPECT_TRUE(h.check());
  }
}

// The three screens in both builds and every screen mode, laid out as
// designed: the earlier build cuts Record Quality's table as Record Rate's
// and captions the camera numbers "CAM".
TEST(record_mode_pictures, BothBuildsMatchTheScreenChecker) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3 for the screen checker";
  struct build_case {
    dvr_build_kind build;
    int quality[5];
    const char* cam;
  };
  const build_case builds[] = {{dvr_build_kind::current, {52, 117, 117, 52, 117}, "Cam"},
                               {dvr_build_kind::earlier, {60, 114, 114, 60, 114}, "CAM"}};
  const int five[5] = {60, 114, 114, 60, 114};
  for (const build_case& b : builds) {
    const dvr_build_scope build(b.build);
    for (const screen_harness_options& o :
         {screen_harness_options{640, 480}, screen_harness_options{720, 480}, screen_harness_options{800, 600}}) {
      const std::string name = std::string(b.cam) + "_" + std::to_string(o.width);
      SCOPED_TRACE(name);
      screen_harness h(o);
      default_record_settings();
      getconf_camera_ptr()->m_camera_config.cams[2].video = 0;
      const int line_y = h.height() - 73;
      const char* const values[2] = {"Normal", "Event"};
      const char* const spans[2] = {"PreEve.", "PostEve."};

      h.open(get_record_quality_menu());
      rec_layout l = designed(h, b.quality, b.cam);
      test_json els = described(get_record_quality_menu, l, values, quality_value, false);
      els.push(label(l.x, line_y, "Auto Deletion :"))
          .push(line_cell(l.x, line_y, 50, "Off", 0x10))
          .push(line_cell(l.x + 50, line_y, 40, "99", 0))
          .push(line_cell(l.x + 90, line_y, 60, "Day", 0));
      h.expect(h.shot("quality_" + name), test_json::object().set("elements", els));
      menu_exit();

      h.open(get_record_rate_menu());
      l = designed(h, five, b.cam);
      els = described(get_record_rate_menu, l, values, rate_value, true);
      els.push(label(l.x, line_y, "Video Size:")).push(line_cell(l.x, line_y, 100, "CIF(C)", 0x10));
      h.expect(h.shot("rate_" + name), test_json::object().set("elements", els));
      menu_exit();

      h.open(get_event_duration_menu());
      h.expect(h.shot("duration_" + name),
               test_json::object().set("elements", described(get_event_duration_menu, designed(h, five, b.cam), spans,
                                                             duration_value, false)));
      menu_exit();
      EXPECT_TRUE(h.check());
    }
  }
}

}  // namespace
