// The Motion Detection Setup and Video Loss Detection Setup screens in the
// screen harness: the first focus, Off rows passed over, each column's
// fill-down from the header, the page button, OK with and without a change,
// the alarm-out chooser and its mask texts, one-channel mode, and the motion
// area editor opened from the Area cell (its motion view frames, the saved
// grid sent at once and kept after Cancel, the sixteen grids after an Area
// fill-down).
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "main_sysstat.h"
#include "menu_alarm.h"
#include "menu_control.h"
#include "menu_detect.h"
#include "menu_detect_testing.h"
#include "menu_motion_area.h"
#include "menu_motion_area_testing.h"
#include "menu_page.h"
#include "mid_osg_draw.h"
#include "mid_util_first_hdd.h"
#include "plat_fs.h"
#include "sim_micom.h"
#include "test_json.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"
#include "test_wait.h"

namespace {

// An empty page opened beneath each detection screen. Leaving with MENU, OK or Cancel lands here.
menu_desc s_parent = make_menu().page_bitmap(0);
menu_desc* parent() { return &s_parent; }

// The area bytes expected after Select All, repeating every four bytes across the whole grid.
const uint8_t kFull[4] = {0xF8, 0xFF, 0xFE, 0x3F};
// The settings file in the sandbox. Its existence is taken as proof that the settings were
// written.
const char* const kFlashCopy = "/root/sysconf.dat";

// Turns char16_t text into std::u16string so gtest can compare and print it.
std::u16string u(const char16_t* t) { return t; }

TEST(alarm_out_text, MaskTexts) {
  const struct {
    int32_t mask;
    const char16_t* text;
  } cases[] = {{0, u"None"},    {31, u" All"},      {0x05, u"1,3"}, {0x12, u"2,Beep"},
               {0x10, u"Beep"}, {0x0F, u"1,2,3,4"}, {0x01, u"1"},   {0x18, u"4,Beep"}};
  for (const auto& c : cases) {
    char16_t buf[16];
    EXPECT_EQ(u(alarm_out_mask_text(c.mask, buf)), u(c.text)) << "mask " << c.mask;
  }
}

class detect_screen_test : public ::testing::Test {
 protected:
  static screen_harness_options with_disk() {
    screen_harness_options o;
    o.first_disk = true;
    return o;
  }
  // Disk setup runs only when the options ask for it. A failure is recorded but the test goes on.
  explicit detect_screen_test(const screen_harness_options& o = with_disk()) : h(o) {
    if (o.first_disk && first_hdd_init() != 0) ADD_FAILURE() << "no first disk";
  }
  // Opens the parent only when it is not current, then the screen. Draining handed messages and
  // frames, and deleting the settings file, make later checks see only this screen's effects.
  void open(menu_getter g) {
    if (h.current() != parent()) h.open(parent());
    h.open(g());
    ASSERT_EQ(h.current(), g());
    h.handed();
    h.frames();
    ::unlink(h.sandbox().host(kFlashCopy).c_str());
  }
  table_rec* table(menu_getter g) { return g()->tables[0]; }
  void keys(const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids) h.key(id);
  }
  // UP until the button row, then to `button` (0 page, 1 OK, 2 Cancel) and ENTER.
  void press(menu_getter g, int button) {
    table_rec* t = table(g);
    // UP from the first camera row wraps to the button row, whose index equals row_count. The loop
    // bound of 20 keeps a broken move from hanging the test.
    for (int i = 0; i < 20 && t->cur_row != t->row_count; ++i) h.key(msg_key_up);
    ASSERT_EQ(t->cur_row, t->row_count);
    for (int i = 0; i < 3 && t->cur_col != button; ++i) h.key(msg_key_right);
    ASSERT_EQ(t->cur_col, button);
    h.key(msg_key_enter);
  }
  std::vector<dvr_message> updates() {
    std::vector<dvr_message> out;
    for (const dvr_message& m : h.handed())
      if (m.id == msg_menu_update) out.push_back(m);
    return out;
  }
  bool flash_copy_written() {
    struct stat st;
    return ::stat(h.sandbox().host(kFlashCopy).c_str(), &st) == 0;
  }
  // Keeps the logged micom writes whose first byte is 0x12, skipping reset entries and empty
  // writes.
  std::vector<std::vector<uint8_t>> area_frames() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& e : h.micom()->log())
      if (!e.reset && !e.bytes.empty() && e.bytes[0] == 0x12) out.push_back(e.bytes);
    return out;
  }
  screen_harness h;
};

