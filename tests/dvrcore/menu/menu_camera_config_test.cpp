// The Camera Configuration screen in the screen harness: the setup
// contract, the focus movement over both pages with cameras whose Video is
// Off and in one-channel mode, each fill-down column, the title on the
// virtual keyboard, the page button, and the pages against the screen
// checker (the table described from the screen's design: widths, cell
// states, texts).
#include "menu_camera_config.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channel_screen_fixture.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_camera_config_testing.h"
#include "menu_control.h"
#include "menu_key_letters.h"
#include "menu_page.h"
#include "menu_virt_kbd.h"
#include "setup_contract_fixture.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"
#include "test_virt_kbd_keys.h"

namespace {

// The live record's cameras: video of camera i + 1 from `video`, audio on,
// auto seq 0, titles "CAM nn".
void set_cameras(const std::vector<int>& video) {
  // The configuration lock is held while every one of the CONF_CAMS cameras is written. Cameras
  // beyond the end of video get Video 1, so an empty vector gives every camera Video On.
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  camera_cam* cams = getconf_camera_ptr()->m_camera_config.cams;
  for (int i = 0; i < CONF_CAMS; ++i) {
    std::snprintf(cams[i].title, sizeof cams[i].title, "CAM %02d", i + 1);
    cams[i].video = i < static_cast<int>(video.size()) ? video[i] : 1;
    cams[i].audio = 1;
    cams[i].auto_seq = 0;
  }
}

// The fixture hands the screen getter and its focus table to the shared channel-screen fixture,
// with default harness options unless a subclass passes others.
class camera_config : public channel_screen_test {
 protected:
  explicit camera_config(const screen_harness_options& o = screen_harness_options())
      : channel_screen_test(get_camera_config_menu, camera_config_table, o) {}
};

screen_harness_options with_disk() {
  screen_harness_options o;
  o.first_disk = true;
  return o;
}
class camera_config_disk : public camera_config {
 protected:
  // This fixture is the same as camera_config, but with the first-disk option set, which the setup
  // contract runs with.
  camera_config_disk() : camera_config(with_disk()) {}
};

TEST_F(camera_config_disk, KeepsTheSetupContract) {
  set_cameras({});
  setup_contract c;
  c.screen = get_camera_config_menu;
  c.category = 1;
  c.item = 0;
  c.buttons = 3;
  // Camera 1's Video from On to Covert1.
  c.change = {msg_key_down, msg_key_enter, msg_key_down, msg_key_enter};
  c.dropdown = {msg_key_down, msg_key_enter};
  // Camera 2's Title.
  c.keyboard = {msg_key_down, msg_key_right, msg_key_right, msg_key_enter};
  run_setup_contract(h, c);
}

TEST_F(camera_config, OkWritesTheWholeCopyBackAndCancelNothing) {
  set_cameras({});
  open();
  // Focus opens on the header row's Video cell, row 0 column 1.
  EXPECT_EQ(t()->cur_row, 0);
  EXPECT_EQ(t()->cur_col, 1);
  // Camera 1 Covert2 (three down in its Video list).
  keys({msg_key_down, msg_key_enter, msg_key_down, msg_key_down, msg_key_enter});
  // The change lives only in the working copy: camera 1's Video is 3 there, while the record still
  // holds 1.
  EXPECT_EQ(camera_config_work()[0].video, 3);
  EXPECT_EQ(getconf_camera_ptr()->m_camera_config.cams[0].video, 1) << "nothing reaches the record before OK";
  // Cancel: the button row, then RIGHT twice.
  keys({msg_key_up, msg_key_up, msg_key_right, msg_key_right, msg_key_enter});
  EXPECT_EQ(h.current(), &parent);
  // Cancel sends no update message and leaves the record as it was.
  EXPECT_TRUE(updates().empty());
  EXPECT_EQ(getconf_camera_ptr()->m_camera_config.cams[0].video, 1);

  open();
  keys({msg_key_down, msg_key_enter, msg_key_down, msg_key_down, msg_key_enter});
  // From the page button, one RIGHT is OK.
  keys({msg_key_up, msg_key_up, msg_key_right, msg_key_enter});  // OK
  EXPECT_EQ(h.current(), &parent);
  const std::vector<dvr_message> u = updates();
  // OK sends exactly one update message, with p1 1 and p2 0, and writes the copy into the record.
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].p1, 1u);
  EXPECT_EQ(u[0].p2, 0u);
  EXPECT_EQ(getconf_camera_ptr()->m_camera_config.cams[0].video, 3);
}

