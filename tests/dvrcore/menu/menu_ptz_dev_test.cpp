// The PTZ Device screen in the screen harness: the focus moves (the
// header's ID cell never focused, the four places of the button row, one
// channel), the editors and their two MENU behaviours, where the lists
// open, fill-down, the page button, the serial-mode cell and the OK path.
#include "menu_ptz_dev.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channel_screen_fixture.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_key_letters.h"
#include "menu_page.h"
#include "menu_ptz_dev_testing.h"
#include "mid_util_first_hdd.h"
#include "test_json.h"
#include "test_screen_harness.h"
#include "test_screen_probes.h"

namespace {

// Row indices run 0 for the header, 1 to 8 for a page's cameras, and 9 for the button row; with
// eight camera rows the button row's index equals the table's row_count, which press_ok relies on.
constexpr int kButtonRow = 9;
// Pixels between rows; a list opened with its top at row r is expected at y0 + r * 31, so row 5
// gives y0 + 155.
constexpr int kRowPitch = 31;

// Cameras i + 1 at address i + 1, protocol 0, 9600 8N1; half duplex.
void set_cameras_ptz_dev() {
  // The seed values are written under the configuration lock, as every other write to the record
  // in these tests is.
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  ptz_dev_conf& p = getconf_camera_ptr()->m_ptz_dev;
  // Fields go id, protocol, baudrate, parity, data, stop, as the page test reads them: baud index
  // 4 shows "9600", data 1 shows "8", stop 0 shows "1".
  for (int i = 0; i < CONF_CAMS; ++i) p.cams[i] = {i + 1, 0, 4, 0, 1, 0};
  // Serial mode 0 is the "Half Duplex" the page test expects in the serial-mode cell.
  p.serial_mode = 0;
}

class ptz_dev : public channel_screen_test {
 protected:
  // The options let the subclasses below ask for a first disk or a single channel; the cameras are
  // reseeded in every fixture, so each test starts from the same record.
  explicit ptz_dev(const screen_harness_options& o = screen_harness_options())
      : channel_screen_test(get_ptz_dev_menu, ptz_dev_table, o) {
    set_cameras_ptz_dev();
  }
  using channel_screen_test::keys;
  // Without the using-declaration above, this overload would hide the base class's keys overloads.
  void keys(const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids) h.key(id);
  }
  // MENU until the parent is back (an open editor takes the first).
  void close() {
    // At most three MENU presses: one closes an open editor, the next leaves the screen; the bound
    // keeps a screen that never returns from looping forever, and the assertion then fails the
    // test.
    for (int i = 0; i < 3 && h.current() != &parent; ++i) h.key(M);
    ASSERT_EQ(h.current(), &parent);
    menu_back();
  }
};

// Keys pressed from a freshly opened screen, and the focus row, column and page expected
// afterwards.
struct move_case_ptz_dev {
  const char* name;
  std::vector<uint32_t> keys;
  int row, col, page;
};

// Columns are 0 Cam to 6 Stop on camera rows; on the button row 0 is serial mode, 1 page, 2 OK, 3
// Cancel.
const move_case_ptz_dev kMovesPtzDev[] = {
    {"opens on camera 1's ID", {}, 1, 1, 0},
    {"up from camera 1's ID passes the header's ID to the serial-mode cell", {U}, kButtonRow, 0, 0},
    {"right from the ID to Protocol", {R}, 1, 2, 0},
    {"left from the ID wraps to Stop", {L}, 1, 6, 0},
    {"right from Stop wraps to the ID", {L, R}, 1, 1, 0},
    {"up from camera 1's Protocol reaches the header", {R, U}, 0, 2, 0},
    {"left on the header wraps from Protocol to Stop", {R, U, L}, 0, 6, 0},
    {"right on the header wraps from Stop to Protocol", {R, U, L, R}, 0, 2, 0},
    {"up from the button row lands on camera 8's ID", {U, U}, 8, 1, 0},
    {"down from camera 8 reaches the serial-mode cell", {U, U, D}, kButtonRow, 0, 0},
    {"down from the button row lands on camera 1's ID", {U, D}, 1, 1, 0},
    {"the button row: serial mode, page, OK, Cancel", {U, R, R, R}, kButtonRow, 3, 0},
    {"the button row wraps right", {U, R, R, R, R}, kButtonRow, 0, 0},
    {"the button row wraps left", {U, L}, kButtonRow, 3, 0},
    {"LEFT inside an open spin box moves nothing", {E, L, R}, 1, 1, 0},
    {"the page button flips to cameras 9-16", {U, R, E}, kButtonRow, 1, 1},
};