TEST_F(detect_screen_test, MotionOpensOnCameraOnesStateAndMenuClosesTheDropdownFirst) {
  open(get_motion_menu);
  table_rec* t = table(get_motion_menu);
  // The focus opens on camera 1's state cell. The nine rows are the header plus eight cameras.
  EXPECT_EQ(t->cur_row, 1);
  EXPECT_EQ(t->cur_col, 1);
  EXPECT_EQ(t->row_count, 9);
  EXPECT_EQ(u(get_motion_menu()->title), u(u"Motion Detection Setup"));
  EXPECT_EQ(u(get_motion_menu()->buttons[0].text), u(u"9-16"));
  // osg_save_depth() grows while a list or chooser is open. Comparing against this value shows
  // whether MENU closed it.
  const int depth = osg_save_depth();
  h.key(msg_key_enter);
  EXPECT_GT(osg_save_depth(), depth) << "the Off/On dropdown is open";
  h.key(msg_key_menu);
  EXPECT_EQ(osg_save_depth(), depth);
  EXPECT_EQ(h.current(), get_motion_menu());
  // The first MENU only closed the list, and this second one leaves the screen. Without an edit
  // nothing is announced or written.
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), parent());
  EXPECT_TRUE(updates().empty());
  EXPECT_FALSE(flash_copy_written());
}

TEST_F(detect_screen_test, AnOpenListTakesEveryKeyAndLeavingFromOutsideClosesListOrChooser) {
  getconf_event_ptr()->m_event_motion.cams[0].state = 0;
  open(get_motion_menu);
  table_rec* t = table(get_motion_menu);
  const int depth = osg_save_depth();
  // LEFT and RIGHT do nothing while the State list is open: DOWN's "On"
  // is what ENTER takes.
  keys({msg_key_enter, msg_key_down, msg_key_left, msg_key_right, msg_key_left});
  EXPECT_EQ(osg_save_depth(), depth + 1);
  EXPECT_EQ(t->cur_col, 1);
  h.key(msg_key_enter);
  EXPECT_EQ(osg_save_depth(), depth);
  // OK saves the On chosen in the list.
  press(get_motion_menu, 1);
  EXPECT_EQ(getconf_event_ptr()->m_event_motion.cams[0].state, 1);
  // The screen left from outside with the list, then the chooser, open:
  // each gives its place on the save stack back.
  for (const std::vector<uint32_t>& k :
       {std::vector<uint32_t>{msg_key_enter},
        std::vector<uint32_t>{msg_key_right, msg_key_right, msg_key_right, msg_key_enter}}) {
    open(get_motion_menu);
    keys(k);
    EXPECT_GT(osg_save_depth(), depth);
    menu_exit();
    EXPECT_EQ(osg_save_depth(), depth);
  }
}

struct skip_case {
  bool motion;
  // Column 1 is the state cell and columns 2 and up are values; video loss has three columns,
  // motion five.
  int col;       // focus column the move starts in
  uint32_t key;  // from row 1
  int row_after;
  int col_after;
};

TEST_F(detect_screen_test, OffRowsArePassedOverInTheValueColumns) {
  // Camera 2 Off, the others On.
  const skip_case cases[] = {
      {true, 1, msg_key_down, 2, 1},  // the state column reaches an Off row
      {true, 2, msg_key_down, 3, 2},  {true, 3, msg_key_down, 3, 3},  {true, 4, msg_key_down, 3, 4},
      {true, 5, msg_key_down, 3, 5},  {false, 1, msg_key_down, 2, 1}, {false, 2, msg_key_down, 3, 2},
      {false, 3, msg_key_down, 3, 3},
  };
  // With camera 2 Off, the state column stops on row 2, while every value column jumps from row 1
  // to row 3.
  for (const skip_case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.motion ? "motion" : "video loss") << " column " << c.col);
    event_conf* ev = getconf_event_ptr();
    for (int i = 0; i < CONF_CAMS; ++i) {
      ev->m_event_motion.cams[i].state = i != 1;
      ev->m_event_videoloss.cams[i].state = i != 1;
    }
    const menu_getter g = c.motion ? get_motion_menu : get_videoloss_menu;
    open(g);
    table_rec* t = table(g);
    for (int i = 1; i < c.col; ++i) h.key(msg_key_right);
    ASSERT_EQ(t->cur_col, c.col);
    h.key(c.key);
    EXPECT_EQ(t->cur_row, c.row_after);
    EXPECT_EQ(t->cur_col, c.col_after);
    // An Off row keeps only its state cell, so the column stays 1.
    if (t->cur_row == 2) {  // on the Off row LEFT and RIGHT do nothing
      h.key(msg_key_right);
      h.key(msg_key_left);
      EXPECT_EQ(t->cur_col, 1);
    } else {  // and UP passes it again
      h.key(msg_key_up);
      EXPECT_EQ(t->cur_row, 1);
    }
    h.key(msg_key_menu);
    EXPECT_EQ(h.current(), parent());
  }
}

