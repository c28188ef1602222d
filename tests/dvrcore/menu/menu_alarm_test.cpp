// The Alarm Detection Setup screen in the screen harness: the mask texts,
// OK, Cancel and MENU, the focus movement with Off sensors and in
// one-channel mode, each fill-down column, both choosers (only their OK
// writes; an empty camera choice refused; " All" of the outputs is 0x1F),
// and the page and choosers against the screen checker.
#include "menu_alarm.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channel_screen_fixture.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_alarm_testing.h"
#include "menu_control.h"
#include "menu_key_letters.h"
#include "menu_page.h"
#include "mid_osg_popup.h"
#include "mid_util_variant_testing.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

// Turns a UTF-16 text into a byte string by keeping the low byte of each code unit, which is
// enough for the ASCII labels compared here. A null pointer gives an empty string.
std::string narrow(const char16_t* s) {
  std::string out;
  for (; s != nullptr && *s != 0; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

// One mask with the text expected from the alarm-output formatter (out) and from the camera
// formatter (cams).
struct mask_case {
  uint32_t mask;
  const char* out;
  const char* cams;
};
// Bit i stands for camera or output i + 1, so 0x05 gives "1,3" and 0x0402 gives "2,11". On the
// output side, bit 4 reads as Beep, so 0x12 is "2,Beep" for outputs but "2,5" for cameras. Camera
// lists longer than three names end in "...", and a full mask reads " All".
const mask_case kMasks[] = {
    {0, "None", "None"},      {0x1F, " All", "1,2,3,..."}, {0x05, "1,3", "1,3"},
    {0x12, "2,Beep", "2,5"},  {0x10, "Beep", "5"},         {0x0F, "1,2,3,4", "1,2,3,..."},
    {0x07, "1,2,3", "1,2,3"}, {0x0402, "2", "2,11"},       {0xFFFF, "1,2,3,4,Beep", " All"},
    {0x8000, "None", "16"},
};

TEST(alarm_masks, TextsOfBothMasks) {
  for (const mask_case& m : kMasks) {
    SCOPED_TRACE(m.mask);
    char16_t a[ALARM_MASK_TEXT_LEN], b[ALARM_MASK_TEXT_LEN];
    // The output text is compared only for masks of at most five bits, so the out strings of
    // 0x0402, 0xFFFF and 0x8000 go unchecked.
    if (m.mask <= 0x1F) {
      EXPECT_EQ(narrow(alarm_out_mask_text(m.mask, a)), m.out);
    }
    EXPECT_EQ(narrow(alarm_cam_mask_text(m.mask, b)), m.cams);
  }
}

// The live record's sensors: state of sensor i + 1 from `state`, cameras
// 1 << i, output 1, duration 2.
void set_sensors(const std::vector<int>& state) {
  // The live configuration is written under its recursive mutex, the same lock the fixtures below
  // take.
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  alarm_sensor* s = getconf_event_ptr()->m_event_alarm.sensor;
  for (int i = 0; i < CONF_SENSORS; ++i) {
    // Sensors past the given list default to state 1, so set_sensors({}) leaves every sensor on,
    // each recording only its own camera.
    s[i].state = i < static_cast<int>(state.size()) ? state[i] : 1;
    s[i].cams = 1u << i;
    s[i].alarm_out = 1;
    s[i].beep_out = 2;
  }
}

// Binds the generic channel-screen fixture to the alarm screen and its table, with the default
// screen options unless a subclass passes others.
class alarm : public channel_screen_test {
 protected:
  explicit alarm(const screen_harness_options& o = screen_harness_options())
      : channel_screen_test(get_alarm_menu, alarm_table, o) {}
};

TEST_F(alarm, OkAnnouncesOnlyAChangeMenuAndCancelWriteNothing) {
  set_sensors({});
  sysconf_record before;
  sysconf_snapshot(&before);
  open();
  // The focus opens on sensor 1's State cell.
  EXPECT_EQ(t()->cur_row, 1);
  EXPECT_EQ(t()->cur_col, 1);
  // OK unchanged: nothing announced.
  keys({U, U, R, E});
  EXPECT_EQ(h.current(), &parent);
  EXPECT_TRUE(updates().empty());
  // Sensor 1 Off, then MENU, and again with Cancel.
  for (bool cancel : {false, true}) {
    open();
    keys({E, U, E});
    // The change lives only in the screen's working copy until OK.
    EXPECT_EQ(alarm_work()[0].state, 0);
    if (cancel)
      keys({U, U, L, E});
    else
      keys({M});
    EXPECT_EQ(h.current(), &parent);
    EXPECT_TRUE(updates().empty());
  }
  sysconf_record now;
  sysconf_snapshot(&now);
  // Comparing the whole snapshot byte for byte shows that neither MENU nor Cancel touched any
  // setting.
  EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0);
  // Sensor 1 Off with OK: one {81, 4, 1}.
  open();
  keys({E, U, E, U, U, R, E});
  const std::vector<dvr_message> u = updates();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].p1, 4u);
  EXPECT_EQ(u[0].p2, 1u);
  EXPECT_EQ(getconf_event_ptr()->m_event_alarm.sensor[0].state, 0);
}