TEST_F(ptz_dev, FocusMovesAsTheScreenDescribes) {
  for (const move_case_ptz_dev& m : kMovesPtzDev) {
    SCOPED_TRACE(m.name);
    // Reopening for each case makes every sequence start on camera 1's ID.
    open();
    keys(m.keys);
    EXPECT_EQ(t()->cur_row, m.row);
    EXPECT_EQ(t()->cur_col, m.col);
    EXPECT_EQ(ptz_dev_page(), m.page);
    EXPECT_FALSE(t()->cur_row == 0 && t()->cur_col == 1) << "the header's ID cell took the focus";
    close();
  }
}

TEST_F(ptz_dev, SpinBoxKeepsOnMenuAndDropdownsDiscard) {
  open();
  // ID: 001 up six to 007, MENU keeps it.
  keys({E, U, U, U, U, U, U, M});
  EXPECT_EQ(ptz_dev_work()->cams[0].id, 7);
  EXPECT_FALSE(ptz_dev_editing());
  EXPECT_EQ(h.current(), get_ptz_dev_menu()) << "MENU only closed the spin box";
  // ENTER keeps too; DOWN at 0 wraps to 255.
  keys({D, E, D, D, E});
  EXPECT_EQ(ptz_dev_work()->cams[1].id, 0);
  keys({E, D, E});
  EXPECT_EQ(ptz_dev_work()->cams[1].id, 255);
  // Protocol: MENU discards the highlighted entry, ENTER takes it.
  keys({R, E, D, D, M});
  EXPECT_EQ(ptz_dev_work()->cams[1].protocol, 0);
  EXPECT_EQ(h.current(), get_ptz_dev_menu());
  keys({E, D, D, E});
  EXPECT_EQ(ptz_dev_work()->cams[1].protocol, 2);
  // Nothing reaches the record before OK.
  EXPECT_EQ(getconf_camera_ptr()->m_ptz_dev.cams[0].id, 1);
  close();
}

TEST_F(ptz_dev, ProtocolListAlwaysOpensAtTheFirstCameraRow) {
  // y0 is the header row's y; for row 8 the Parity list is expected at y0 + 6 * 31 and the
  // Baudrate list at y0 + 2 * 31.
  const int y0 = h.top() + 90;
  struct list_case {
    int row, column, top_row;
  } cases[] = {
      {1, 2, 1}, {5, 2, 1}, {8, 2, 1},  // 13 entries: always at row 1
      {5, 4, 5},                        // Parity (3): beside its row
      {8, 4, 6},                        // ... but ending by row 10
      {8, 3, 2},                        // Baudrate (7)
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " column " + std::to_string(c.column));
    open();
    // Focus starts on row 1, column 1 (ID), so reaching row r and column c takes r - 1 DOWNs and c
    // - 1 RIGHTs.
    for (int r = 1; r < c.row; ++r) h.key(D);
    for (int k = 1; k < c.column; ++k) h.key(R);
    h.key(E);
    ASSERT_TRUE(ptz_dev_editing());
    EXPECT_EQ(ptz_dev_dropdown_y(), y0 + c.top_row * kRowPitch);
    close();
  }
  // The 13 protocols scroll: twelve DOWNs from "None" reach "Vexa ".
  open();
  keys({R, E});
  // Index 0 plus twelve DOWNs is 12, the last of the 13 protocols.
  for (int i = 0; i < 12; ++i) h.key(D);
  h.key(E);
  EXPECT_EQ(ptz_dev_work()->cams[0].protocol, 12);
  close();
}

TEST_F(ptz_dev, FillDownCopiesThePageFirstCamera) {
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    ptz_dev_conf& p = getconf_camera_ptr()->m_ptz_dev;
    p.cams[0].protocol = 7;
    p.cams[0].baudrate = 2;
    p.cams[8].protocol = 1;
  }
  open();
  // ENTER on a header cell copies that column from the page's first camera to the other seven on
  // the page.
  keys({R, U, E});  // the header's Protocol
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ptz_dev_work()->cams[i].protocol, 7) << i;
  EXPECT_EQ(ptz_dev_work()->cams[8].protocol, 1) << "page 1 is not touched";
  for (int i = 1; i < 8; ++i) EXPECT_EQ(ptz_dev_work()->cams[i].baudrate, 4) << "only the column";
  EXPECT_EQ(ptz_dev_work()->cams[3].id, 4) << "IDs are not filled";
  // Page 1 from camera 9.
  keys({U, R, E, D, R, U, E});
  ASSERT_EQ(ptz_dev_page(), 1);
  ASSERT_EQ(t()->cur_row, 0);
  ASSERT_EQ(t()->cur_col, 2);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(ptz_dev_work()->cams[i].protocol, 1) << i;
  EXPECT_EQ(ptz_dev_work()->cams[0].protocol, 7);
  close();
}