TEST_F(detect_screen_test, ChoosingOnRevivesTheRow) {
  getconf_event_ptr()->m_event_videoloss.cams[0].state = 0;
  open(get_videoloss_menu);
  table_rec* t = table(get_videoloss_menu);
  // RIGHT on an Off row is refused, and after On is chosen it reaches column 2.
  h.key(msg_key_right);
  EXPECT_EQ(t->cur_col, 1) << "an Off row keeps its state cell only";
  keys({msg_key_enter, msg_key_down, msg_key_enter});  // On
  h.key(msg_key_right);
  EXPECT_EQ(t->cur_col, 2);
  press(get_videoloss_menu, 1);
  EXPECT_EQ(getconf_event_ptr()->m_event_videoloss.cams[0].state, 1);
  // One update names the event menu and the video loss part, and the settings file is written.
  const std::vector<dvr_message> m = updates();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].p1, uintptr_t(CONF_MENU_EVENT));
  EXPECT_EQ(m[0].p2, uintptr_t(CONF_EVENT_VIDEO_LOSS));
  EXPECT_TRUE(flash_copy_written());
}

struct fill_case {
  bool motion;
  int col;
};

// Reads one column's value for one camera. Area is reduced to area[0] | area[79] << 8, which is
// enough because each test fills the whole area with memset. Motion's default case is column 5,
// beep_out; video loss maps 1 to state, 2 to alarm_out and anything else to beep_out.
int32_t value_of(const event_conf* ev, bool motion, int cam, int col) {
  if (motion) {
    const motion_cam& m = ev->m_event_motion.cams[cam];
    switch (col) {
      case 1:
        return m.state;
      case 2:
        return m.area[0] | m.area[79] << 8;
      case 3:
        return m.sens;
      case 4:
        return m.alarm_out;
      default:
        return m.beep_out;
    }
  }
  const videoloss_cam& v = ev->m_event_videoloss.cams[cam];
  return col == 1 ? v.state : col == 2 ? v.alarm_out : v.beep_out;
}

TEST_F(detect_screen_test, HeaderFillsEachColumnDownTheShownPage) {
  const fill_case cases[] = {{true, 1}, {true, 2}, {true, 3}, {true, 4}, {true, 5}, {false, 1}, {false, 2}, {false, 3}};
  for (const fill_case& c : cases) {
    for (int page = 0; page < 2; ++page) {
      SCOPED_TRACE(testing::Message() << (c.motion ? "motion" : "video loss") << " column " << c.col << " page "
                                      << page);
      event_conf* ev = getconf_event_ptr();
      for (int i = 0; i < CONF_CAMS; ++i) {
        motion_cam& m = ev->m_event_motion.cams[i];
        // The modulo values vary per camera, and the page's first camera is then set apart below,
        // so a fill-down is visible on every other row.
        m.state = 1, m.sens = i % 3, m.alarm_out = i % 5, m.beep_out = i % 7;
        std::memset(m.area, i, sizeof m.area);
        ev->m_event_videoloss.cams[i] = {1, i % 5, i % 7};
      }
      const int first = page * 8;
      // The page's first camera's value differs from every other camera's.
      if (c.motion) {
        motion_cam& m = ev->m_event_motion.cams[first];
        m.sens = 2, m.alarm_out = 0x1F, m.beep_out = 6;
        std::memset(m.area, 0x5A, sizeof m.area);
      } else {
        ev->m_event_videoloss.cams[first].alarm_out = 0x1F;
        ev->m_event_videoloss.cams[first].beep_out = 6;
      }
      if (c.col == 1) {  // the state: Off on the first camera
        if (c.motion)
          ev->m_event_motion.cams[first].state = 0;
        else
          ev->m_event_videoloss.cams[first].state = 0;
      }
      // A copy taken before any key, so cameras off the shown page can be checked as unchanged.
      sysconf_record before;
      sysconf_snapshot(&before);
      const menu_getter g = c.motion ? get_motion_menu : get_videoloss_menu;
      open(g);
      table_rec* t = table(g);
      // On page 1, button 0 turns the table to cameras 9-16 and its text becomes "1-8". DOWN from
      // the button row then lands on the header, row 0. On page 0 a single UP from row 1 reaches
      // it.
      if (page == 1) {
        press(g, 0);
        EXPECT_EQ(detect_page(c.motion), 1);
        EXPECT_EQ(u(g()->buttons[0].text), u(u"1-8"));
        h.key(msg_key_down);  // the header
      } else {
        h.key(msg_key_up);
      }
      ASSERT_EQ(t->cur_row, 0);
      for (int i = 1; i < c.col; ++i) h.key(msg_key_right);
      ASSERT_EQ(t->cur_col, c.col);
      // ENTER on a header cell copies the page's first camera's value into that column for every
      // camera on the page.
      h.key(msg_key_enter);
      if (c.motion) {
        EXPECT_EQ(motion_area_changed(), c.col == 2);
      }
      // Frames and the micom log are cleared so only what OK sends is counted below.
      h.frames();
      h.micom()->clear_log();
      press(g, 1);
      EXPECT_EQ(h.current(), parent());
      const std::vector<dvr_message> m = updates();
      ASSERT_EQ(m.size(), 1u);
      EXPECT_EQ(m[0].p2, uintptr_t(c.motion ? CONF_EVENT_MOTION : CONF_EVENT_VIDEO_LOSS));
      for (int cam = 0; cam < CONF_CAMS; ++cam) {
        // A camera is on the shown page when cam / 8 equals the page; for example camera index 12
        // is on page 1. Those cameras must hold the first camera's value, and the others the
        // snapshot's.
        const bool on_page = cam / 8 == page;
        const int32_t want = on_page ? value_of(getconf_event_ptr(), c.motion, first, c.col)
                                     : value_of(&before.m_event, c.motion, cam, c.col);
        EXPECT_EQ(value_of(getconf_event_ptr(), c.motion, cam, c.col), want) << "camera " << cam + 1;
      }
      if (c.motion && c.col == 2) {
        // The sixteen grids go out from a thread, one per channel.
        ASSERT_TRUE(test_eventually([&] { return area_frames().size() >= 16; }));
        const std::vector<std::vector<uint8_t>> f = area_frames();
        ASSERT_EQ(f.size(), 16u);
        // Byte 1 of each send runs 0-15 in order, one send per channel.
        for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(f[size_t(ch)][1], ch);
        const std::vector<sim_micom::log_entry> log = h.micom()->log();
        std::vector<int64_t> at;
        for (const auto& e : log)
          if (!e.reset && !e.bytes.empty() && e.bytes[0] == 0x12)
            at.push_back(int64_t(e.wall.tv_sec) * 1000000 + e.wall.tv_usec);
        // Successive sends must be at least 195000 microseconds apart.
        for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 195000) << "frame " << i;
      } else {
        EXPECT_TRUE(area_frames().empty());
      }
    }
  }
}