struct move_case_alarm {
  const char* name;
  std::vector<uint32_t> keys;
  int row, col;
};
// Row index of the button row: the header is row 0 and sensors 1 to 8 are rows 1 to 8.
constexpr int kButtons = 9;

// Sensors 3 and 6 Off.
const move_case_alarm kMoves[] = {
    {"up from sensor 1 to the header", {U}, 0, 1},
    {"up from the header to the buttons", {U, U}, kButtons, 0},
    {"right over every column, wrapping", {R, R, R, R}, 1, 1},
    {"left wraps to Duration", {L}, 1, 4},
    {"down in State stops on an Off sensor", {D, D}, 3, 1},
    {"left/right do nothing on an Off sensor", {D, D, R, L}, 3, 1},
    {"down in Cam passes sensors 3 and 6", {R, D, D, D, D}, 7, 2},
    {"up in Alarm-Out passes them too", {U, U, U, R, R, U, U}, 5, 3},
    {"down from the last sensor to the buttons", {U, U, U, D}, kButtons, 0},
};

// Each case starts from the same sensors and a freshly opened screen, so the moves never depend on
// an earlier case. For example, four DOWNs in the Cam column visit sensors 2, 4, 5 and 7 and end
// on row 7.
TEST_F(alarm, FocusMovesOverTheSensorsThatAreOn) {
  for (const move_case_alarm& m : kMoves) {
    SCOPED_TRACE(m.name);
    set_sensors({1, 2, 0, 1, 1, 0, 1, 1});
    open();
    for (uint32_t k : m.keys) h.key(k);
    EXPECT_EQ(t()->cur_row, m.row);
    EXPECT_EQ(t()->cur_col, m.col);
    h.key(M);
    ASSERT_EQ(h.current(), &parent);
    // MENU returned to the parent, and menu_back() steps off it before the next case opens the
    // screen again.
    menu_back();
  }
}

TEST_F(alarm, ChoosingNoOrNcRevivesAnOffRow) {
  set_sensors({1, 1, 0});
  open();
  keys({D, D});
  // Sensor 3 is Off, so its Cam cell is drawn pale (state 0x00) and cannot take the focus.
  EXPECT_EQ(t()->rows[3]->cells[2]->state, 0x00u);
  // ENTER on State, DOWN, ENTER picks the next state (1), which makes the row's later cells
  // selectable again.
  keys({E, D, E});
  EXPECT_EQ(alarm_work()[2].state, 1);
  EXPECT_EQ(t()->rows[3]->cells[2]->state, 0x10u);
  h.key(R);
  EXPECT_EQ(t()->cur_col, 2);
}