// Focus movement: keys from the opening (header, Video) and the cell they
// reach.  Cameras 3 and 6 have Video Off; on page 1 camera 11 (row 3).
struct move_case_camera_config {
  const char* name;
  std::vector<uint32_t> keys;
  int row, col, page;
};

// The buttons are row 9: the header is row 0 and the eight cameras of a page are rows 1 to 8.
constexpr int kButtonsCameraConfig = 9;

// Columns run 0 Cam, 1 Video, 2 Audio, 3 Title, 4 Auto Seq. Each case starts from row 0, column 1.
// In the page 1 cases, U reaches the buttons and E presses the page button, and focus stays on the
// buttons row after the flip.
const move_case_camera_config kMovesCameraConfig[] = {
    {"right from the header Video to Audio", {R}, 0, 2, 0},
    {"the header Title is passed over", {R, R}, 0, 4, 0},
    {"left wraps from Video to Auto Seq", {L}, 0, 4, 0},
    {"up from the header reaches the buttons", {U}, kButtonsCameraConfig, 0, 0},
    {"up from camera 1's Title passes the header Title", {R, R, D, L, U}, kButtonsCameraConfig, 0, 0},
    {"the buttons' up lands on camera 8's Video", {U, U}, 8, 1, 0},
    {"down in the Video column stops on an Off camera", {D, D, D}, 3, 1, 0},
    {"left and right do nothing on an Off camera", {D, D, D, R, L, R}, 3, 1, 0},
    {"down in Auto Seq passes cameras 3 and 6", {L, D, D, D, D, D}, 7, 4, 0},
    {"up in Auto Seq passes them too", {U, U, L, U, U, U}, 4, 4, 0},
    {"Audio: camera 2 then camera 4 (3 is Off)", {R, D, D, D}, 4, 2, 0},
    {"Audio: down from camera 4 to the buttons", {R, D, D, D, D}, kButtonsCameraConfig, 0, 0},
    {"Audio is passed over on camera 5", {D, D, D, D, D, R}, 5, 3, 0},
    {"page 1: Audio is passed over on the header", {U, E, D, R}, 0, 3 + 1, 1},
    {"page 1: Audio passed over on camera 9", {U, E, D, D, R}, 1, 3, 1},
    {"page 1: Off camera 11 passed over in Title", {U, E, D, D, R, D, D}, 4, 3, 1},
};

TEST_F(camera_config, FocusMovesOverTheCellsThatExist) {
  for (const move_case_camera_config& m : kMovesCameraConfig) {
    SCOPED_TRACE(m.name);
    // Cameras 3, 6 and 11 (indices 2, 5 and 10) have Video 0; every other camera has Video 1.
    set_cameras({1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1});
    open();
    for (uint32_t k : m.keys) h.key(k);
    EXPECT_EQ(camera_config_page(), m.page);
    EXPECT_EQ(t()->cur_row, m.row);
    EXPECT_EQ(t()->cur_col, m.col);
    // A second MENU is pressed only when the first did not reach the parent, so each case ends on
    // the parent screen before the next one opens.
    h.key(msg_key_menu);
    if (h.current() != &parent) h.key(msg_key_menu);
    ASSERT_EQ(h.current(), &parent);
    menu_back();
  }
}