TEST_F(detect_screen_test, OkWithoutAChangeAnnouncesNothing) {
  const int32_t state = getconf_event_ptr()->m_event_motion.cams[0].state;
  for (const menu_getter g : {get_motion_menu, get_videoloss_menu}) {
    open(g);
    press(g, 1);
    EXPECT_EQ(h.current(), parent());
    EXPECT_TRUE(updates().empty());
    EXPECT_FALSE(flash_copy_written());
    // Cancel after a change writes nothing either.
    open(g);
    // ENTER, DOWN, ENTER changes camera 1's state in the working copy before Cancel discards it.
    keys({msg_key_enter, msg_key_down, msg_key_enter});
    press(g, 2);
    EXPECT_EQ(h.current(), parent());
    EXPECT_TRUE(updates().empty());
    EXPECT_FALSE(flash_copy_written());
  }
  EXPECT_EQ(getconf_event_ptr()->m_event_motion.cams[0].state, state);
}

TEST_F(detect_screen_test, AlarmOutChooserOpensOnTheCellAndMenuClosesIt) {
  getconf_event_ptr()->m_event_motion.cams[0].state = 1;
  // A mask of 0x12 gives a known value to check after the chooser is closed with MENU.
  getconf_event_ptr()->m_event_motion.cams[0].alarm_out = 0x12;
  open(get_motion_menu);
  keys({msg_key_right, msg_key_right, msg_key_right});
  ASSERT_EQ(table(get_motion_menu)->cur_col, 4);
  const int depth = osg_save_depth();
  h.key(msg_key_enter);
  EXPECT_GT(osg_save_depth(), depth) << "the chooser is open";
  h.key(msg_key_menu);
  EXPECT_EQ(osg_save_depth(), depth);
  EXPECT_EQ(h.current(), get_motion_menu()) << "MENU only closed the chooser";
  press(get_motion_menu, 1);
  // MENU closing the chooser leaves the mask at 0x12, so OK finds no change and announces nothing.
  EXPECT_EQ(getconf_event_ptr()->m_event_motion.cams[0].alarm_out, 0x12);
  EXPECT_TRUE(updates().empty());
}