TEST_F(alarm, FillDownCopiesEachColumnFromThePageFirstSensor) {
  // Sensor 2 starts Off and sensor 9 lies beyond the page's eight rows; the fill-down must
  // overwrite the first and leave the second alone.
  set_sensors({2, 0, 1, 1, 1, 1, 1, 1, 1});
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    alarm_sensor& s = getconf_event_ptr()->m_event_alarm.sensor[0];
    s.cams = 0x0003;
    s.alarm_out = 0x12;
    s.beep_out = 6;
  }
  open();
  alarm_sensor* w = alarm_work();
  h.key(U);  // the header's State
  // ENTER on each header column in turn copies that column from sensor 1 into sensors 1 to 8.
  // Earlier columns must still hold their copied values as the loop moves right.
  for (int col = 1; col <= 4; ++col) {
    SCOPED_TRACE(col);
    h.key(E);
    for (int i = 0; i < 8; ++i) {
      if (col >= 1) {
        EXPECT_EQ(w[i].state, 2) << i;
      }
      if (col >= 2) {
        EXPECT_EQ(w[i].cams, 0x0003u) << i;
      }
      if (col >= 3) {
        EXPECT_EQ(w[i].alarm_out, 0x12) << i;
      }
      if (col >= 4) {
        EXPECT_EQ(w[i].beep_out, 6) << i;
      }
    }
    EXPECT_EQ(w[8].state, 1);
    EXPECT_EQ(w[8].cams, 1u << 8);
    h.key(R);
  }
  // Every sensor is now state 2 (N.C), so none is Off, and each row's Alarm-Out cell is active
  // (0x10), sensor 2's included.
  for (int r = 1; r < 9; ++r) EXPECT_EQ(t()->rows[r]->cells[3]->state, 0x10u) << r;
}

TEST_F(alarm, CameraChooserWritesOnlyOnOk) {
  set_sensors({});
  open();
  // The chooser opens with sensor 1's mask, which is camera 1 only.
  keys({R, E});  // sensor 1's Cam: camera 1 set
  ASSERT_NE(alarm_chooser(), nullptr);
  // Camera 2 ticked, then MENU: unchanged.
  keys({R, E, M});
  EXPECT_EQ(alarm_chooser(), nullptr);
  EXPECT_EQ(alarm_work()[0].cams, 1u);
  EXPECT_EQ(h.current(), get_alarm_menu()) << "MENU closed only the chooser";
  // Camera 2 ticked, Cancel: unchanged.  The buttons: " All", OK, Cancel.
  keys({E, R, E, D, D, D, D, R, R, E});
  EXPECT_EQ(alarm_chooser(), nullptr);
  EXPECT_EQ(alarm_work()[0].cams, 1u);
  // Camera 2 ticked, OK: cameras 1 and 2.
  keys({E, R, E, D, D, D, D, R, E});
  EXPECT_EQ(alarm_chooser(), nullptr);
  // Cameras 1 and 2 make the mask 0x3.
  EXPECT_EQ(alarm_work()[0].cams, 3u);
  // Nothing ticked: OK refused with a box; MENU takes the box off, the
  // chooser stays; Cancel then leaves the mask.
  keys({E, E, R, E, D, D, D, D, R, E});
  ASSERT_NE(alarm_chooser(), nullptr);
  keys({E});
  ASSERT_NE(alarm_chooser(), nullptr);
  EXPECT_EQ(alarm_work()[0].cams, 3u);
  keys({R, E});
  EXPECT_EQ(alarm_chooser(), nullptr);
  EXPECT_EQ(alarm_work()[0].cams, 3u);
  // " All" button then OK: all sixteen.
  keys({E, D, D, D, D, E, R, E});
  EXPECT_EQ(alarm_work()[0].cams, 0xFFFFu);
}

TEST_F(alarm, AlarmOutChooserAllStoresTheFiveBits) {
  set_sensors({});
  open();
  // Sensor 1 starts with output 1 only (alarm_out 1).
  keys({R, R, E});  // sensor 1's Alarm-Out: output 1
  ASSERT_NE(alarm_chooser(), nullptr);
  // " All" is the last cell (row 1, column 2); OK is the first button.
  keys({D, R, R, E, D, E});
  EXPECT_EQ(alarm_chooser(), nullptr);
  EXPECT_EQ(alarm_work()[0].alarm_out, 0x1F);
  // Output 1 off, Cancel: unchanged; then OK: 0x1E.
  keys({E, E, D, D, R, E});
  EXPECT_EQ(alarm_work()[0].alarm_out, 0x1F);
  keys({E, E, D, D, E});
  // Unticking output 1 from 0x1F leaves 0x1E.
  EXPECT_EQ(alarm_work()[0].alarm_out, 0x1E);
  // Everything cleared is allowed.
  keys({E, D, R, R, E, E, D, E});
  EXPECT_EQ(alarm_work()[0].alarm_out, 0);
}

