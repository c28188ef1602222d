// The Screen Setup screen in the screen harness with the simulated
// microcontroller: the spin box's refusals at 0 and 100, what reaches the
// microcontroller (nothing per step; the camera's table when the box opens
// and when ENTER closes it; nothing for MENU), the copy to every camera,
// Default, the focus moves, one-channel mode, and what leaving writes and
// announces.
#include "menu_screen_setup.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_key_letters.h"
#include "menu_page.h"
#include "menu_screen_setup_testing.h"
#include "sim_micom.h"
#include "test_json.h"
#include "test_screen_harness.h"

namespace {

menu_desc s_parent_screen_setup = make_menu().page_bitmap(0);

// Sets every camera to the given brightness, with contrast and color at 50, while holding the
// configuration mutex. Tests call it before open() so the screen starts from known values; the
// spin-box cases call it again for each start value.
void set_values(int bright) {
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  for (screen_cam& c : getconf_camera_ptr()->m_screen.cams) c = {bright, 50, 50};
}

class screen_setup : public ::testing::Test {
 protected:
  // Every test starts with all cameras at 50/50/50. The options let the one-channel fixture below
  // build the same harness in another mode.
  explicit screen_setup(const screen_harness_options& o = screen_harness_options()) : h(o) { set_values(50); }
  // The parent is opened first so that leaving the screen has a page to return to. The draining
  // handed() call means updates() later sees only what the keys caused.
  void open() {
    h.open(&s_parent_screen_setup);
    h.open(get_screen_menu());
    ASSERT_EQ(h.current(), get_screen_menu());
    h.handed();
  }
  void keys(const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids) h.key(id);
  }
  // The microcontroller's frames since the last call, their first five
  // bytes in hex.
  std::vector<std::string> frames() {
    // Takes and so empties the simulated microcontroller's log, skipping reset entries. A test
    // that calls frames() and ignores the result is clearing the log before the step it checks.
    std::vector<std::string> out;
    for (const sim_micom::log_entry& e : h.micom()->take_log()) {
      if (e.reset) continue;
      std::string s;
      char b[4];
      // At most five bytes, each written as two hex digits with a space between them, so a full
      // frame gives 14 characters. The 4-byte buffer holds " xx" and its terminator.
      for (size_t i = 0; i < 5 && i < e.bytes.size(); ++i) {
        std::snprintf(b, sizeof b, "%s%02x", i ? " " : "", e.bytes[i]);
        s += b;
      }
      out.push_back(s);
    }
    return out;
  }
  // Keeps only the msg_menu_update messages among those handed out since the last drain.
  std::vector<dvr_message> updates() {
    std::vector<dvr_message> out;
    for (const dvr_message& m : h.handed())
      if (m.id == msg_menu_update) out.push_back(m);
    return out;
  }
  // Up to three MENU presses close an open box or popup and then the screen, stopping once the
  // parent is current. menu_back then leaves the parent as well, so the next open() in a loop
  // starts from nothing.
  void leave() {
    for (int i = 0; i < 3 && h.current() != &s_parent_screen_setup; ++i) h.key(M);
    ASSERT_EQ(h.current(), &s_parent_screen_setup);
    menu_back();
  }
  screen_harness h;
};

TEST_F(screen_setup, SpinBoxRefusesToPassZeroAndHundred) {
  struct spin_case {
    int start;
    uint32_t key;
    int presses;
    int expect;
  } cases[] = {{100, U, 1, 100}, {99, U, 2, 100}, {0, D, 1, 0}, {1, D, 2, 0}, {100, D, 1, 99}};
  for (const spin_case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.start));
    set_values(c.start);
    open();
    // From the first focus (camera 1), two DOWN presses reach the Brightness row and ENTER opens
    // its spin box.
    keys({D, D, E});
    ASSERT_TRUE(screen_setup_inspect().spin_open);
    for (int i = 0; i < c.presses; ++i) h.key(c.key);
    EXPECT_EQ(screen_setup_work()[0].bright, c.expect) << "no wrap-around";
    h.key(E);
    EXPECT_FALSE(screen_setup_inspect().spin_open);
    leave();
  }
}