TEST_F(detect_screen_test, AreaEditorSavesAndSendsTheGridAtOnceEvenAfterCancel) {
  event_conf* ev = getconf_event_ptr();
  ev->m_event_motion.cams[2].state = 1;
  std::memset(ev->m_event_motion.cams[2].area, 0, CONF_MOTION_AREA);
  // A single channel of 5 and DISPLAY_16 are set so the test can check the editor switches away
  // from them and back.
  setstat_single_channel(5);
  setstat_mux_mode(DISPLAY_16);
  open(get_motion_menu);
  // Two DOWNs reach camera 3 (row 3) and RIGHT reaches its Area cell, column 2.
  keys({msg_key_down, msg_key_down, msg_key_right});
  ASSERT_EQ(table(get_motion_menu)->cur_row, 3);
  ASSERT_EQ(table(get_motion_menu)->cur_col, 2);
  h.key(msg_key_enter);
  EXPECT_EQ(h.frames(), std::vector<std::string>({"29 03 00 00"}));
  // While the editor is open, the single channel follows the edited camera (index 2) and the
  // display becomes single.
  EXPECT_EQ(getstat_single_channel(), 2);
  EXPECT_EQ(getstat_mux_mode(), int(DISPLAY_SINGLE));
  EXPECT_EQ(h.state_line(), "720x480 key 110,110,110 menu 1 off 0 win2 1");
  // Select All, then Save & Exit.
  keys({msg_key_enter, msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_enter});
  EXPECT_FALSE(md_state().open);
  const std::vector<std::vector<uint8_t>> f = area_frames();
  EXPECT_EQ(h.frames(), std::vector<std::string>({"29 00 00 00", "12 02 fc 7f"}));
  ASSERT_EQ(f.size(), 1u);
  // 82 bytes are two leading bytes plus 20 rows of 4 bytes, matching the loop below.
  ASSERT_EQ(f[0].size(), 82u);
  for (int r = 0; r < 20; ++r) {
    // Each row goes out bit-reversed, least significant byte first.
    const uint8_t want[4] = {0xFC, 0x7F, 0xFF, 0x1F};
    for (int b = 0; b < 4; ++b) EXPECT_EQ(f[0][size_t(2 + 4 * r + b)], want[b]) << "row " << r << " byte " << b;
  }
  for (int i = 0; i < CONF_MOTION_AREA; ++i) EXPECT_EQ(ev->m_event_motion.cams[2].area[i], kFull[i % 4]);
  EXPECT_TRUE(flash_copy_written());
  // Closing the editor restores the single channel and display mode set before it opened.
  EXPECT_EQ(getstat_single_channel(), 5);
  EXPECT_EQ(getstat_mux_mode(), int(DISPLAY_16));
  EXPECT_EQ(h.state_line(), "720x480 key 230,230,230 menu 1 off 0 win2 0");
  EXPECT_EQ(h.current(), get_motion_menu());
  // Cancel on the table cannot undo the grid, because the editor's save already wrote it to the
  // live settings. No update is handed out.
  press(get_motion_menu, 2);  // Cancel
  EXPECT_EQ(h.current(), parent());
  for (int i = 0; i < CONF_MOTION_AREA; ++i) EXPECT_EQ(ev->m_event_motion.cams[2].area[i], kFull[i % 4]);
  EXPECT_TRUE(updates().empty());
}

TEST_F(detect_screen_test, AreaEditorExitKeepsTheGridAndSendsNothing) {
  event_conf* ev = getconf_event_ptr();
  ev->m_event_motion.cams[0].state = 1;
  std::memset(ev->m_event_motion.cams[0].area, 0, CONF_MOTION_AREA);
  open(get_motion_menu);
  // The area editor here runs on camera 1. Select All followed by MENU leaves the editor without
  // saving.
  keys({msg_key_right, msg_key_enter, msg_key_enter, msg_key_menu});  // Area, Select All, MENU in the menu
  EXPECT_EQ(h.frames(), std::vector<std::string>({"29 01 00 00", "29 00 00 00"}));
  EXPECT_EQ(ev->m_event_motion.cams[0].area[0], 0);
  press(get_motion_menu, 1);
  EXPECT_TRUE(updates().empty()) << "the working copy was not changed by the editor's Exit";
  EXPECT_EQ(ev->m_event_motion.cams[0].area[0], 0);
}

class detect_one_channel : public detect_screen_test {
 protected:
  static screen_harness_options one() {
    screen_harness_options o;
    o.only_one_channel = 1;
    return o;
  }
  detect_one_channel() : detect_screen_test(one()) {}
};

TEST_F(detect_one_channel, OnlyCameraOneAndTheButtons) {
  for (const menu_getter g : {get_motion_menu, get_videoloss_menu}) {
    getconf_monitoring_ptr()->only_one_channel = 1;
    open(g);
    table_rec* t = table(g);
    // Two rows: the header and camera 1.
    EXPECT_EQ(t->row_count, 2);
    EXPECT_EQ(t->cur_row, 1);
    // UP from camera 1 skips the header and lands on the button row, column 0. UP from the buttons
    // returns to camera 1.
    h.key(msg_key_up);
    EXPECT_EQ(t->cur_row, 2) << "the header takes no focus";
    EXPECT_EQ(t->cur_col, 0);
    h.key(msg_key_down);
    EXPECT_EQ(t->cur_row, 1);
    EXPECT_EQ(t->cur_col, 1);
    h.key(msg_key_up);
    h.key(msg_key_up);
    EXPECT_EQ(t->cur_row, 1);
    h.key(msg_key_menu);
    EXPECT_EQ(h.current(), parent());
  }
}