TEST_F(ptz_dev, SerialModeCellTakesItsOwnDropdown) {
  open();
  // UP reaches the serial-mode cell; DOWN highlights the next entry and MENU throws it away.
  keys({U, E, D, M});
  EXPECT_EQ(ptz_dev_work()->serial_mode, 0) << "MENU discards";
  EXPECT_EQ(h.current(), get_ptz_dev_menu());
  keys({E, L, R});
  EXPECT_TRUE(ptz_dev_editing()) << "LEFT/RIGHT are swallowed while it is open";
  EXPECT_EQ(t()->cur_col, 0);
  // This list opens 104 pixels above the screen's bottom rather than beside a camera row.
  EXPECT_EQ(ptz_dev_dropdown_y(), h.height() - 104);
  keys({D, E});
  EXPECT_EQ(ptz_dev_work()->serial_mode, 1);
  close();
}

// A first disk is set up so that OK has somewhere to save.
class ptz_dev_disk : public ptz_dev {
 protected:
  static screen_harness_options disk() {
    screen_harness_options o;
    o.first_disk = true;
    return o;
  }
  ptz_dev_disk() : ptz_dev(disk()) {}
  // UP to the button row, RIGHT to OK, ENTER.
  void press_ok() {
    // Both loops are bounded so a focus that never reaches the button row or OK cannot hang the
    // test.
    for (int i = 0; i < 12 && t()->cur_row != t()->row_count; ++i) h.key(U);
    for (int i = 0; i < 4 && t()->cur_col != 2; ++i) h.key(R);
    h.key(E);
  }
};

TEST_F(ptz_dev_disk, OkWritesBackSavesAndAnnouncesOnlyAChange) {
  ASSERT_EQ(first_hdd_init(), 0);
  sysconf_record before;
  // The whole configuration record is snapshotted, and OK without edits must leave it
  // byte-for-byte equal and send no update.
  sysconf_snapshot(&before);
  open();
  press_ok();
  EXPECT_EQ(h.current(), &parent);
  EXPECT_TRUE(updates().empty());
  sysconf_record now;
  sysconf_snapshot(&now);
  EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0);
  menu_back();

  // Camera 5: Torvale, ID 007; camera 2: Pel-D at 2400; full duplex.
  open();
  // Four DOWNs reach camera 5; its ID 5 plus two UPs gives 7.
  keys({D, D, D, D, E, U, U, E});              // camera 5's ID 005 -> 007
  keys({R, E, D, E});                          // its protocol "Torvale"
  // Three UPs keep the Protocol column and reach camera 2; seven DOWNs from "None" give index 7,
  // "Pel-D".
  keys({U, U, U, E, D, D, D, D, D, D, D, E});  // camera 2 "Pel-D"
  // Baud index 4 minus two UPs is 2, "2400".
  keys({R, E, U, U, E});                       // at 2400
  // From camera 2, UP to camera 1, the header, then the serial-mode cell; one DOWN selects mode 1.
  keys({U, U, U, E, D, E});                    // full duplex
  press_ok();
  EXPECT_EQ(h.current(), &parent);
  const std::vector<dvr_message> u = updates();
  // However many fields changed, OK sends exactly one update message.
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].p1, 1u);
  EXPECT_EQ(u[0].p2, 1u);
  EXPECT_EQ(u[0].p3, 0u);
  const ptz_dev_conf& p = getconf_camera_ptr()->m_ptz_dev;
  EXPECT_EQ(p.cams[4].id, 7);
  EXPECT_EQ(p.cams[4].protocol, 1);
  EXPECT_EQ(p.cams[1].protocol, 7);
  EXPECT_EQ(p.cams[1].baudrate, 2);
  EXPECT_EQ(p.serial_mode, 1);
  menu_back();
}

class ptz_dev_one : public ptz_dev {
 protected:
  static screen_harness_options one() {
    screen_harness_options o;
    o.only_one_channel = 1;
    return o;
  }
  ptz_dev_one() : ptz_dev(one()) {}
};