TEST_F(screen_setup, StepsAreSentOnlyWhenEnterClosesTheBox) {
  open();
  EXPECT_EQ(screen_setup_inspect().row, 0);
  EXPECT_EQ(screen_setup_inspect().col, 1);
  // Drops the frames sent while the screen was opening.
  frames();
  // Camera 3.
  keys({R, R, E});
  EXPECT_EQ(screen_setup_inspect().camera, 2);
  // Choosing a camera sends a single frame whose first byte matches the one the exit's display
  // refresh ends with (see the leaving test).
  std::vector<std::string> f = frames();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].substr(0, 2), "21");
  // Brightness: opening sends the table with the editing flag.
  keys({D, D, E});
  // The status flag is 1 only while a spin box is open; closing it with ENTER sets it back to 0.
  EXPECT_EQ(getstat_ptr()->cam_adjust_open.load(), 1);
  EXPECT_EQ(frames(), std::vector<std::string>({"51 00 02 32 01"}));
  // Twenty UP presses take camera 3's brightness from 50 to 70, and no frame is sent for any of
  // these steps.
  for (int i = 0; i < 20; ++i) h.key(U);
  EXPECT_TRUE(frames().empty()) << "steps are not sent";
  EXPECT_EQ(screen_setup_work()[2].bright, 70);
  h.key(E);
  EXPECT_EQ(frames(), std::vector<std::string>({"51 00 02 46 00"}));
  EXPECT_EQ(getstat_ptr()->cam_adjust_open.load(), 0);
  EXPECT_EQ(getconf_camera_ptr()->m_screen.cams[2].bright, 70) << "the configuration follows the edit";
  // Contrast closed with MENU: kept in the copy, not sent.
  keys({D, E});
  frames();
  // Inside the Contrast box, three DOWN presses give 50 - 3 = 47, then MENU closes the box.
  keys({D, D, D, M});
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(screen_setup_work()[2].contrast, 47);
  EXPECT_EQ(h.current(), get_screen_menu()) << "MENU only closed the box";
  // Leaving with MENU writes and announces {1, 2}.
  h.key(M);
  EXPECT_EQ(h.current(), &s_parent_screen_setup);
  const std::vector<dvr_message> u = updates();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].p1, 1u);
  EXPECT_EQ(u[0].p2, 2u);
  EXPECT_EQ(getconf_camera_ptr()->m_screen.cams[2].contrast, 47);
  // Camera 1 keeps the 50 that set_values gave it; only the edited camera changed.
  EXPECT_EQ(getconf_camera_ptr()->m_screen.cams[0].bright, 50);
  menu_back();
}

TEST_F(screen_setup, CopyAllAndDefault) {
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    // Camera 1 and camera 6 get values that differ from each other and from the defaults. This
    // makes both the copy and the later Default visible.
    getconf_camera_ptr()->m_screen.cams[0] = {10, 20, 30};
    getconf_camera_ptr()->m_screen.cams[5] = {90, 80, 70};
  }
  open();
  frames();
  keys({L, E});  // the "CH" cell
  ASSERT_TRUE(screen_setup_inspect().popup_open);
  std::vector<std::string> f = frames();
  ASSERT_EQ(f.size(), 3u);
  // The copy to every camera sends three frames, each beginning with 50. Every camera then holds
  // camera 1's 10/20/30, camera 6 included.
  for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i].substr(0, 2), "50") << i;
  for (int c = 0; c < CONF_CAMS; ++c) {
    const screen_cam& v = getconf_camera_ptr()->m_screen.cams[c];
    EXPECT_EQ(v.bright, 10);
    EXPECT_EQ(v.contrast, 20);
    EXPECT_EQ(v.color, 30);
  }
  h.key(E);
  EXPECT_FALSE(screen_setup_inspect().popup_open);
  // Camera 6, then Default on it only.
  keys({R, R, R, R, R, R, E});
  EXPECT_EQ(screen_setup_inspect().camera, 5);
  frames();
  // Five DOWN presses reach the button row (row 5); LEFT then moves to column 0, Default.
  keys({D, D, D, D, D});
  EXPECT_EQ(screen_setup_inspect().row, 5);
  keys({L, E});
  EXPECT_EQ(screen_setup_inspect().col, 0);
  f = frames();
  ASSERT_EQ(f.size(), 3u);
  // Default resets camera 6 alone to 50 and sends three frames that differ only in their second
  // byte. Camera 1 keeps its 10.
  EXPECT_EQ(f[0].substr(0, 8), "51 00 05");
  EXPECT_EQ(f[1].substr(0, 8), "51 01 05");
  EXPECT_EQ(f[2].substr(0, 8), "51 02 05");
  EXPECT_EQ(screen_setup_work()[5].bright, 50);
  EXPECT_EQ(screen_setup_work()[5].color, 50);
  EXPECT_EQ(screen_setup_work()[0].bright, 10);
  leave();
}