// ---- pictures ----

// The grid as the screens' design lays it out, from the test's own numbers:
// the table at (L + 32, T + 90) (L + 72 wide), the columns' widths, the
// last one taking the rest of W - 64 (W - 144 wide), cells with a margin of
// 10, the header's cells 0x22, camera rows On {0x01, 0x10...} and Off
// {0x01, 0x10, 0x00...}, and the cell texts.
struct grid_picture {
  std::vector<int> widths;  // all but the last
  std::vector<std::string> header;
  uint32_t marks;
  std::vector<bool> on;                         // the cameras shown (1-8, or 1)
  std::vector<std::vector<std::string>> texts;  // the cameras shown, every column
  int cur_row = 1, cur_col = 1;
  int option = 0;  // 1: one-channel mode, the header without marks
};

// Builds the table part of a picture from the harness's size and the picture's fields.
test_json grid_tobj(const screen_harness& h, const grid_picture& g) {
  const bool wide = h.usable_width() >= 720;
  std::vector<int> w = g.widths;
  int used = 0;
  for (int x : w) used += x;
  // The last column takes whatever width is left. For the motion widths, which sum to 472, a
  // usable width of 640 leaves 640 - 64 - 472 = 104.
  w.push_back(h.usable_width() - (wide ? 144 : 64) - used);
  const int x0 = h.left() + (wide ? 72 : 32), y0 = h.top() + 90;
  test_json xs = test_json::array(), header = test_json::array(), rows = test_json::array();
  int x = x0;
  for (size_t c = 0; c < w.size(); ++c) {
    xs.push(x);
    x += w[c];
    header.push(g.header[c]);
  }
  // Row 0 is the header, then one row per shown camera, so the loop runs on.size() + 1 times.
  for (int r = 0; r <= int(g.on.size()); ++r) {
    test_json cells = test_json::array();
    for (size_t c = 0; c < w.size(); ++c) {
      // The header is 0x22 and the camera column 0x01. The state column and every column of an On
      // row are 0x10; an Off row's value columns are 0x00.
      const uint32_t state = r == 0 ? 0x22u : c == 0 ? 0x01u : c == 1 || g.on[size_t(r - 1)] ? 0x10u : 0x00u;
      test_json cell = test_json::object().set("margin", 10).set("width", w[c]).set("state", int(state));
      if (r > 0) cell.set("text", g.texts[size_t(r - 1)][c]);
      cells.push(cell);
    }
    rows.push(cells);
  }
  return test_json::object()
      .set("x", x0)
      .set("y", y0)
      .set("column_x", xs)
      .set("header", header)
      .set("marks", int(g.marks))
      .set("option", g.option)
      .set("rows", rows)
      .set("cur_row", g.cur_row)
      .set("cur_col", g.cur_col)
      .set("page", test_json());
}

// The page element is drawn from a copy of the screen's description with tables cleared. The table
// is then supplied on its own by grid_tobj.
test_json grid_fixture(const screen_harness& h, const grid_picture& g, menu_desc* desc) {
  menu_desc d = *desc;
  d.tables = nullptr;
  return test_json::object().set(
      "elements",
      test_json::array().push(test_screen_page(d)).push(test_json::object().set("table_object", grid_tobj(h, g))));
}

// Elements the checker draws over an earlier screenshot given as the base picture.
test_json over_grid(const std::string& base, std::initializer_list<test_json> elements) {
  test_json a = test_json::array();
  for (const test_json& e : elements) a.push(e);
  return test_json::object().set("base", test_json::object().set("picture", base)).set("elements", a);
}

test_json text_list(std::initializer_list<const char*> l) {
  test_json a = test_json::array();
  for (const char* s : l) a.push(s);
  return a;
}

const char* const kDurTexts[7] = {"Off", "3sec", "5sec", "10sec", "20sec", "30sec", "Continuous"};
const char* const kSensTexts[3] = {" Low", " Medium", "Very High"};
const char* const kOutTexts[8] = {"None", "1", "1,2", " All", "Beep", "2,4,Beep", "3", "1,3"};
// Each mask pairs with the text at the same index in kOutTexts; for example 0x1A gives "2,4,Beep".
const int32_t kOutMasks[8] = {0, 0x01, 0x03, 0x1F, 0x10, 0x1A, 0x04, 0x05};

