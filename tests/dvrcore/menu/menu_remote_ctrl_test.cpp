// The Remote Control Device screen in the screen harness, with the RS-485
// line and the microcontroller simulated: the focus cycle with and without
// a keyboard, the Remocon line's LEFT/RIGHT, the two spin boxes' MENU, the
// dropdowns, and OK applying a change (line settings, the keyboard's
// re-initialisation frame, the 0x32 frame) and nothing without one.
#include "menu_remote_ctrl.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hal_skbd_testing.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_key_letters.h"
#include "menu_page.h"
#include "menu_remote_ctrl_testing.h"
#include "mid_serial_rtx.h"
#include "mid_serial_rtx_testing.h"
#include "mid_util_variant_testing.h"
#include "sim_micom.h"
#include "sim_ptz.h"
#include "test_json.h"
#include "test_screen_harness.h"
#include "test_screen_probes.h"

namespace {

menu_desc s_parent_remote_ctrl = make_menu().page_bitmap(0);

void set_remote(int dev, int onoff) {
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  getconf_system_ptr()->m_remote_control = {dev, 1, 4, 0, 1, 0, 0, onoff, 5};
}

class remote_ctrl : public ::testing::Test {
 protected:
  void SetUp() override {
    skbd_reset();
    line_ = sim_ptz_install();
    ASSERT_EQ(mid_serial_init(), 0);
  }
  void TearDown() override {
    mid_serial_shutdown();
    skbd_reset();
  }
  void open() {
    h.open(&s_parent_remote_ctrl);
    h.open(get_remote_ctrl_menu());
    ASSERT_EQ(h.current(), get_remote_ctrl_menu());
    h.handed();
    h.frames();
    line_->clear_log();
  }
  void keys(const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids) h.key(id);
  }
  void close() {
    for (int i = 0; i < 3 && h.current() != &s_parent_remote_ctrl; ++i) h.key(M);
    ASSERT_EQ(h.current(), &s_parent_remote_ctrl);
    menu_back();
  }
  std::vector<dvr_message> updates() {
    std::vector<dvr_message> out;
    for (const dvr_message& m : h.handed())
      if (m.id == msg_menu_update) out.push_back(m);
    return out;
  }
  screen_harness h;
  std::shared_ptr<sim_ptz> line_;
};

struct move_case_remote_ctrl {
  const char* name;
  int dev, onoff;
  std::vector<uint32_t> keys;
  int area, pos, row, col;
};

constexpr int DEV = REMOTE_AREA_DEVICE, TAB = REMOTE_AREA_TABLE, REM = REMOTE_AREA_REMOCON;

const move_case_remote_ctrl kMovesRemoteCtrl[] = {
    {"opens on the Device line", 1, 1, {}, DEV, 1, 3, 0},
    {"down to the keyboard's ID", 1, 1, {D}, TAB, 1, 1, 0},
    {"then the Remocon on/off cell", 1, 1, {D, D}, REM, 1, 3, 0},
    {"then OK", 1, 1, {D, D, D}, TAB, 1, 2, 0},
    {"and round to the Device line", 1, 1, {D, D, D, D}, DEV, 1, 3, 0},
    {"up from the Device line to OK", 1, 1, {U}, TAB, 1, 2, 0},
    {"up from OK to the Remocon line", 1, 1, {U, U}, REM, 1, 3, 0},
    {"up from the Remocon line to the table", 1, 1, {U, U, U}, TAB, 1, 1, 0},
    {"the table's columns wrap", 1, 1, {D, L}, TAB, 1, 1, 5},
    {"no keyboard: down passes the table", 0, 1, {D}, REM, 1, 3, 0},
    {"no keyboard: up from the Remocon line passes it", 0, 1, {D, U}, DEV, 1, 3, 0},
    {"Remocon On: RIGHT reaches the ID", 1, 1, {D, D, R}, REM, 2, 3, 0},
    {"Remocon On: LEFT back to on/off", 1, 1, {D, D, R, L}, REM, 1, 3, 0},
    {"Remocon Off: LEFT and RIGHT do nothing", 1, 0, {D, D, R, L, R}, REM, 1, 3, 0},
    {"OK and Cancel toggle", 1, 1, {U, R}, TAB, 1, 2, 1},
    {"LEFT/RIGHT on the Device line move nothing", 1, 1, {R, L}, DEV, 1, 3, 0},
};

TEST_F(remote_ctrl, FocusCyclesOverTheThreeAreas) {
  for (const move_case_remote_ctrl& m : kMovesRemoteCtrl) {
    SCOPED_TRACE(m.name);
    set_remote(m.dev, m.onoff);
    open();
    keys(m.keys);
    const remote_ctrl_view v = remote_ctrl_inspect();
    EXPECT_EQ(v.area, m.area);
    if (m.area == REM) {
      EXPECT_EQ(v.remocon_pos, m.pos);
    }
    EXPECT_EQ(v.cur_row, m.row);
    if (m.row != 3) {
      EXPECT_EQ(v.cur_col, m.col);
    }
    close();
  }
}