// Rows 0 and 1 hold the camera grid (column 0 is the CH cell, columns 1 to 8 the cameras). Rows 2
// to 4 are Brightness, Contrast and Color, and row 5 is the buttons (Default at column 0, Exit at
// 1).
struct move_case_screen_setup {
  const char* name;
  std::vector<uint32_t> keys;
  int row, col;
};

TEST_F(screen_setup, FocusMoves) {
  const move_case_screen_setup moves[] = {
      {"left from the CH cell wraps to camera 8", {L, L}, 0, 8},
      {"right from camera 8 wraps to the CH cell", {L, L, R}, 0, 0},
      {"right from camera 16 goes to the CH cell", {D, L, L, D, R}, 0, 0},
      {"up from the first camera row to Exit", {U}, 5, 1},
      {"up from Brightness to camera 1", {D, D, R, U}, 0, 1},
      {"down from camera 4 to Brightness", {R, R, R, D, D}, 2, 1},
      {"left and right do nothing on the value rows", {D, D, L, R, R}, 2, 1},
      {"the buttons toggle", {U, L}, 5, 0},
      {"down from the buttons to camera 1", {U, L, D}, 0, 1},
      {"up from the buttons to Color", {U, L, U}, 4, 1},
  };
  for (const move_case_screen_setup& m : moves) {
    SCOPED_TRACE(m.name);
    // Each case reopens the screen, so its keys start from row 0, column 1.
    open();
    keys(m.keys);
    EXPECT_EQ(screen_setup_inspect().row, m.row);
    EXPECT_EQ(screen_setup_inspect().col, m.col);
    leave();
  }
}

TEST_F(screen_setup, LeavingUnchangedAnnouncesNothingAndRestoresTheDisplay) {
  open();
  frames();
  // UP from camera 1 reaches Exit (row 5, column 1). With nothing edited, leaving hands out no
  // msg_menu_update.
  keys({U, E});  // Exit
  EXPECT_EQ(h.current(), &s_parent_screen_setup);
  EXPECT_TRUE(updates().empty());
  const std::vector<std::string> f = frames();
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f.back().substr(0, 2), "21") << "the exit refreshes the display";
  EXPECT_EQ(getstat_ptr()->cam_adjust_open.load(), 0);
  menu_back();
}

// Builds the harness with only one channel. The camera grid is then skipped in focus moves and the
// first focus is Exit.
class screen_setup_one : public screen_setup {
 protected:
  static screen_harness_options one() {
    screen_harness_options o;
    o.only_one_channel = 1;
    return o;
  }
  screen_setup_one() : screen_setup(one()) {}
};

TEST_F(screen_setup_one, StartsOnExitAndSkipsTheCameras) {
  const move_case_screen_setup moves[] = {
      {"starts on Exit", {}, 5, 1},
      {"down from the buttons to Brightness", {D}, 2, 1},
      {"up from Brightness to Exit", {D, U}, 5, 1},
      {"up from the buttons to Color", {U}, 4, 1},
  };
  for (const move_case_screen_setup& m : moves) {
    SCOPED_TRACE(m.name);
    open();
    keys(m.keys);
    EXPECT_EQ(screen_setup_inspect().row, m.row);
    EXPECT_EQ(screen_setup_inspect().col, m.col);
    leave();
  }
  open();
  // ENTER on the first focus, which is Exit, leaves the screen.
  h.key(E);
  EXPECT_EQ(h.current(), &s_parent_screen_setup) << "ENTER on the first focus leaves";
  menu_back();
}

}  // namespace