TEST(alarm_out_popup, DropsBitsNoOutputAnswersTo) {
  screen_harness h;
  int32_t word = 0x3F;
  // Opening trims the word at once: 0x3F loses bit 5, leaving the five bits 0x1F.
  popup_rec* p = open_alarm_out_popup(&word);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(word, 0x1F);
  const dvr_message down = {msg_key_down, 0, 0, 0}, enter = {msg_key_enter, 0, 0, 0};
  popup_key(p, &down);
  popup_key(p, &down);
  // Two DOWNs reach the button row, whose first button is OK. ENTER answers 1, and the trimmed
  // word is what remains after closing.
  EXPECT_EQ(popup_key(p, &enter), 1);
  popup_close(p);
  EXPECT_EQ(word, 0x1F);
}

// Runs the alarm screen in one-channel mode. The flag is set both in the harness options and in
// the live monitoring settings, and the destructor clears the latter so later tests see every
// channel.
class alarm_one : public alarm {
 protected:
  static screen_harness_options one() {
    screen_harness_options o;
    o.only_one_channel = 1;
    return o;
  }
  alarm_one() : alarm(one()) {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    getconf_monitoring_ptr()->only_one_channel = 1;
  }
  ~alarm_one() override {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    getconf_monitoring_ptr()->only_one_channel = 0;
  }
};

TEST_F(alarm_one, SensorOneOnlyWithTheCamColumnPaleAndSkipped) {
  set_sensors({});
  open();
  // Only the header and sensor 1 remain, and the Cam column is pale.
  EXPECT_EQ(t()->row_count, 2);
  EXPECT_EQ(t()->rows[1]->cells[2]->state, 0x00u);
  h.key(R);
  EXPECT_EQ(t()->cur_col, 3);
  h.key(L);
  EXPECT_EQ(t()->cur_col, 1);
  // UP from sensor 1 lands on row 2, the button row one past the two table rows, rather than on
  // the header; DOWN then wraps back to sensor 1.
  h.key(U);
  EXPECT_EQ(t()->cur_row, 2);
  h.key(D);
  EXPECT_EQ(t()->cur_row, 1);
  h.key(D);
  EXPECT_EQ(t()->cur_row, 2);
}

// ---- pictures ----

// The table as the screen's design describes it: widths 90, 125, 103, 138
// and the rest, columns at x + 0, 90, 215, 318, 456 (the earlier build:
// 95, 125, 110, 138 and the rest less 12, at x + 0, 95, 220, 330, 468),
// header 0x22, sensor rows 0x01 then 0x10, Off sensors' cells after State
// 0x00; the mask texts given by the test.
struct row_texts {
  int state;
  const char* cams;
  const char* out;
  int duration;
};
// Builds the table the checker expects. At a usable width of 720, rest is 720 - 600 = 120, so
// Duration is 120 wide, or 108 in the earlier build. Below 720 the table starts 32 in instead of
// 72.
test_json design_table(const screen_harness& h, int cur_row, int cur_col, const row_texts* s, bool earlier = false) {
  const bool narrow = h.usable_width() < 720;
  const int x0 = h.left() + (narrow ? 32 : 72);
  const int rest = h.usable_width() - (narrow ? 520 : 600);
  const int widths[5] = {earlier ? 95 : 90, 125, earlier ? 110 : 103, 138, earlier ? rest - 12 : rest};
  const int offsets[5] = {0, widths[0], widths[0] + 125, widths[0] + 125 + widths[2],
                          widths[0] + 125 + widths[2] + 138};
  static const char* const kState[] = {"Off", "N.O", "N.C"};
  static const char* const kDur[] = {"Off", "3sec", "5sec", "10sec", "20sec", "30sec", "Continuous"};
  test_json xs = test_json::array(), rows = test_json::array();
  for (int o : offsets) xs.push(x0 + o);
  for (int r = 0; r < 9; ++r) {
    test_json cells = test_json::array();
    const row_texts* a = r > 0 ? &s[r - 1] : nullptr;
    for (int c = 0; c < 5; ++c) {
      int state = 0x22;
      if (r > 0) state = c == 0 ? 0x01 : (c == 1 || a->state != 0) ? 0x10 : 0x00;
      test_json cell = test_json::object().set("margin", 10).set("width", widths[c]).set("state", state);
      if (r > 0) {
        char num[16];
        // The sensor number is right-aligned in three characters, so sensor 1 reads "  1".
        std::snprintf(num, sizeof num, "%3d", r);
        // The State and Duration texts index their lists by the row's state and duration. The
        // Duration column shows the sensor's beep_out value.
        const std::string texts[5] = {num, kState[a->state], a->cams, a->out, kDur[a->duration]};
        cell.set("text", texts[c]);
      }
      cells.push(cell);
    }
    rows.push(cells);
  }
  test_json headers = test_json::array();
  for (const char* t : {"  Sensor", "State", "Cam", "Alarm-Out", "Duration"}) headers.push(t);
  return test_json::object()
      .set("x", x0)
      .set("y", h.top() + 90)
      .set("column_x", xs)
      .set("header", headers)
      .set("marks", 0x1E)
      .set("option", 0)
      .set("rows", rows)
      .set("cur_row", cur_row)
      .set("cur_col", cur_col)
      .set("page", test_json());
}