TEST_F(remote_ctrl, SpinBoxesAndDropdownsTreatMenuTheirOwnWay) {
  set_remote(1, 1);
  open();
  // Keyboard ID 001: up three, MENU restores 001; up eight, ENTER keeps 009.
  keys({D, E, U, U, U, M});
  EXPECT_EQ(remote_ctrl_inspect().edit_id, 1);
  EXPECT_EQ(h.current(), get_remote_ctrl_menu());
  keys({E, U, U, U, U, U, U, U, U, E});
  EXPECT_EQ(remote_ctrl_inspect().edit_id, 9);
  EXPECT_EQ(remote_ctrl_work()->id, 1) << "the edited ID reaches the copy only on OK";
  // Baudrate: MENU discards, ENTER takes 19200.
  keys({R, E, D, M});
  EXPECT_EQ(remote_ctrl_work()->baudrate, 4);
  keys({E, D, E});
  EXPECT_EQ(remote_ctrl_work()->baudrate, 5);
  // Remote ID 05: up two, MENU keeps 07.
  keys({D, R, E, U, U, M});
  EXPECT_EQ(remote_ctrl_work()->remocon_id, 7);
  EXPECT_EQ(h.current(), get_remote_ctrl_menu());
  // On/off: MENU discards, ENTER takes Off; then RIGHT does nothing.
  keys({L, E, U, M});
  EXPECT_EQ(remote_ctrl_work()->remocon_onoff, 1);
  keys({E, U, E, R});
  EXPECT_EQ(remote_ctrl_work()->remocon_onoff, 0);
  EXPECT_EQ(remote_ctrl_inspect().remocon_pos, 1);
  // Device: None, then the table is passed over.
  keys({U, U, E, U, E});
  EXPECT_EQ(remote_ctrl_work()->dev, 0);
  h.key(D);
  EXPECT_EQ(remote_ctrl_inspect().area, REM);
  close();
  EXPECT_EQ(getconf_system_ptr()->m_remote_control.baudrate, 4) << "MENU leaves without writing";
}

TEST_F(remote_ctrl, OkAppliesAChangeToTheLineKeyboardAndMicrocontroller) {
  set_remote(1, 1);
  open();
  // Unchanged OK: nothing announced or sent.
  keys({U, E});
  EXPECT_EQ(h.current(), &s_parent_remote_ctrl);
  EXPECT_TRUE(updates().empty());
  EXPECT_TRUE(h.frames().empty());
  EXPECT_TRUE(line_->log().empty());
  menu_back();

  // Keyboard ID 9, 19200 baud, Even parity.
  open();
  keys({D, E, U, U, U, U, U, U, U, U, E});
  keys({R, E, D, E, R, E, D, E});
  keys({D, D, E});  // Remocon line, then OK
  EXPECT_EQ(h.current(), &s_parent_remote_ctrl);
  const std::vector<dvr_message> u = updates();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].p1, 0u);
  EXPECT_EQ(u[0].p2, 8u);
  const remote_control_conf& rc = getconf_system_ptr()->m_remote_control;
  EXPECT_EQ(rc.id, 9);
  EXPECT_EQ(rc.baudrate, 5);
  EXPECT_EQ(rc.parity, 1);
  // The line: the keyboard's settings, then the re-initialisation frame.
  const std::vector<sim_ptz::log_entry> log = line_->log();
  std::vector<ptz_line_settings> lines;
  std::vector<std::vector<uint8_t>> sent;
  for (const sim_ptz::log_entry& e : log) {
    if (e.kind == sim_ptz::entry_kind::line) lines.push_back(e.settings);
    if (e.kind == sim_ptz::entry_kind::tx) sent.push_back(e.bytes);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].baud, 19200u);
  EXPECT_EQ(lines[0].data, 8u);
  EXPECT_EQ(lines[0].stop, 1u);
  EXPECT_EQ(lines[0].parity, 1u);
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<uint8_t>& f = sent[0];
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[0], 0xA0);
  EXPECT_EQ(f[1], 9);
  EXPECT_EQ(f[3], 0x1C);
  EXPECT_EQ(f[4], 0);
  EXPECT_EQ(f[5], 254);
  EXPECT_EQ(f[6], 1);
  EXPECT_EQ(f[7], 0xFF);
  uint8_t sum = 0;
  for (int i = 1; i < 8; ++i) sum = static_cast<uint8_t>(sum + f[i]);
  EXPECT_EQ(f[8], static_cast<uint8_t>(0xFF - sum));
  // The microcontroller: 0x32 {on, 05}.
  std::vector<std::string> frames = h.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], "32 01 05 00");
  menu_back();
}