namespace {

// One expected element for the screen checker: a rectangle filled with a colour given as six hex
// digits.
test_json fill(int x, int y, int w, int h, const char* colour) {
  return test_json::object().set("fill", test_json::array({x, y, w, h})).set("colour", colour);
}

// An expected text element drawn in font 1 inside the rectangle, with the given alignment and
// margin.
test_json text_in_screen_setup(const std::string& text, int x, int y, int w, int h, const char* colour, int align,
                               int margin) {
  return test_json::object()
      .set("text", text)
      .set("rect", test_json::array({x, y, w, h}))
      .set("font", 1)
      .set("colour", colour)
      .set("align", align)
      .set("margin", margin);
}

struct preview_case {
  const char* name;
  int width, height, standard, monitor_out;
  // Each case also carries the video standard and the monitor output, which pick the layout and
  // its preview area.
  int x, y, w, h;  // the preview area (x from the left margin)
};

// The page in each display the screen distinguishes: the camera grid, the
// labels and values, and the preview area (x from the left margin, y
// absolute), with the focus on CH 1.
TEST(screen_setup_picture, PagesMatchTheScreenDesign) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 is needed for the screen checker";
  const preview_case cases[] = {
      {"ntsc", 720, 480, 0, 0, 390, 160, 233, 156},      {"pal", 720, 576, 1, 0, 398, 199, 230, 186},
      {"spot_ntsc", 720, 480, 0, 1, 391, 163, 232, 157}, {"spot_pal", 720, 576, 1, 1, 398, 199, 232, 185},
      {"wide_ntsc", 800, 600, 0, 1, 394, 205, 258, 196}, {"wide_pal", 800, 600, 1, 1, 399, 205, 257, 196},
  };
  for (const preview_case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_harness_options o;
    o.width = c.width;
    o.height = c.height;
    o.standard = c.standard;
    o.monitor_out = c.monitor_out;
    screen_harness h(o);
    set_values(50);
    h.open(&s_parent_screen_setup);
    h.open(get_screen_menu());
    // X is where the page starts. On an 800x600 screen, L = 40 and T = 30, so X = 80 and camera
    // 1's cell starts at (161, 120).
    const int L = h.left(), T = h.top(), X = L + (h.usable_width() >= 720 ? 40 : 0);
    test_json e = test_json::array();
    for (int r = 0; r < 2; ++r)
      for (int col = 1; col <= 8; ++col) {
        const int n = r * 8 + col;
        // Numbers below 10 get a space ("CH 1") and two-digit numbers none ("CH10").
        const std::string t = n < 10 ? "CH " + std::to_string(n) : "CH" + std::to_string(n);
        const bool focused = r == 0 && col == 1;
        // The cells are 65x24 on a 66x25 pitch, which leaves a one-pixel gap between them.
        const int x = X + 81 + 66 * (col - 1), y = T + 90 + 25 * r;
        e.push(fill(x, y, 65, 24, focused ? "f1dea5" : "6a82d0"));
        e.push(text_in_screen_setup(t, x, y, 65, 24, focused ? "142869" : "ffffff", 0, 0));
      }
    const char* const labels[3] = {"Brightness", "Contrast", "Color"};
    for (int r = 0; r < 3; ++r) {
      // The value rows are 31 lines apart. Each value box starts one pixel after its 178-wide
      // label box ends (32 + 178 = 210), and every value shows "050".
      const int y = T + 190 + 31 * r;
      e.push(fill(X + 32, y, 178, 30, "465073"));
      e.push(text_in_screen_setup(labels[r], X + 32, y, 178, 30, "bfc9ea", 1, 10));
      e.push(fill(X + 211, y, 70, 30, "6a82d0"));
      e.push(text_in_screen_setup("050", X + 211, y, 70, 30, "ffffff", 1, 10));
    }
    // The preview's x is added to L, while its y is absolute.
    e.push(fill(L + c.x, c.y, c.w, c.h, "eeeeee"));
    h.expect(h.shot(std::string("screen_") + c.name), test_json::object().set("base", "unknown").set("elements", e));
    EXPECT_TRUE(h.check());
    // MENU leaves the screen and menu_back the parent, so the next case's harness starts with no
    // menu open.
    h.key(M);
    menu_back();
  }
}

}  // namespace