TEST_F(camera_config, FillDownTakesThePageFirstCamera) {
  // Camera 1 is Off with Audio 0 and Auto Seq 3. Camera 9, the first camera of page 1, gets Video
  // 2 and Auto Seq 5 below, so each page fills from a different source.
  set_cameras({0, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    camera_cam* c = getconf_camera_ptr()->m_camera_config.cams;
    c[0].audio = 0;
    c[0].auto_seq = 3;
    c[8].video = 2;
    c[8].auto_seq = 5;
  }
  open();
  // Video on page 0: every camera Off, their rows pale.
  h.key(msg_key_enter);
  camera_cam* w = camera_config_work();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(w[i].video, 0) << i;
  EXPECT_EQ(w[8].video, 2);
  for (int r = 1; r < 9; ++r) EXPECT_EQ(t()->rows[r]->cells[2]->state, 0x00u) << r;
  // Audio on page 0: cameras 2-4 only.
  keys({msg_key_right, msg_key_enter});
  EXPECT_EQ(w[1].audio, 0);
  EXPECT_EQ(w[3].audio, 0);
  EXPECT_EQ(w[4].audio, 1);
  // Auto Seq on page 0: all eight, Off cameras too.
  keys({msg_key_right, msg_key_enter});
  for (int i = 0; i < 8; ++i) EXPECT_EQ(w[i].auto_seq, 3) << i;
  EXPECT_EQ(w[9].auto_seq, 0);
  // Page 1: Video and Auto Seq from camera 9; the rows renewed.
  keys({msg_key_up, msg_key_enter, msg_key_down, msg_key_enter});
  EXPECT_EQ(camera_config_page(), 1);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(w[i].video, 2) << i;
  for (int r = 1; r < 9; ++r) EXPECT_EQ(t()->rows[r]->cells[2]->state, 0x10u) << r;
  // LEFT from Video wraps to Auto Seq. Filling it from camera 9 leaves page 0's values, such as
  // camera 8's 3, untouched.
  keys({msg_key_left, msg_key_enter});
  for (int i = 8; i < 16; ++i) EXPECT_EQ(w[i].auto_seq, 5) << i;
  EXPECT_EQ(w[7].auto_seq, 3);
}

TEST_F(camera_config, TitleIsEditedOnTheKeyboardAndKeptAsTyped) {
  set_cameras({});
  open();
  // Two DOWNs reach camera 2. Two RIGHTs go from Video past Audio to Title (column 3), and ENTER
  // opens the keyboard.
  keys({msg_key_down, msg_key_down, msg_key_right, msg_key_right, msg_key_enter});
  ASSERT_EQ(h.current(), get_virt_kbd_menu());
  // Back without OK: the title as it was, the focus kept.
  h.key(msg_key_menu);
  ASSERT_EQ(h.current(), get_camera_config_menu());
  EXPECT_STREQ(camera_config_work()[1].title, "CAM 02");
  EXPECT_EQ(t()->cur_row, 2);
  EXPECT_EQ(t()->cur_col, 3);
  // Typed with quotes, ':' and '%': stored as typed.
  h.key(msg_key_enter);
  ASSERT_EQ(h.current(), get_virt_kbd_menu());
  // test_virt_kbd_keys yields the moves as letters U, D, L, R and E that turn "CAM 02" into the
  // wanted text. The loop maps each letter to its key, with anything else becoming ENTER.
  const std::vector<char> typing = test_virt_kbd_keys("CAM 02", "DOOR:3 \"A\"");
  ASSERT_FALSE(typing.empty());
  for (char k : typing)
    h.key(k == 'U'   ? msg_key_up
          : k == 'D' ? msg_key_down
          : k == 'L' ? msg_key_left
          : k == 'R' ? msg_key_right
                     : msg_key_enter);
  ASSERT_EQ(h.current(), get_camera_config_menu());
  EXPECT_STREQ(camera_config_work()[1].title, "DOOR:3 \"A\"");
  // A title made of printf conversion specifiers is written straight into the working copy, to
  // check that OK stores it as plain text.
  std::snprintf(camera_config_work()[2].title, CONF_TITLE_LEN, "%s", "%s%n%d");
  // From camera 2's Title, two UPs reach the buttons, because the header's Title takes no focus.
  // RIGHT then ENTER press OK.
  keys({msg_key_up, msg_key_up, msg_key_right, msg_key_enter});
  EXPECT_STREQ(getconf_camera_ptr()->m_camera_config.cams[1].title, "DOOR:3 \"A\"");
  EXPECT_STREQ(getconf_camera_ptr()->m_camera_config.cams[2].title, "%s%n%d");
}

TEST_F(camera_config, TitleKeepsAtMostFifteenCharacters) {
  set_cameras({});
  open();
  // DOWN reaches camera 1, and two RIGHTs move to its Title.
  keys({msg_key_down, msg_key_right, msg_key_right, msg_key_enter});
  ASSERT_EQ(h.current(), get_virt_kbd_menu());
  // Up to the sixteenth letter's ENTER (six "<< Back", sixteen letters).
  std::vector<char> typing = test_virt_kbd_keys("CAM 01", "ABCDEFGHIJKLMNOP");
  // The key list is cut right after the 22nd ENTER: six on "<< Back" clear "CAM 01", then one per
  // letter, so the P is the last key pressed.
  size_t enters = 0, end = 0;
  while (end < typing.size() && enters < 6 + 16)
    if (typing[end++] == 'E') ++enters;
  typing.resize(end);
  for (char k : typing)
    h.key(k == 'U'   ? msg_key_up
          : k == 'D' ? msg_key_down
          : k == 'L' ? msg_key_left
          : k == 'R' ? msg_key_right
                     : msg_key_enter);
  // The sixteenth is refused with a box; ENTER takes it off, then from P
  // (second key row) down to OK.
  keys({msg_key_enter, msg_key_down, msg_key_down, msg_key_down, msg_key_down, msg_key_enter});
  ASSERT_EQ(h.current(), get_camera_config_menu());
  // Only A to O were kept; the refused P never reached the title.
  EXPECT_STREQ(camera_config_work()[0].title, "ABCDEFGHIJKLMNO");
}

class camera_config_one : public camera_config {
 protected:
  static screen_harness_options one() {
    screen_harness_options o;
    o.only_one_channel = 1;
    return o;
  }
  // The record's one-channel flag is set under the lock for the test. The destructor clears it
  // again, so later fixtures see it as 0.
  camera_config_one() : camera_config(one()) {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    getconf_monitoring_ptr()->only_one_channel = 1;
  }
  ~camera_config_one() override {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    getconf_monitoring_ptr()->only_one_channel = 0;
  }
};

TEST_F(camera_config_one, ShowsCameraOneAndStillOffersThePageButton) {
  set_cameras({});
  open();
  // Only two table rows exist, the header and camera 1, so the buttons are row 2.
  EXPECT_EQ(t()->row_count, 2);
  EXPECT_EQ(t()->cur_row, 1);
  EXPECT_EQ(t()->cur_col, 1);
  h.key(msg_key_up);
  EXPECT_EQ(t()->cur_row, 2) << "up from camera 1 reaches the buttons";
  EXPECT_EQ(t()->cur_col, 0);
  h.key(msg_key_down);
  EXPECT_EQ(t()->cur_row, 1) << "the header takes no focus";
  h.key(msg_key_down);
  EXPECT_EQ(t()->cur_row, 2);
  h.key(msg_key_up);
  EXPECT_EQ(t()->cur_row, 1);
  // UP to the page button and ENTER still flip to page 1, with focus kept on the buttons.
  keys({msg_key_up, msg_key_enter});
  EXPECT_EQ(camera_config_page(), 1);
  EXPECT_EQ(t()->cur_row, 2);
}

// ---- pictures ----

// The table as the screen's design describes it: widths 56, 125, 77, 210
// and the rest of W - 64 (wide: - 144); header cells 0x22, camera rows
// 0x01 then 0x10, Off cameras' cells after Video 0x00.
test_json design_table_camera_config(const screen_harness& h, int page, int cur_row, int cur_col,
                                     const camera_cam* cams) {
  // Below a usable width of 720, the table starts 32 in and leaves 64; otherwise it starts 72 in
  // and leaves 144. The last column takes the rest. For example, a 720 width gives 720 - 144 - 468
  // = 108.
  const bool narrow = h.usable_width() < 720;
  const int x0 = h.left() + (narrow ? 32 : 72);
  const int widths[5] = {56, 125, 77, 210, h.usable_width() - (narrow ? 64 : 144) - 56 - 125 - 77 - 210};
  static const char* const kVideo[] = {"Off", "On", "Covert1", "Covert2"};
  static const char* const kAudio[] = {"Off", "On"};
  static const char* const kSeq[] = {"Off", " 3sec", " 5sec", "10sec", "20sec", "30sec"};
  test_json xs = test_json::array(), rows = test_json::array();
  int x = x0;
  for (int w : widths) {
    xs.push(x);
    x += w;
  }
  // Row 0 is the header. Row r of page p shows camera index p * 8 + r - 1, so page 1, row 3 is
  // index 10.
  for (int r = 0; r < 9; ++r) {
    test_json cells = test_json::array();
    const camera_cam* cam = r > 0 ? &cams[page * 8 + r - 1] : nullptr;
    for (int c = 0; c < 5; ++c) {
      int state = 0x22;
      // The Cam cell is 0x01. Video is 0x10 for every camera, and the later cells are 0x10 for a
      // camera whose Video is on and 0x00 for one whose Video is Off.
      if (r > 0) state = c == 0 ? 0x01 : (c == 1 || cam->video != 0) ? 0x10 : 0x00;
      test_json cell = test_json::object().set("margin", 10).set("width", widths[c]).set("state", state);
      if (r > 0) {
        char num[16];
        // The camera number is right-aligned in three places: page 1, row 3 gives " 11".
        std::snprintf(num, sizeof num, "%3d", page * 8 + r);
        // Video, Audio and Auto Seq texts are looked up by the stored value, so those values must
        // stay within the three tables.
        const std::string texts[5] = {num, kVideo[cam->video], kAudio[cam->audio], cam->title, kSeq[cam->auto_seq]};
        cell.set("text", texts[c]);
      }
      cells.push(cell);
    }
    rows.push(cells);
  }
  test_json headers = test_json::array();
  for (const char* s : {"Cam", "Video", "Audio", "Title", "Auto Seq"}) headers.push(s);
  return test_json::object()
      .set("x", x0)
      .set("y", h.top() + 90)
      .set("column_x", xs)
      .set("header", headers)
      .set("marks", 0x16)
      .set("option", 0)
      .set("rows", rows)
      .set("cur_row", cur_row)
      .set("cur_col", cur_col)
      .set("page", page);
}

// The page without its table (the table object element draws it), with the
// page button's text for `page` and the focused button, if any.
test_json design_page_camera_config(const screen_harness& h, int page) {
  static button_rec buttons[3];
  const bool narrow = h.usable_width() < 720;
  const int right = h.left() + h.usable_width();
  // The page button names the other page: "9-16" on page 0 and "1-8" on page 1. Buttons are placed
  // from the right edge, with smaller offsets on narrow screens.
  buttons[0] = button_rec{right - (narrow ? 340 : 380), 0, page == 0 ? u"9-16" : u"1-8"};
  buttons[1] = button_rec{right - (narrow ? 234 : 274), 0, u"OK"};
  buttons[2] = button_rec{right - (narrow ? 128 : 168), 0, u"Cancel"};
  static menu_desc d;
  d = make_menu().page_bitmap(0).title_icon(17).title(u"Camera Config").buttons(buttons, 3);
  return test_screen_page(d);
}

// The result describes a single element drawn over the earlier picture named base.
test_json over_camera_config(const std::string& base, test_json element) {
  return test_json::object()
      .set("base", test_json::object().set("picture", base))
      .set("elements", test_json::array().push(std::move(element)));
}

TEST_F(camera_config, PagesMatchTheScreenDesign) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 is needed for the screen checker";
  // Camera 2 gets Video 2 (Covert1) and camera 4 gets Video 3 (Covert2). Cameras 3, 6 and 11 are
  // Off.
  set_cameras({1, 2, 0, 3, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1});
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    camera_cam* c = getconf_camera_ptr()->m_camera_config.cams;
    c[1].audio = 0;
    c[4].auto_seq = 3;
    std::snprintf(c[6].title, sizeof c[6].title, "%s", "DOOR:3 \"A\"");
  }
  camera_cam cams[CONF_CAMS];
  // The cameras are snapshotted after the edits so the described table shows the same values the
  // screen copied on opening.
  std::memcpy(cams, getconf_camera_ptr()->m_camera_config.cams, sizeof cams);
  open();
  const std::string p0 = h.shot("camera_p0");
  h.expect(p0, test_json::object().set(
                   "elements",
                   test_json::array()
                       .push(design_page_camera_config(h, 0))
                       .push(test_json::object().set("table_object", design_table_camera_config(h, 0, 0, 1, cams)))));
  // An open Video list on camera 2 (Covert1 selected).
  keys({msg_key_down, msg_key_down});
  const std::string cam2 = h.shot("camera_p0_cam2");
  h.key(msg_key_enter);
  test_json list = design_table_camera_config(h, 0, 2, 1, cams);
  test_json options = test_json::array();
  for (const char* s : {"Off", "On", "Covert1", "Covert2"}) options.push(s);
  // The list is open on row 2, column 1 with value 2, camera 2's Covert1.
  list.set("row", 2).set("column", 1).set("options", options).set("value", 2).set("keys", test_json::array());
  h.expect(h.shot("camera_p0_list"), over_camera_config(cam2, test_json::object().set("table_dropdown", list)));
  h.key(msg_key_menu);
  // Page 1 with its button focused.
  keys({msg_key_up, msg_key_up, msg_key_up, msg_key_enter});
  ASSERT_EQ(camera_config_page(), 1);
  const std::string p1 = h.shot("camera_p1");
  // The page is drawn anew and compared with the flipped picture before the checker judges it.
  menu_show_page(get_camera_config_menu());
  const std::string p1_again = h.shot("camera_p1_again");
  EXPECT_EQ(h.compare(p1, p1_again), "same") << "the flipped page equals the page drawn anew";
  h.expect(
      p1_again,
      test_json::object().set(
          "elements", test_json::array()
                          .push(design_page_camera_config(h, 1))
                          .push(test_json::object().set("table_object", design_table_camera_config(h, 1, 9, 0, cams)))
                          .push(test_json::object().set("button", test_json::object()
                                                                      .set("x", h.left() + h.usable_width() - 380)
                                                                      .set("y", h.height() - 72)
                                                                      .set("text", "1-8")
                                                                      .set("focused", true)))));
  // This runs the checker over every expectation recorded above.
  EXPECT_TRUE(h.check());
}

}  // namespace