TEST_F(remote_ctrl, OkWithoutKeyboardLeavesTheLineAlone) {
  set_remote(1, 1);
  open();
  keys({E, U, E});           // Device None
  keys({D, R, E, D, D, E});  // remote ID 05 -> 03
  keys({D, E});              // OK
  ASSERT_EQ(updates().size(), 1u);
  for (const sim_ptz::log_entry& e : line_->log())
    EXPECT_NE(e.kind, sim_ptz::entry_kind::line) << "no keyboard: the line keeps its settings";
  const std::vector<std::string> frames = h.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], "32 01 03 00");
  menu_back();
}

}  // namespace

namespace {

// 720 x 480, no keyboard and the remote control Off: the Device line
// focused, the keyboard row and the remote ID pale.  Lines at 105 and 280,
// the table at 170; columns 68, 105, 105, 84, 84 and the rest; labels as
// wide as ID + Baudrate.
// The earlier build draws Data and Stop 90 pixels wide.
TEST_F(remote_ctrl, PageMatchesTheScreenDesign) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 is needed for the screen checker";
  struct build_case {
    dvr_build_kind build;
    int data_stop;
  };
  for (const build_case& b : {build_case{dvr_build_kind::current, 84}, build_case{dvr_build_kind::earlier, 90}}) {
    SCOPED_TRACE(b.data_stop);
    dvr_build_set_for_test(b.build);
    set_remote(0, 0);
    open();
    test_json elements = test_json::array(), inks = test_json::array();
    const int widths[6] = {68, 105, 105, b.data_stop, b.data_stop, 576 - 105 - 105 - 237};
    const char* const headers[6] = {" ID", "Baudrate", "Parity", "Data", "Stop", "Duplex"};
    const char* const values[6] = {"001", "9600", "None", "8", "1", "Half Duplex"};
    int x = 72;
    for (int c = 0; c < 6; ++c) {
      elements.push(test_cell_probe(x, 170, 0, widths[c], 0x22, headers[c], false));
      elements.push(test_cell_probe(x, 170, 1, widths[c], 0x00, values[c], false));
      x += widths[c];
    }
    elements.push(test_cell_probe(72, 105, 0, 173, 0x22, "Device", false));
    elements.push(test_cell_probe(72 + 173, 105, 0, 300, 0x10, "None", true));
    elements.push(test_cell_probe(72, 280, 0, 173, 0x22, "Remocon", false));
    elements.push(test_cell_probe(72 + 173, 280, 0, 120, 0x10, "Off", false));
    elements.push(test_cell_probe(72 + 173 + 120, 280, 0, 165, 0x00, "ID : 05", false));
    inks.push(test_ink_probe("Remote Control Device", 132, 50, "ffffff").set("font", 2));
    h.expect(h.shot("remote_ctrl_" + std::to_string(b.data_stop)),
             test_json::object().set("base", "unknown").set("elements", elements).set("ink", inks));
    EXPECT_TRUE(h.check());
    close();
    dvr_build_set_for_test(dvr_build_linked());
  }
}

// The keyboard ID's spin box opens over its cell's plain fill at the left
// margin + 82 (a wide screen) and 200 + twice the top margin: one line above
// the keyboard row, which lies at 170 + twice the top margin + 31.
TEST(remote_ctrl_picture, KeyboardIdBoxSitsOneLineAboveItsRow) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 is needed for the screen checker";
  for (const int width : {720, 800}) {
    SCOPED_TRACE(width);
    screen_harness_options o;
    o.width = width;
    o.height = width == 800 ? 600 : 480;
    screen_harness h(o);
    set_remote(1, 0);
    h.open(get_remote_ctrl_menu());
    h.key(D);
    h.key(E);
    h.key(U);
    const int L = h.left(), T = h.top();
    // The cell's fill only, drawn plain as the box opens.
    test_json cell = test_json::object().set("cell", test_json::object()
                                                         .set("x", L + 72)
                                                         .set("y", 170 + 2 * T)
                                                         .set("row", 1)
                                                         .set("margin", 10)
                                                         .set("width", 68)
                                                         .set("state", 0x10)
                                                         .set("text", "001")
                                                         .set("flags", 1)
                                                         .set("focused", false));
    test_json box = test_json::object()
                        .set("x", L + 82)
                        .set("y", 200 + 2 * T)
                        .set("min", 0)
                        .set("max", 255)
                        .set("value", 1)
                        .set("step", 1)
                        .set("digits", 3)
                        .set("keys", test_json::array().push("up"));
    h.expect(h.shot("remote_ctrl_id_box_" + std::to_string(width)),
             test_json::object()
                 .set("base", "unknown")
                 .set("elements", test_json::array().push(cell).push(test_json::object().set("trimbox", box))));
    EXPECT_TRUE(h.check());
    h.key(M);
    h.key(M);
  }
}

}  // namespace