test_json design_page(const screen_harness& h) {
  // Both arrays are static, so the button array the descriptor points at stays valid after the
  // function returns.
  static button_rec buttons[3];
  const bool narrow = h.usable_width() < 720;
  const int right = h.left() + h.usable_width();
  // On a wide screen the three buttons sit 380, 274 and 168 in from the right edge, 106 apart; on
  // a narrow one they sit 340, 234 and 128 in.
  buttons[0] = button_rec{right - (narrow ? 340 : 380), 0, u"9-16"};
  buttons[1] = button_rec{right - (narrow ? 234 : 274), 0, u"OK"};
  buttons[2] = button_rec{right - (narrow ? 128 : 168), 0, u"Cancel"};
  static menu_desc d;
  d = make_menu().page_bitmap(0).title_icon(18).title(u"Alarm Detection Setup").buttons(buttons, 3);
  return test_screen_page(d);
}

// An expectation that is an earlier shot with a single element drawn over it.
test_json over(const std::string& base, test_json element) {
  return test_json::object()
      .set("base", test_json::object().set("picture", base))
      .set("elements", test_json::array().push(std::move(element)));
}

test_json strings(std::initializer_list<const char*> l) {
  test_json a = test_json::array();
  for (const char* s : l) a.push(s);
  return a;
}