// The motion grid of cameras 1-8 as the test set them (alarm-out masks
// among kOutMasks).
grid_picture motion_picture(const motion_cam* cams) {
  grid_picture g{
      {58, 100, 90, 115, 109}, {"Cam", "M.D State", "Area", "Sensitivity", "Alarm-Out", "Duration"}, 0x3E, {}, {}};
  for (int i = 0; i < 8; ++i) {
    const motion_cam& m = cams[i];
    int out = 0;
    while (out < 7 && kOutMasks[out] != m.alarm_out) ++out;
    char cam[8];
    // "%3d" pads the camera number to three characters, as the grid shows it.
    std::snprintf(cam, sizeof cam, "%3d", i + 1);
    g.on.push_back(m.state != 0);
    g.texts.push_back({cam, m.state ? "On" : "Off", "Set", kSensTexts[m.sens], kOutTexts[out], kDurTexts[m.beep_out]});
  }
  return g;
}

TEST(detect_screen_picture, GridsMatchTheirDesign) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no screen checker here";
  const screen_harness_options modes[] = {{640, 480}, {720, 480}, {800, 600, 1}};
  for (const screen_harness_options& o : modes) {
    SCOPED_TRACE(testing::Message() << o.width << "x" << o.height);
    screen_harness h(o);
    event_conf* ev = getconf_event_ptr();
    grid_picture vloss{{62, 180, 170}, {" Cam", "Video Loss State", "Alarm-Out", "Duration"}, 0x0E, {}, {}};
    for (int i = 0; i < 8; ++i) {
      motion_cam& m = ev->m_event_motion.cams[i];
      // Motion cameras with i % 3 == 2 are Off. Video loss cameras with i % 4 == 3 are Off and
      // take masks in reverse order, and vloss records the same choices.
      m.state = i % 3 != 2, m.sens = i % 3, m.alarm_out = kOutMasks[i], m.beep_out = i % 7;
      ev->m_event_videoloss.cams[i] = {i % 4 != 3, kOutMasks[7 - i], (i + 3) % 7};
      char cam[8];
      std::snprintf(cam, sizeof cam, "%3d", i + 1);
      vloss.on.push_back(i % 4 != 3);
      vloss.texts.push_back({cam, i % 4 != 3 ? "On" : "Off", kOutTexts[7 - i], kDurTexts[(i + 3) % 7]});
    }
    const grid_picture motion = motion_picture(ev->m_event_motion.cams);
    h.open(get_motion_menu());
    h.expect(h.shot("motion_" + std::to_string(o.width)), grid_fixture(h, motion, get_motion_menu()));
    h.open(get_videoloss_menu());
    h.expect(h.shot("vloss_" + std::to_string(o.width)), grid_fixture(h, vloss, get_videoloss_menu()));
    EXPECT_TRUE(h.check());
  }
}