TEST_F(ptz_dev_one, ShowsCameraOneAndPassesTheHeaderOver) {
  const move_case_ptz_dev moves[] = {
      {"up from camera 1 to the button row", {U}, 2, 0, 0},
      {"up from camera 1's Protocol too", {R, U}, 2, 0, 0},
      {"down from camera 1 to the button row", {D}, 2, 0, 0},
      {"down from the button row to camera 1", {D, D}, 1, 1, 0},
      {"up from the button row to camera 1", {U, U}, 1, 1, 0},
      {"the page button still flips", {U, R, E}, 2, 1, 1},
  };
  for (const move_case_ptz_dev& m : moves) {
    SCOPED_TRACE(m.name);
    open();
    // With one channel the table has two rows, so the button row is row 2 and the header is
    // skipped in both directions.
    EXPECT_EQ(t()->row_count, 2);
    keys(m.keys);
    EXPECT_EQ(t()->cur_row, m.row);
    EXPECT_EQ(t()->cur_col, m.col);
    EXPECT_EQ(ptz_dev_page(), m.page);
    close();
  }
}

}  // namespace

namespace {

// Page 0 at 720 x 480 in language slot 0, as the screen's design gives it:
// columns 58, 65, 120, 105, 82, 77 and the rest of 720 - 144 from x 72,
// rows 31 apart from y 90; the serial-mode label 103 and its cell 73 lines
// above the bottom.
TEST_F(ptz_dev, PageMatchesTheScreenDesign) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 is needed for the screen checker";
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    ptz_dev_conf& p = getconf_camera_ptr()->m_ptz_dev;
    p.cams[1].protocol = 7;
    p.cams[1].baudrate = 2;
    p.cams[4].protocol = 1;
    p.cams[4].parity = 1;
  }
  open();
  // The six design widths total 507; the last column takes the rest of 576 (720 - 144), which is
  // 69.
  const int widths[7] = {58, 65, 120, 105, 82, 77, 576 - 507};
  const char* const protocols[13] = {"None",  "Torvale", "Vic.", "Pan.", "AD",   "Phi.", "Ern.",
                                     "Pel-D", "Pel-P",   "Vcl.", "Dia.", "Kal.", "Vexa "};
  const char* const bauds[7] = {"600", "1200", "2400", "4800", "9600", "19200", "38400"};
  const char* const parities[3] = {"None", "Even", "Odd"};
  test_json elements = test_json::array(), inks = test_json::array();
  const ptz_dev_conf& p = getconf_camera_ptr()->m_ptz_dev;
  for (int r = 1; r <= 8; ++r) {
    const ptz_cam& c = p.cams[r - 1];
    char id[8];
    // IDs are shown zero-padded to three digits, so ID 1 reads "001".
    std::snprintf(id, sizeof id, "%03d", c.id);
    const std::string texts[7] = {
        "", id, protocols[c.protocol], bauds[c.baudrate], parities[c.parity], c.data ? "8" : "7", c.stop ? "2" : "1"};
    int x = 72;
    for (int col = 0; col < 7; ++col) {
      if (col == 0) {
        elements.push(test_cell_probe(x, 90, r, widths[0], 0x01, std::to_string(r), false, widths[0]));
      } else {
        // Only camera 1's ID is expected focused, since the screen opens there.
        elements.push(test_cell_probe(x, 90, r, widths[col], 0x10, texts[col], r == 1 && col == 1));
      }
      x += widths[col];
    }
  }
  // Serial mode 0 is shown as "Half Duplex" in a 130-wide cell 73 lines above the 480-line bottom.
  elements.push(test_cell_probe(72, 480 - 73, 0, 130, 0x10, "Half Duplex", false));
  inks.push(test_ink_probe("PTZ Device", 132, 50, "ffffff").set("font", 2));
  inks.push(test_ink_probe("Serial Mode    :", 72, 480 - 103, "bfc9ea"));
  int x = 72;
  const char* const headers[7] = {"Cam", " ID", "Protocol", "Baudrate", "Parity", "Data", "Stop"};
  for (int col = 0; col < 7; ++col) {
    // Each header's text is expected 10 pixels right of its column's left edge, at y 97.
    inks.push(test_ink_probe(headers[col], x + 10, 97, "cdcdcd"));
    x += widths[col];
  }
  h.expect(h.shot("ptz_dev"), test_json::object().set("base", "unknown").set("elements", elements).set("ink", inks));
  EXPECT_TRUE(h.check());
  close();
}

}  // namespace