TEST_F(alarm, PageAndChoosersMatchTheScreenDesign) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 is needed for the screen checker";
  // Sets the sensors so that each row's texts below follow from the masks. For example, cameras
  // 0x000F read "1,2,3,..." and outputs 0x12 read "2,Beep". Sensor 3 is Off, and sensor 6's
  // beep_out of 6 shows as "Continuous".
  set_sensors({1, 2, 0, 1, 1, 1, 1, 1});
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    alarm_sensor* s = getconf_event_ptr()->m_event_alarm.sensor;
    s[0].cams = 0x000F;
    s[0].alarm_out = 0x12;
    s[1].cams = 0xFFFF;
    s[1].alarm_out = 0x1F;
    s[3].cams = 0x0402;
    s[3].alarm_out = 0;
    s[4].alarm_out = 0x10;
    s[5].beep_out = 6;
  }
  const row_texts rows[8] = {
      {1, "1,2,3,...", "2,Beep", 2}, {2, " All", " All", 2}, {0, "3", "1", 2}, {1, "2,11", "None", 2},
      {1, "5", "Beep", 2},           {1, "6", "1", 6},       {1, "7", "1", 2}, {1, "8", "1", 2}};
  open();
  const std::string p0 = h.shot("alarm_p0");
  h.expect(p0, test_json::object().set(
                   "elements", test_json::array()
                                   .push(design_page(h))
                                   .push(test_json::object().set("table_object", design_table(h, 1, 1, rows)))));
  // The camera chooser of sensor 1 (cameras 1-4 ticked), camera 5 ticked.
  h.key(R);
  // The page with the Cam cell focused, taken before ENTER, is the base the chooser is drawn over.
  const std::string cell = h.shot("alarm_cam_cell");
  // ENTER opens the chooser; DOWN and ENTER tick camera 5. The expectation gives the chooser's
  // value at opening and the presses the checker replays on it.
  keys({E, D, E});
  test_json cams = test_json::array();
  for (int i = 1; i <= 16; ++i) {
    char b[8];
    std::snprintf(b, sizeof b, "CH%02d", i);
    cams.push(b);
  }
  test_json chooser = test_json::object()
                          .set("rows", 4)
                          .set("columns", 4)
                          .set("widths", test_json::array({88, 88, 88, 88}))
                          .set("value", 0x000F)
                          .set("check_mask", 0xFFFF)
                          .set("numeric_mask", 0)
                          .set("all_mask", 0xFFFF)
                          .set("all_index", 16)
                          .set("centre", false)
                          .set("require_one", true)
                          .set("texts", cams)
                          .set("keys", strings({"down", "enter"}));
  h.expect(h.shot("alarm_cam_chooser"), over(cell, test_json::object().set("table_popup", chooser)));
  // MENU closes the chooser without writing, so the Alarm-Out chooser opens on the unchanged row.
  h.key(M);
  // The alarm-out chooser of sensor 1 (2 and Beep), " All" chosen.
  h.key(R);
  const std::string cell2 = h.shot("alarm_out_cell");
  // ENTER, DOWN, RIGHT, RIGHT, ENTER ticks " All", the sixth text. Its all mask 0x1F covers the
  // five outputs, while check_mask 0x3F covers all six cells.
  keys({E, D, R, R, E});
  test_json outs = test_json::object()
                       .set("rows", 2)
                       .set("columns", 3)
                       .set("widths", test_json::array({88, 88, 88}))
                       .set("value", 0x12)
                       .set("check_mask", 0x3F)
                       .set("numeric_mask", 0)
                       .set("all_mask", 0x1F)
                       .set("all_index", 5)
                       .set("centre", false)
                       .set("require_one", false)
                       .set("texts", strings({"1", "2", "3", "4", "Beep", " All"}))
                       .set("keys", strings({"down", "right", "right", "enter"}));
  // ENTER first redraws the cell plain (it lies outside this small box).
  test_json plain = design_table(h, 1, 3, rows);
  plain.set("row", 1).set("column", 3).set("flags", 3).set("focused", false);
  h.expect(h.shot("alarm_out_chooser"), test_json::object()
                                            .set("base", test_json::object().set("picture", cell2))
                                            .set("elements", test_json::array()
                                                                 .push(test_json::object().set("table_cell", plain))
                                                                 .push(test_json::object().set("table_popup", outs))));
  h.key(M);
  // Runs the screen checker over every expectation recorded above.
  EXPECT_TRUE(h.check());
}

// The earlier build's table in every screen mode: Sensor and Cam wider,
// Duration narrower, the columns after them shifted.
TEST(alarm_earlier, PageMatchesTheScreenDesign) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 is needed for the screen checker";
  // The scope switches the screen to the earlier build's layout for the whole test.
  const dvr_build_scope earlier(dvr_build_kind::earlier);
  for (const screen_harness_options& o :
       {screen_harness_options{640, 480}, screen_harness_options{720, 480}, screen_harness_options{800, 600}}) {
    // Each screen mode gets a fresh harness, and the screen is closed at the end of each pass.
    SCOPED_TRACE(o.width);
    screen_harness h(o);
    set_sensors({1, 2, 0, 1, 1, 1, 1, 1});
    // With set_sensors' defaults, each sensor records only its own camera and drives output 1.
    const row_texts rows[8] = {{1, "1", "1", 2}, {2, "2", "1", 2}, {0, "3", "1", 2}, {1, "4", "1", 2},
                               {1, "5", "1", 2}, {1, "6", "1", 2}, {1, "7", "1", 2}, {1, "8", "1", 2}};
    menu_desc parent = make_menu().page_bitmap(0);
    h.open(&parent);
    h.open(get_alarm_menu());
    h.expect(h.shot("alarm_earlier_" + std::to_string(o.width)),
             test_json::object().set(
                 "elements", test_json::array()
                                 .push(design_page(h))
                                 .push(test_json::object().set("table_object", design_table(h, 1, 1, rows, true)))));
    // Closes the whole menu so the next mode's harness starts from live view.
    menu_exit();
    EXPECT_TRUE(h.check());
  }
}

}  // namespace