// Edits drawn as the grid's design says, in the two widths of table: a
// duration list opened and taken, a camera switched Off (its values pale
// at once), and the header's fill-downs of a value column and of the
// state column (every camera On again, the rows' values in their own
// colour).  Cameras 3 and 4 are Off.
TEST(detect_screen_picture, MotionEditsMatchTheirDesign) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no screen checker here";
  for (const screen_harness_options& o : {screen_harness_options{640, 480}, screen_harness_options{720, 480}}) {
    const std::string mode = std::to_string(o.width);
    SCOPED_TRACE(mode);
    screen_harness h(o);
    // model mirrors the live settings, and each edit below is applied to it by hand so later
    // pictures match the screen.
    motion_cam model[8] = {};
    for (int i = 0; i < 8; ++i) {
      model[i].state = i != 2 && i != 3;
      model[i].sens = i % 3;
      model[i].alarm_out = kOutMasks[i];
      model[i].beep_out = i % 7;
      getconf_event_ptr()->m_event_motion.cams[i] = model[i];
    }
    h.open(parent());
    h.open(get_motion_menu());
    const auto picture = [&](int row, int col) {
      grid_picture g = motion_picture(model);
      g.cur_row = row, g.cur_col = col;
      return grid_tobj(h, g);
    };
    const auto list = [&](int row, int col, std::initializer_list<const char*> options, int value,
                          std::initializer_list<const char*> keys, const char* close) {
      test_json d = picture(row, col);
      d.set("row", row).set("column", col).set("options", text_list(options)).set("value", value);
      d.set("keys", text_list(keys)).set("close", close != nullptr ? test_json(close) : test_json());
      return test_json::object().set("table_dropdown", d);
    };
    const std::initializer_list<const char*> kDur = {"Off", "3sec", "5sec", "10sec", "20sec", "30sec", "Continuous"};

    // Camera 7's Duration (cameras 3 and 4 passed over): its list, DOWN
    // from "Continuous" to "Off", then ENTER.
    for (uint32_t k : {msg_key_right, msg_key_right, msg_key_right, msg_key_right, msg_key_down, msg_key_down,
                       msg_key_down, msg_key_down})
      h.key(k);
    const std::string moved = h.shot(mode + "_moved");
    grid_picture at7 = motion_picture(model);
    at7.cur_row = 7, at7.cur_col = 5;
    h.expect(moved, grid_fixture(h, at7, get_motion_menu()));
    h.key(msg_key_enter);
    h.key(msg_key_down);
    h.expect(h.shot(mode + "_list"), over_grid(moved, {list(7, 5, kDur, 6, {"down"}, nullptr)}));
    h.key(msg_key_enter);
    // Camera 7 held duration 6 ("Continuous"); DOWN wrapped it to 0 ("Off").
    model[6].beep_out = 0;
    h.expect(h.shot(mode + "_taken"), over_grid(moved, {list(7, 5, kDur, 6, {"down"}, "enter")}));

    // Camera 5 switched Off.
    for (uint32_t k : {msg_key_left, msg_key_left, msg_key_left, msg_key_left, msg_key_up, msg_key_up}) h.key(k);
    const std::string five = h.shot(mode + "_five");
    // ENTER opens camera 5's list on On, UP moves to Off and ENTER takes it.
    for (uint32_t k : {msg_key_enter, msg_key_up, msg_key_enter}) h.key(k);
    model[4].state = 0;
    h.expect(h.shot(mode + "_off"), over_grid(five, {list(5, 1, {"Off", "On"}, 1, {"up"}, "enter")}));

    // The header's Sensitivity: camera 1's " Low" down the page, Off
    // cameras too.
    for (int i = 0; i < 5; ++i) h.key(msg_key_up);
    h.key(msg_key_right);
    h.key(msg_key_right);
    const std::string header = h.shot(mode + "_header");
    h.key(msg_key_enter);
    // The fill-down gives every camera camera 1's sensitivity, Off cameras included.
    for (motion_cam& m : model) m.sens = model[0].sens;
    h.expect(h.shot(mode + "_sens"),
             over_grid(header, {test_json::object().set("table_column", picture(0, 3).set("column", 3))}));

    // The header's M.D State: camera 1's On down the page.
    h.key(msg_key_left);
    h.key(msg_key_left);
    const std::string state = h.shot(mode + "_state_header");
    h.key(msg_key_enter);
    // Filling the state column turns every camera On, so all rows are redrawn as well as the
    // column.
    for (motion_cam& m : model) m.state = 1;
    h.expect(h.shot(mode + "_state"),
             over_grid(state, {test_json::object().set("table_redraw_rows", picture(0, 1)),
                               test_json::object().set("table_column", picture(0, 1).set("column", 1))}));
    EXPECT_TRUE(h.check());
  }
}

// The header without marks: in one-channel mode (camera 1 alone, as the
// video loss screen shows it), and where "all_down.bmp" is missing.
TEST(detect_screen_picture, HeaderWithoutMarks) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no screen checker here";
  for (const bool one : {true, false}) {
    SCOPED_TRACE(one ? "one channel" : "no mark");
    screen_harness_options o;
    o.only_one_channel = one ? 1 : 0;
    screen_harness h(o);
    getconf_monitoring_ptr()->only_one_channel = one ? 1 : 0;
    if (!one) {
      // Removing this bitmap is the second case: eight cameras, but marks 0.
      ASSERT_EQ(plat_unlink("/root/bmp/all_down.bmp"), 0);
    }
    const int cams = one ? 1 : 8;
    grid_picture g{{62, 180, 170}, {" Cam", "Video Loss State", "Alarm-Out", "Duration"}, one ? 0x0Eu : 0u, {}, {}};
    g.option = one ? 1 : 0;
    for (int i = 0; i < cams; ++i) {
      getconf_event_ptr()->m_event_videoloss.cams[i] = {1, kOutMasks[i], i % 7};
      char cam[8];
      std::snprintf(cam, sizeof cam, "%3d", i + 1);
      g.on.push_back(true);
      g.texts.push_back({cam, "On", kOutTexts[i], kDurTexts[i % 7]});
    }
    h.open(get_videoloss_menu());
    h.expect(h.shot(one ? "vloss_one" : "vloss_no_mark"), grid_fixture(h, g, get_videoloss_menu()));
    EXPECT_TRUE(h.check());
    // Closes the screen and clears one-channel mode so the next pass and later tests start from
    // the default.
    menu_exit();
    getconf_monitoring_ptr()->only_one_channel = 0;
  }
}

}  // namespace
