// The backup screen in the screen harness over fake storage devices, record
// index and backup task: the request Start hands over (checked by an
// independent reader of its bytes), when Start can be reached, the span as
// handed to the backup, the camera and group cells, the date/time edits and
// their snapping, the file name and the keyboard, the single-camera page,
// the disc margin, the size line's texts, the no-device page and the popups
// that follow the task.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bkup_control.h"
#include "main_controller_testing.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_backup.h"
#include "menu_backup_draw.h"
#include "menu_backup_draw_testing.h"
#include "menu_backup_testing.h"
#include "menu_control.h"
#include "menu_virt_kbd.h"
#include "menu_virt_kbd_testing.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_util_variant_testing.h"
#include "plat_clock.h"
#include "sim_clock.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

int32_t utc_backup(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<int32_t>(timegm(&tm));
}

// ---- the fakes ----
struct fake_device {
  int kind;
  int64_t free;
  std::string label;
  int erasable;
};
struct size_call {
  std::vector<int32_t> selected;
  int32_t from;
  int32_t to;
  int format;
};
struct fake_world {
  std::vector<fake_device> devices;
  std::vector<record_time_row> rows;
  int64_t estimate = 0;
  int32_t move_from_to = 0;  // non-zero: the estimate moves *from here
  std::vector<size_call> size_calls;
  int backup_run = 0;
  int scans = 0;
};
fake_world* g_w = nullptr;

int fake_refresh() { return static_cast<int>(g_w->devices.size()); }
int fake_scan(uint8_t (*ids)[12]) {
  ++g_w->scans;
  for (size_t i = 0; i < g_w->devices.size(); ++i)
    for (int b = 0; b < 12; ++b) ids[i][b] = static_cast<uint8_t>(0xB0 + 16 * i + b);
  return static_cast<int>(g_w->devices.size());
}
int index_of(const uint8_t* guid) { return (guid[0] - 0xB0) / 16; }
int fake_devtype(const uint8_t* guid, int* kind) {
  *kind = g_w->devices[index_of(guid)].kind;
  return 1;
}
int64_t fake_free(const uint8_t* guid) { return g_w->devices[index_of(guid)].free; }
int fake_label(const uint8_t* guid, char* label) {
  // As the storage layer may: far more than the screen's model field.
  std::snprintf(label, 256, "%s", g_w->devices[index_of(guid)].label.c_str());
  return 1;
}
int fake_erasable(const uint8_t* guid) { return g_w->devices[index_of(guid)].erasable; }
int fake_time_total(const record_time_request* q, record_time_row* rows, int32_t) {
  for (size_t i = 0; i < g_w->rows.size() && i < q->max_rows; ++i) rows[i] = g_w->rows[i];
  return static_cast<int>(g_w->rows.size());
}
int64_t fake_size(const int32_t selected[16], uint64_t[16], int32_t* from, int32_t to, int32_t[16], int format) {
  g_w->size_calls.push_back({std::vector<int32_t>(selected, selected + 16), *from, to, format});
  if (g_w->move_from_to != 0) *from = g_w->move_from_to;
  return g_w->estimate;
}
int fake_backup_run() { return g_w->backup_run; }
const backup_menu_sources kFakes = {fake_refresh,  fake_scan,       fake_devtype, fake_free,      fake_label,
                                    fake_erasable, fake_time_total, fake_size,    fake_backup_run};

const int32_t kFirst = utc_backup(2026, 3, 10, 14, 58, 30);
const int32_t kLast = kFirst + 240;  // four minutes of cameras 1-4

class backup_menu : public ::testing::Test {
 public:  // the change table's lambdas drive the fixture
  explicit backup_menu(const screen_harness_options& o = screen_harness_options()) : h(o) {
    g_w = &w;
    backup_menu_reset();
    backup_menu_set_sources(&kFakes);
    setstat_backup_run(0);
    setstat_op_mode(OP_MODE_LIVE);
    w.devices = {{6, 1000000000, "Stick 1G", -1}};
    for (uint32_t c = 0; c < 4; ++c) w.rows.push_back({c, static_cast<uint32_t>(kFirst), static_cast<uint32_t>(kLast)});
    w.estimate = 52428800;
  }
  ~backup_menu() override {
    backup_menu_reset();
    backup_menu_set_sources(nullptr);
    g_w = nullptr;
  }
  void open() {
    h.open(get_backup_menu());
    h.live_calls();
    h.handed();
  }
  backup_screen_state& st() { return *backup_state_rec(); }
  void keys(uint32_t id, int n) {
    for (int i = 0; i < n; ++i) h.key(id);
  }
  // Moves the focus to `row` with UP/DOWN from wherever it is.
  void go_row(int row) {
    for (int i = 0; i < 10 && st().row != row; ++i) h.key(msg_key_down);
    ASSERT_EQ(st().row, row);
  }
  void choose_camera(int ch) {
    go_row(2 + (ch - 1) / 4);
    const int cell = (ch - 1) % 4 + 1;
    for (int i = 0; i < 5 && st().col != cell; ++i) h.key(msg_key_right);
    h.key(msg_key_enter);
  }
  void check() {
    go_row(BACKUP_ROW_CHECK);
    h.key(msg_key_enter);
  }
  // Whether RIGHT from the device cell lands on Start (else Cancel).
  bool start_reachable() {
    go_row(BACKUP_ROW_DEVICE);
    EXPECT_EQ(st().col, 0);
    h.key(msg_key_right);
    const bool on_start = st().col == 1;
    h.key(msg_key_up);  // back to row 7, col 0
    return on_start;
  }
  std::vector<dvr_message> posted(uint32_t id) {
    std::vector<dvr_message> out;
    for (const dvr_message& m : h.handed())
      if (m.id == id) out.push_back(m);
    return out;
  }
  // The request's fields as the independent reader prints them.
  std::vector<std::string> read_para(const b_para* p) {
    const std::string path = h.sandbox().host("/sim/b_para.bin");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(p), sizeof *p);
    return test_lines(test_python("tests/dvrcore/menu/backup_para_check.py", {path}));
  }

  fake_world w;
  screen_harness h;
};

TEST_F(backup_menu, OpeningScansDevicesAndSpanAndSetsTheFields) {
  open();
  EXPECT_EQ(h.current(), get_backup_menu());
  EXPECT_EQ(getstat_op_mode(), OP_MODE_SETUP);
  EXPECT_EQ(st().dev_count, 1);
  EXPECT_EQ(st().rec_first, kFirst);
  EXPECT_EQ(st().rec_last, kLast - 1);
  EXPECT_EQ(st().has_data, 1);
  EXPECT_EQ(st().row, 1);
  EXPECT_EQ(st().col, 0);
  EXPECT_EQ(st().avi_mode, BACKUP_AVI_CHOICE);
  EXPECT_EQ(st().avi, 0);
  EXPECT_STREQ(st().folder_name, "20260310");
  EXPECT_STREQ(st().file_name, "1458");
  EXPECT_EQ(st().hour[1], 15);
  EXPECT_EQ(st().minute[1], 2);
  EXPECT_EQ(st().second[1], 29);
  EXPECT_STREQ(st().dev_model, "Stick 1G");
  EXPECT_EQ(std::u16string(st().dev_text[0]), u"USB Memory");
}

TEST_F(backup_menu, StartHandsTheRequestForUsbNativeAndDvdAvi) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 not usable";
  struct para_case {
    const char* name;
    fake_device dev;
    bool tick_avi;
    std::vector<std::string> want;
  };
  const std::string start = std::to_string(kFirst), end = std::to_string(kLast - 1);
  const std::vector<para_case> cases = {
      {"USB stick, native",
       {6, 1000000000, "Stick", -1},
       false,
       {"format 0", "kind 6", "dev b0b1b2b3b4b5b6b7b8b9babb", "mask 0x0005", "name 1458", "name_tail_zero 1",
        "folder 20260310", "start " + start, "end " + end, "size 52428800", "avail 1000000000"}},
      {"DVD, AVI",
       {4, 4700000000LL, "DVD writer", -1},
       false,
       {"format 1", "kind 4", "dev b0b1b2b3b4b5b6b7b8b9babb", "mask 0x0005", "name 1458", "name_tail_zero 1",
        "folder 20260310", "start " + start, "end " + end, "size 53477376", "avail 4700000000"}},
  };
  for (const para_case& c : cases) {
    SCOPED_TRACE(c.name);
    backup_menu_reset();
    w.devices = {c.dev};
    open();
    choose_camera(1);
    choose_camera(3);
    check();
    ASSERT_TRUE(start_reachable());
    go_row(BACKUP_ROW_DEVICE);
    h.key(msg_key_right);
    h.key(msg_key_enter);
    const std::vector<dvr_message> starts = posted(msg_backup_start);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].p1, reinterpret_cast<uintptr_t>(backup_menu_para()));
    EXPECT_EQ(read_para(backup_menu_para()), c.want);
    EXPECT_EQ(st().backup_state, BACKUP_RUNNING);
    EXPECT_TRUE(backup_popup_is_open(BACKUP_SLOT_RUNNING));
    // The task's result closes the running popup; ENTER on it leaves.
    h.post(msg_backup_result, BACKUP_OK);
    EXPECT_TRUE(backup_popup_is_open(BACKUP_SLOT_RESULT));
    EXPECT_EQ(st().backup_state, BACKUP_IDLE);
    h.key(msg_key_enter);
    EXPECT_EQ(h.current(), nullptr);
    EXPECT_EQ(h.live_calls(), std::vector<std::string>({"restore_live_screen()"}));
  }
}

TEST_F(backup_menu, StartIsReachableOnlyForACurrentEstimateThatFits) {
  w.devices = {{6, 1000000000, "Stick A", -1}, {5, 900000000, "Disk B", -1}, {4, 4000000000LL, "DVD", -1}};
  open();
  EXPECT_FALSE(start_reachable()) << "before the check";
  choose_camera(2);
  check();
  EXPECT_TRUE(start_reachable());

  struct change_case {
    const char* name;
    void (*change)(backup_menu* t);
  };
  const change_case changes[] = {
      {"a camera", [](backup_menu* t) { t->choose_camera(5); }},
      {"a group",
       [](backup_menu* t) {
         t->go_row(3);
         while (t->st().col != 0) t->h.key(msg_key_left);
         t->h.key(msg_key_enter);
       }},
      {"the AVI choice",
       [](backup_menu* t) {
         t->go_row(BACKUP_ROW_NAME);
         t->h.key(msg_key_right);
         t->h.key(msg_key_enter);
       }},
      {"a confirmed date",
       [](backup_menu* t) {
         t->go_row(BACKUP_ROW_SPAN);
         t->h.key(msg_key_right);  // the end side
         t->h.key(msg_key_enter);
         t->keys(msg_key_right, 4);  // minute
         t->h.key(msg_key_down);
         t->h.key(msg_key_enter);
       }},
  };
  for (const change_case& c : changes) {
    SCOPED_TRACE(c.name);
    c.change(this);
    EXPECT_EQ(st().size_checked, 0);
    EXPECT_EQ(st().data_size, 0);
    EXPECT_FALSE(start_reachable());
    check();
    EXPECT_TRUE(start_reachable());
  }

  // AVI off again, estimated again.
  go_row(BACKUP_ROW_NAME);
  h.key(msg_key_right);
  h.key(msg_key_enter);
  ASSERT_EQ(st().avi, 0);
  check();
  ASSERT_TRUE(start_reachable());
  // Device B keeps the format: the estimate stays and still fits.
  const bool avi_before = st().avi;
  go_row(BACKUP_ROW_DEVICE);
  h.key(msg_key_enter);
  h.key(msg_key_down);
  h.key(msg_key_enter);
  EXPECT_EQ(st().dev_sel, 1);
  EXPECT_EQ(st().avi, avi_before);
  EXPECT_EQ(st().size_checked, 1);
  EXPECT_TRUE(start_reachable()) << "same-format device";
  // The DVD forces AVI: the estimate was made for the native files.
  go_row(BACKUP_ROW_DEVICE);
  h.key(msg_key_enter);
  keys(msg_key_down, 2);
  h.key(msg_key_enter);
  EXPECT_EQ(st().dev_sel, 2);
  EXPECT_EQ(st().avi, 1);
  EXPECT_EQ(st().size_checked, 0);
  EXPECT_FALSE(start_reachable()) << "format-changing device";
  // An estimate over the free space never offers Start.
  w.estimate = 5000000000LL;
  check();
  EXPECT_FALSE(start_reachable()) << "too large";
}

TEST_F(backup_menu, WholeHourEdgesAreHandedOneSecondOutside) {
  const int32_t from = utc_backup(2026, 3, 10, 15, 0, 0), to = utc_backup(2026, 3, 10, 16, 0, 0);
  w.rows = {{0, static_cast<uint32_t>(from), static_cast<uint32_t>(to + 1)}};
  open();
  choose_camera(1);
  check();
  ASSERT_EQ(w.size_calls.size(), 1u);
  EXPECT_EQ(w.size_calls[0].from, from - 1);
  EXPECT_EQ(w.size_calls[0].to, to + 1);
  EXPECT_EQ(backup_menu_start_time(), from - 1);
  EXPECT_EQ(backup_menu_end_time(), to + 1);
  EXPECT_EQ(w.size_calls[0].selected[0], 1);
  EXPECT_EQ(w.size_calls[0].format, 0);

  // Not on a whole hour: as chosen; the estimator may move the start back to
  // a key frame and the request carries the moved start.
  backup_menu_reset();
  w.rows = {{0, static_cast<uint32_t>(kFirst), static_cast<uint32_t>(kLast)},
            {1, static_cast<uint32_t>(kFirst - 100), static_cast<uint32_t>(kLast + 50)}};
  w.size_calls.clear();
  w.move_from_to = kFirst - 7;
  open();
  choose_camera(1);
  check();
  ASSERT_EQ(w.size_calls.size(), 1u);
  // Narrowed to camera 1's own recording.
  EXPECT_EQ(w.size_calls[0].from, kFirst);
  EXPECT_EQ(w.size_calls[0].to, kLast);
  EXPECT_EQ(backup_menu_start_time(), kFirst - 7);
}

TEST_F(backup_menu, GroupCellChoosesAllFourOrClearsThem) {
  open();
  choose_camera(5);
  choose_camera(7);
  go_row(3);
  while (st().col != 0) h.key(msg_key_left);
  h.key(msg_key_enter);  // 2 of 4 -> all 4
  EXPECT_EQ(std::vector<int32_t>(st().ch_check + 4, st().ch_check + 8), std::vector<int32_t>({1, 1, 1, 1}));
  EXPECT_EQ(st().group_check[1], 1);
  h.key(msg_key_enter);  // after "all" -> cleared
  EXPECT_EQ(std::vector<int32_t>(st().ch_check + 4, st().ch_check + 8), std::vector<int32_t>({0, 0, 0, 0}));
  EXPECT_EQ(st().group_check[1], 0);
  // All four chosen one by one: the group clears them.
  for (int ch = 5; ch <= 8; ++ch) choose_camera(ch);
  while (st().col != 0) h.key(msg_key_left);
  h.key(msg_key_enter);
  EXPECT_EQ(std::vector<int32_t>(st().ch_check + 4, st().ch_check + 8), std::vector<int32_t>({0, 0, 0, 0}));
  // Other groups untouched.
  for (int ch = 0; ch < 16; ++ch) {
    if (ch < 4 || ch >= 8) {
      EXPECT_EQ(st().ch_check[ch], 0) << ch;
    }
  }
}

TEST_F(backup_menu, EditedTimesOutsideTheSpanSnapBack) {
  open();
  // The end side (15:02:29): a minute earlier is kept.
  h.key(msg_key_right);
  h.key(msg_key_enter);
  EXPECT_EQ(st().editing, 1);
  keys(msg_key_right, 4);
  h.key(msg_key_down);
  h.key(msg_key_enter);
  EXPECT_EQ(st().editing, 0);
  EXPECT_EQ(st().span_end, kLast - 61);
  // Edited to the start itself (14:58:30): the last recorded time.
  h.key(msg_key_enter);
  keys(msg_key_right, 3);
  h.key(msg_key_down);  // hour 14
  h.key(msg_key_right);
  keys(msg_key_down, 3);  // minute 01 -> 58
  h.key(msg_key_right);
  h.key(msg_key_up);  // second 29 -> 30
  h.key(msg_key_enter);
  EXPECT_EQ(st().span_end, kLast - 1);
  EXPECT_EQ(st().minute[1], 2);
  // And a year before the start.
  h.key(msg_key_enter);
  keys(msg_key_right, 4);
  h.key(msg_key_down);
  h.key(msg_key_enter);
  ASSERT_EQ(st().span_end, kLast - 61);
  h.key(msg_key_enter);
  h.key(msg_key_down);
  h.key(msg_key_enter);
  EXPECT_EQ(st().span_end, kLast - 1);
  EXPECT_EQ(st().year[1], 2026);

  // The start side (14:58:30): a second later is kept.
  h.key(msg_key_left);
  EXPECT_EQ(st().col, 0);
  h.key(msg_key_enter);
  keys(msg_key_right, 5);
  h.key(msg_key_up);
  h.key(msg_key_enter);
  EXPECT_EQ(st().span_start, kFirst + 1);
  // Edited to the end itself (15:02:29): the first recorded time.
  h.key(msg_key_enter);
  keys(msg_key_right, 3);
  h.key(msg_key_up);  // hour 15
  h.key(msg_key_right);
  keys(msg_key_up, 4);  // minute 58 -> 02
  h.key(msg_key_right);
  keys(msg_key_down, 2);  // second 31 -> 29
  h.key(msg_key_enter);
  EXPECT_EQ(st().span_start, kFirst);
  EXPECT_EQ(st().second[0], 30);
  // MENU ends an edit as well (February 10th: before the first, snapped).
  h.key(msg_key_enter);
  keys(msg_key_right, 1);
  keys(msg_key_down, 1);  // February
  h.key(msg_key_menu);
  EXPECT_EQ(st().editing, 0);
  EXPECT_EQ(h.current(), get_backup_menu());
}

// The day's box spans the days of the edited month: day 31 taken back into
// February is 28 as soon as the month is taken, and the box steps from there.
TEST_F(backup_menu, DayBoxKeepsInsideTheEditedMonth) {
  open();
  h.key(msg_key_enter);    // the start: 2026-03-10
  keys(msg_key_right, 2);  // its day
  keys(msg_key_down, 10);  // 10 .. 1, then 31
  h.key(msg_key_left);     // the month: day 31 taken
  ASSERT_EQ(st().day[0], 31);
  h.key(msg_key_down);   // February
  h.key(msg_key_right);  // the day again
  EXPECT_EQ(st().month[0], 2);
  EXPECT_EQ(st().day[0], 28);
  h.key(msg_key_down);
  h.key(msg_key_left);
  EXPECT_EQ(st().day[0], 27) << "the box stepped down from the month's last day";
  h.key(msg_key_enter);
  EXPECT_EQ(st().span_start, kFirst) << "a start before the recordings snaps back";
}

TEST_F(backup_menu, FileNameFollowsTheStartUntilTheKeyboardWasOpened) {
  open();
  EXPECT_STREQ(st().file_name, "1458");
  // A start a minute later renames the file.
  h.key(msg_key_enter);
  keys(msg_key_right, 4);
  h.key(msg_key_up);
  h.key(msg_key_enter);
  EXPECT_STREQ(st().file_name, "1459");
  EXPECT_STREQ(st().folder_name, "20260310");
  // The keyboard: two characters taken back, OK.
  go_row(BACKUP_ROW_NAME);
  h.key(msg_key_enter);
  ASSERT_EQ(h.current(), get_virt_kbd_menu());
  EXPECT_EQ(virt_kbd_inspect().max_len, 4);
  EXPECT_STREQ(virt_kbd_inspect().text, "1459");
  auto to_row = [this](int row, int column) {
    for (int i = 0; i < 8 && virt_kbd_inspect().row != row; ++i) h.key(msg_key_down);
    for (int i = 0; i < 12 && virt_kbd_inspect().column != column; ++i) h.key(msg_key_right);
  };
  to_row(VIRT_KBD_ROW_FUNCTIONS, 2);  // "<< Back"
  keys(msg_key_enter, 2);
  to_row(VIRT_KBD_ROW_OK, 0);
  h.key(msg_key_enter);
  ASSERT_EQ(h.current(), get_backup_menu());
  EXPECT_STREQ(st().file_name, "14");
  EXPECT_EQ(st().name_edited, 1);
  // The start moves (back to 14:58); the typed name stays.
  go_row(BACKUP_ROW_SPAN);
  h.key(msg_key_enter);
  keys(msg_key_right, 4);
  h.key(msg_key_down);
  h.key(msg_key_enter);
  EXPECT_EQ(st().span_start, kFirst);
  EXPECT_STREQ(st().file_name, "14");
  // An empty result gives the start-time name again.
  go_row(BACKUP_ROW_NAME);
  h.key(msg_key_enter);
  to_row(VIRT_KBD_ROW_FUNCTIONS, 2);
  keys(msg_key_enter, 2);
  to_row(VIRT_KBD_ROW_OK, 0);
  h.key(msg_key_enter);
  ASSERT_EQ(h.current(), get_backup_menu());
  EXPECT_STREQ(st().file_name, "1458");
  EXPECT_STREQ(st().kbd_text, "1458");
}

TEST_F(backup_menu, SingleCameraModeReachesOnlyTheGroupCells) {
  getconf_monitoring_ptr()->only_one_channel = 1;
  open();
  go_row(2);
  h.key(msg_key_right);
  EXPECT_EQ(st().col, 0);
  h.key(msg_key_left);
  EXPECT_EQ(st().col, 0);
  h.key(msg_key_enter);
  EXPECT_EQ(std::vector<int32_t>(st().ch_check, st().ch_check + 4), std::vector<int32_t>({1, 1, 1, 1}));
  getconf_monitoring_ptr()->only_one_channel = 0;
  // With every camera reachable the row wraps over its five cells.
  backup_menu_reset();
  open();
  go_row(2);
  h.key(msg_key_left);
  EXPECT_EQ(st().col, 4);
  h.key(msg_key_right);
  EXPECT_EQ(st().col, 0);
}

TEST_F(backup_menu, DiscsForceAviAndAddTheFileSystemMargin) {
  struct margin_case {
    int64_t estimate;  // what the index answers for AVI
    int64_t data;      // + 1 MiB
    int64_t margin;
  };
  const margin_case cases[] = {
      {123456789 - 1048576, 123456789, 12297454},
      {4000000000LL - 1048576, 4000000000LL, 398437504},
      {0, 0, 0},
  };
  for (const margin_case& c : cases) {
    SCOPED_TRACE(c.data);
    backup_menu_reset();
    w.devices = {{4, 8000000000LL, "DVD", -1}};
    w.estimate = c.estimate;
    open();
    EXPECT_EQ(st().avi_mode, BACKUP_AVI_FIXED);
    EXPECT_EQ(st().avi, 1);
    // Row 6 LEFT/RIGHT do not reach the AVI cell.
    go_row(BACKUP_ROW_NAME);
    h.key(msg_key_right);
    EXPECT_EQ(st().col, 0);
    choose_camera(1);
    check();
    EXPECT_EQ(st().data_size, c.data);
    EXPECT_EQ(backup_cdvd_margin(), c.margin);
    EXPECT_EQ(w.size_calls.back().format, 1);
  }
  // Start needs the estimate and the margin to fit on the disc.
  backup_menu_reset();
  w.devices = {{4, 130000000, "DVD", -1}};
  w.estimate = 123456789 - 1048576;
  open();
  choose_camera(1);
  check();
  EXPECT_LE(st().data_size, st().free_size);
  EXPECT_FALSE(start_reachable());
}

// The earlier build adds no margin for discs: the size line and Start look
// at the estimate alone.
TEST_F(backup_menu, EarlierBuildAddsNoDiscMargin) {
  dvr_build_set_for_test(dvr_build_kind::earlier);
  w.devices = {{4, 130000000, "DVD", -1}};
  w.estimate = 123456789 - 1048576;
  open();
  choose_camera(1);
  check();
  EXPECT_EQ(st().data_size, 123456789);
  EXPECT_EQ(backup_cdvd_margin(), 0);
  EXPECT_TRUE(start_reachable()) << "fits without the margin";
  dvr_build_set_for_test(dvr_build_linked());
}

TEST(backup_size_line, TextsForCdsAndOtherMedia) {
  struct size_case {
    int64_t size, free;
    int kind;
    const char* want;
  };
  const size_case cases[] = {
      {1073741824, 4294967296LL, BACKUP_KIND_CD, "1024.00M / 4.00G ( 25.00 % )"},
      {1073741825, 4294967296LL, BACKUP_KIND_CD, "1.00G / 4.00G ( 25.00 % )"},
      {1024, 2048, BACKUP_KIND_CD, "1024 / 2.00K ( 50.00 % )"},
      {52428800, 1000000000, BACKUP_KIND_USB_MEMORY, "52.42M/1.00G ( 5.24 % )"},
      {2010000001, 1000000000, BACKUP_KIND_USB_MEMORY, nullptr},  // over 200 %
      {2009999999, 1000000000, BACKUP_KIND_USB_MEMORY, "2G / 1G ( 201.00 % )"},
      {5, 0, BACKUP_KIND_USB_HDD, nullptr},  // nothing free
      {0, 0, BACKUP_KIND_CD, "0 / 0 ( 0.00 % )"},
      {0, 1000, BACKUP_KIND_CD, "0 / 1000 ( 0.00 % )"},
      {2000000000, 1000000000, BACKUP_KIND_CD, "1.86G / 953.67M ( 200.00 % )"},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " of " + std::to_string(c.free));
    char out[BACKUP_SIZE_TEXT] = {};
    backup_size_text(c.size, c.free, c.kind, out);
    const std::string text(out);
    if (c.want != nullptr) {
      EXPECT_EQ(text, c.want);
    } else {
      ASSERT_GE(text.size(), 9u);
      EXPECT_EQ(text.substr(text.size() - 9), "( --- % )");
    }
  }
}

TEST_F(backup_menu, WithoutADeviceTheNoticeShowsAndEnterLeaves) {
  w.devices.clear();
  open();
  EXPECT_EQ(st().dev_count, 0);
  EXPECT_EQ(st().has_data, 0);
  EXPECT_EQ(st().col, 1);
  EXPECT_EQ(st().row, 0);
  h.key(msg_key_up);
  h.key(msg_key_left);
  EXPECT_EQ(h.current(), get_backup_menu());
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(h.live_calls(), std::vector<std::string>({"restore_live_screen()"}));
  // Devices but nothing recorded: the same, MENU leaves.
  backup_menu_reset();
  w.devices = {{6, 1000, "Stick", -1}};
  w.rows.clear();
  open();
  EXPECT_EQ(st().has_data, 0);
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), nullptr);
}

TEST_F(backup_menu, StartWhileAnotherBackupRunsPostsNothing) {
  open();
  choose_camera(1);
  check();
  ASSERT_TRUE(start_reachable());
  w.backup_run = 1;
  go_row(BACKUP_ROW_DEVICE);
  h.key(msg_key_right);
  h.key(msg_key_enter);
  EXPECT_TRUE(posted(msg_backup_start).empty());
  EXPECT_TRUE(backup_popup_is_open(BACKUP_SLOT_NOTICE));
  EXPECT_EQ(st().backup_state, BACKUP_IDLE);
  h.key(msg_key_enter);
  EXPECT_FALSE(backup_popup_is_open(BACKUP_SLOT_NOTICE));
  EXPECT_EQ(h.current(), get_backup_menu());
  // Once it ended, Start goes through.
  w.backup_run = 0;
  h.key(msg_key_enter);
  EXPECT_EQ(posted(msg_backup_start).size(), 1u);
}

TEST_F(backup_menu, RunningPopupFollowsTheTaskAndSurvivesLeaving) {
  open();
  choose_camera(1);
  check();
  ASSERT_TRUE(start_reachable());
  go_row(BACKUP_ROW_DEVICE);
  h.key(msg_key_right);
  h.key(msg_key_enter);
  ASSERT_EQ(st().backup_state, BACKUP_RUNNING);
  // Exit (the focused button) leaves; the backup goes on.
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(st().backup_state, BACKUP_RUNNING);
  // Coming back asks the task for its state and shows the running popup.
  h.handed();
  open();
  EXPECT_TRUE(backup_popup_is_open(BACKUP_SLOT_RUNNING));
  h.post(msg_backup_make_image, 1, 2);
  EXPECT_TRUE(backup_popup_is_open(BACKUP_SLOT_RUNNING));
  // Stop: the wait popup ignores keys until the result.
  h.key(msg_key_left);
  h.key(msg_key_enter);
  EXPECT_EQ(posted(msg_backup_stop).size(), 1u);
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), get_backup_menu());
  h.post(msg_backup_result, BACKUP_STOP_OVERWRITE);
  EXPECT_TRUE(backup_popup_is_open(BACKUP_SLOT_RESULT));
  EXPECT_EQ(st().backup_state, BACKUP_IDLE);
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), nullptr);
}

TEST_F(backup_menu, ReentryWithABackupRunningPostsTheStateQuestion) {
  backup_state_rec()->backup_state = BACKUP_RUNNING;
  backup_state_rec()->has_data = 1;
  backup_state_rec()->dev_count = 1;
  h.open(get_backup_menu());
  h.post(msg_backup_progress, 0, 0, static_cast<uintptr_t>(-1));  // lets the queue run
  EXPECT_TRUE(backup_popup_is_open(BACKUP_SLOT_RUNNING));
  std::vector<uint32_t> ids;
  for (const dvr_message& m : h.handed()) ids.push_back(m.id);
  EXPECT_NE(std::find(ids.begin(), ids.end(), uint32_t{msg_backup_req_state}), ids.end());
  EXPECT_EQ(w.scans, 0) << "no rescan while a backup runs";
}

// ---- the popups' state machine ----

// One step of a sequence: a key (ids below 60, as the key thread makes
// them) or a message of the backup task.
struct bk_step {
  uint32_t id;
  uintptr_t p1 = 0;
  uintptr_t p2 = 0;
  uintptr_t p3 = 0;
};
bk_step step_key(uint32_t id) { return bk_step{id}; }
bk_step step_msg(uint32_t id, uintptr_t p1 = 0, uintptr_t p2 = 0, uintptr_t p3 = 0) { return bk_step{id, p1, p2, p3}; }

// Where a sequence begins.
enum class bk_from {
  erase_question,   // the idle page of a rewritable disc with data
  running,          // Start pressed
  reentry_running,  // left while running, opened again
  reentry_erasing,  // left while erasing, opened again
};

constexpr int kNoSlot = -1;
constexpr int kLeft = -2;  // the screen was left

struct bk_case {
  const char* name;
  bk_from from;
  std::vector<bk_step> steps;
  int slot;     // the open slot at the end (kNoSlot, or kLeft: screen closed)
  int variant;  // of that slot
  const char16_t* text;
  int kind;
  std::vector<uint32_t> posted;  // the task messages posted by the steps (99, 100, 103, 107)
  int state;                     // backup_state
  int burning;
  int cd_busy;
};

const int32_t kPct45 = 45;
const uintptr_t kBarStep = static_cast<uintptr_t>(-1);

// OK on the erase question (LEFT, ENTER), then `more`.
std::vector<bk_step> erase_then(std::vector<bk_step> more) {
  std::vector<bk_step> steps = {step_key(msg_key_left), step_key(msg_key_enter)};
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

std::vector<bk_case> popup_cases() {
  using K = std::vector<bk_step>;
  return {
      // The erase question.
      {"erase question MENU", bk_from::erase_question, K{step_key(msg_key_menu)}, kNoSlot, 0, u"", 0, {}, 0, 0, 0},
      {"erase question ENTER on Cancel",
       bk_from::erase_question,
       K{step_key(msg_key_enter)},
       kNoSlot,
       0,
       u"",
       0,
       {},
       0,
       0,
       0},
      {"erase question OK",
       bk_from::erase_question,
       erase_then({}),
       BACKUP_SLOT_ERASING,
       0,
       u"Running erasing",
       POPUP_PROGRESS_PLAIN,
       {msg_backup_dev_erase},
       BACKUP_ERASING,
       0,
       1},
      {"erase question LEFT twice is Cancel",
       bk_from::erase_question,
       K{step_key(msg_key_left), step_key(msg_key_right), step_key(msg_key_enter)},
       kNoSlot,
       0,
       u"",
       0,
       {},
       0,
       0,
       0},
      // Erasing.
      {"erase ok",
       bk_from::erase_question,
       erase_then({step_msg(msg_backup_progress, 0, 0, kBarStep), step_msg(msg_backup_dev_erase_result, 0)}),
       BACKUP_SLOT_RESULT,
       BACKUP_RESULT_ERASE_OK,
       u"Erase OK",
       POPUP_INFO,
       {msg_backup_dev_erase},
       BACKUP_IDLE,
       0,
       1},
      {"erase failed",
       bk_from::erase_question,
       erase_then({step_msg(msg_backup_dev_erase_result, 1)}),
       BACKUP_SLOT_RESULT,
       BACKUP_RESULT_MEDIA,
       u"Check Your Media...",
       POPUP_WARNING,
       {msg_backup_dev_erase},
       BACKUP_IDLE,
       0,
       1},
      {"erasing keys other than MENU/ENTER swallowed",
       bk_from::erase_question,
       erase_then({step_key(msg_key_left), step_key(msg_key_up), step_msg(msg_backup_result, BACKUP_OK)}),
       BACKUP_SLOT_ERASING,
       0,
       u"Running erasing",
       POPUP_PROGRESS_PLAIN,
       {msg_backup_dev_erase},
       BACKUP_ERASING,
       0,
       1},
      {"erasing MENU leaves, erase goes on",
       bk_from::erase_question,
       erase_then({step_key(msg_key_menu)}),
       kLeft,
       0,
       u"",
       0,
       {msg_backup_dev_erase},
       BACKUP_ERASING,
       0,
       1},
      {"erasing ENTER leaves",
       bk_from::erase_question,
       erase_then({step_key(msg_key_enter)}),
       kLeft,
       0,
       u"",
       0,
       {msg_backup_dev_erase},
       BACKUP_ERASING,
       0,
       1},
      {"erasing again after coming back",
       bk_from::reentry_erasing,
       K{step_msg(msg_backup_dev_erase_result, 0)},
       BACKUP_SLOT_RESULT,
       BACKUP_RESULT_ERASE_OK,
       u"Erase OK",
       POPUP_INFO,
       {msg_backup_req_state},
       BACKUP_IDLE,
       0,
       1},
      // Running.
      {"running as Start opens it",
       bk_from::running,
       K{},
       BACKUP_SLOT_RUNNING,
       BACKUP_RUN_PLAIN,
       u"Now running backup..",
       POPUP_PROGRESS,
       {msg_backup_start},
       BACKUP_RUNNING,
       0,
       0},
      {"image part 2 of 3",
       bk_from::running,
       K{step_msg(msg_backup_make_image, 2, 3)},
       BACKUP_SLOT_RUNNING,
       BACKUP_RUN_IMAGE,
       u"Now running backup.. [2/3]",
       POPUP_PROGRESS,
       {msg_backup_start},
       BACKUP_RUNNING,
       0,
       0},
      {"image without parts",
       bk_from::running,
       K{step_msg(msg_backup_make_image, 0, 1)},
       BACKUP_SLOT_RUNNING,
       BACKUP_RUN_IMAGE,
       u"Now running backup..",
       POPUP_PROGRESS,
       {msg_backup_start},
       BACKUP_RUNNING,
       0,
       0},
      {"disc part 1 of 2",
       bk_from::running,
       K{step_msg(msg_backup_cd_burn, 1, 2)},
       BACKUP_SLOT_RUNNING,
       BACKUP_RUN_DISC,
       u"     Copy data to CD/DVD [1/2]",
       POPUP_PROGRESS_PLAIN,
       {msg_backup_start},
       BACKUP_RUNNING,
       1,
       0},
      {"image after disc clears burning",
       bk_from::running,
       K{step_msg(msg_backup_cd_burn, 1, 2), step_msg(msg_backup_make_image, 2, 2)},
       BACKUP_SLOT_RUNNING,
       BACKUP_RUN_IMAGE,
       u"Now running backup.. [2/2]",
       POPUP_PROGRESS,
       {msg_backup_start},
       BACKUP_RUNNING,
       0,
       0},
      {"Stop asks the task and waits",
       bk_from::running,
       erase_then({}),
       BACKUP_SLOT_RUNNING,
       BACKUP_RUN_WAIT,
       u"Please wait a few seconds",
       POPUP_MESSAGE,
       {msg_backup_start, msg_backup_stop},
       BACKUP_RUNNING,
       0,
       0},
      {"the wait popup ignores every key and the task's steps",
       bk_from::running,
       erase_then({step_key(msg_key_enter), step_key(msg_key_menu), step_key(msg_key_left), step_key(msg_key_enter),
                   step_msg(msg_backup_progress, 0, 0, 50), step_msg(msg_backup_make_image, 1, 2)}),
       BACKUP_SLOT_RUNNING,
       BACKUP_RUN_WAIT,
       u"Please wait a few seconds",
       POPUP_MESSAGE,
       {msg_backup_start, msg_backup_stop},
       BACKUP_RUNNING,
       0,
       0},
      {"Stop then the result",
       bk_from::running,
       erase_then({step_msg(msg_backup_result, BACKUP_STOP)}),
       BACKUP_SLOT_RESULT,
       BACKUP_RESULT_STOP,
       u"Backup Stop",
       POPUP_WARNING,
       {msg_backup_start, msg_backup_stop},
       BACKUP_IDLE,
       0,
       0},
      {"Exit leaves, backup goes on",
       bk_from::running,
       K{step_key(msg_key_enter)},
       kLeft,
       0,
       u"",
       0,
       {msg_backup_start},
       BACKUP_RUNNING,
       0,
       0},
      {"MENU leaves",
       bk_from::running,
       K{step_key(msg_key_menu)},
       kLeft,
       0,
       u"",
       0,
       {msg_backup_start},
       BACKUP_RUNNING,
       0,
       0},
      {"disc: ENTER is Exit",
       bk_from::running,
       K{step_msg(msg_backup_cd_burn, 1, 1), step_key(msg_key_enter)},
       kLeft,
       0,
       u"",
       0,
       {msg_backup_start},
       BACKUP_RUNNING,
       1,
       0},
      {"disc: ENTER after one RIGHT stops",
       bk_from::running,
       K{step_msg(msg_backup_cd_burn, 1, 1), step_key(msg_key_right), step_key(msg_key_enter)},
       BACKUP_SLOT_RUNNING,
       BACKUP_RUN_WAIT,
       u"Please wait a few seconds",
       POPUP_MESSAGE,
       {msg_backup_start, msg_backup_stop},
       BACKUP_RUNNING,
       1,
       0},
      {"disc: two presses are Exit again",
       bk_from::running,
       K{step_msg(msg_backup_cd_burn, 1, 1), step_key(msg_key_right), step_key(msg_key_left), step_key(msg_key_enter)},
       kLeft,
       0,
       u"",
       0,
       {msg_backup_start},
       BACKUP_RUNNING,
       1,
       0},
      {"disc: MENU leaves whatever the word",
       bk_from::running,
       K{step_msg(msg_backup_cd_burn, 1, 1), step_key(msg_key_right), step_key(msg_key_menu)},
       kLeft,
       0,
       u"",
       0,
       {msg_backup_start},
       BACKUP_RUNNING,
       1,
       0},
      {"result OK",
       bk_from::running,
       K{step_msg(msg_backup_result, BACKUP_OK)},
       BACKUP_SLOT_RESULT,
       BACKUP_RESULT_OK,
       u"Backup OK",
       POPUP_INFO,
       {msg_backup_start},
       BACKUP_IDLE,
       0,
       0},
      {"overwritten source is a failure",
       bk_from::running,
       K{step_msg(msg_backup_result, BACKUP_STOP_OVERWRITE)},
       BACKUP_SLOT_RESULT,
       BACKUP_RESULT_FAIL,
       u"Backup Fail",
       POPUP_WARNING,
       {msg_backup_start},
       BACKUP_IDLE,
       0,
       0},
      {"result during disc writing",
       bk_from::running,
       K{step_msg(msg_backup_cd_burn, 1, 1), step_msg(msg_backup_result, BACKUP_FAIL)},
       BACKUP_SLOT_RESULT,
       BACKUP_RESULT_FAIL,
       u"Backup Fail",
       POPUP_WARNING,
       {msg_backup_start},
       BACKUP_IDLE,
       0,
       0},
      {"result MENU leaves",
       bk_from::running,
       K{step_msg(msg_backup_result, BACKUP_OK), step_key(msg_key_menu)},
       kLeft,
       0,
       u"",
       0,
       {msg_backup_start},
       BACKUP_IDLE,
       0,
       0},
      {"result ENTER leaves",
       bk_from::running,
       K{step_msg(msg_backup_result, BACKUP_OK), step_key(msg_key_enter)},
       kLeft,
       0,
       u"",
       0,
       {msg_backup_start},
       BACKUP_IDLE,
       0,
       0},
      {"result ignores arrows",
       bk_from::running,
       K{step_msg(msg_backup_result, BACKUP_OK), step_key(msg_key_down)},
       BACKUP_SLOT_RESULT,
       BACKUP_RESULT_OK,
       u"Backup OK",
       POPUP_INFO,
       {msg_backup_start},
       BACKUP_IDLE,
       0,
       0},
      // Coming back: the answer to 107 reopens what the task is doing.
      {"back during disc writing",
       bk_from::reentry_running,
       K{step_msg(msg_backup_cd_burn, 2, 2)},
       BACKUP_SLOT_RUNNING,
       BACKUP_RUN_DISC,
       u"     Copy data to CD/DVD [2/2]",
       POPUP_PROGRESS_PLAIN,
       {msg_backup_req_state},
       BACKUP_RUNNING,
       1,
       1},
      {"back after it ended",
       bk_from::reentry_running,
       K{step_msg(msg_backup_result, BACKUP_OK)},
       BACKUP_SLOT_RESULT,
       BACKUP_RESULT_OK,
       u"Backup OK",
       POPUP_INFO,
       {msg_backup_req_state},
       BACKUP_IDLE,
       0,
       1},
  };
}

class backup_popups : public backup_menu {
 public:
  // Brings the screen to where a case begins.
  void begin(bk_from from) {
    // Each sequence opens the screen afresh, from live view.
    if (h.current() != nullptr) menu_exit();
    h.handed();
    backup_menu_reset();
    const bool disc = from == bk_from::erase_question || from == bk_from::reentry_erasing;
    w.devices = {disc ? fake_device{4, 4700000000LL, "DVD+RW", 1} : fake_device{6, 1000000000, "Stick 1G", -1}};
    open();
    if (disc) {
      ASSERT_TRUE(backup_popup_is_open(BACKUP_SLOT_ERASE));
      if (from == bk_from::reentry_erasing) {
        h.key(msg_key_left);
        h.key(msg_key_enter);
        h.key(msg_key_menu);
        ASSERT_EQ(h.current(), nullptr);
        h.handed();
        open();
        ASSERT_TRUE(backup_popup_is_open(BACKUP_SLOT_ERASING));
      }
      return;
    }
    choose_camera(1);
    check();
    go_row(BACKUP_ROW_DEVICE);
    h.key(msg_key_right);
    h.handed();
    h.key(msg_key_enter);
    ASSERT_EQ(st().backup_state, BACKUP_RUNNING);
    if (from == bk_from::reentry_running) {
      h.key(msg_key_enter);  // Exit
      ASSERT_EQ(h.current(), nullptr);
      h.handed();
      open();  // open() drops what the opening posted: post it here
    }
  }
  // The task messages posted since the last call.
  std::vector<uint32_t> task_messages() {
    std::vector<uint32_t> out;
    for (const dvr_message& m : h.handed())
      if (m.id == msg_backup_start || m.id == msg_backup_stop || m.id == msg_backup_dev_erase ||
          m.id == msg_backup_req_state)
        out.push_back(m.id);
    return out;
  }
  // Every slot's counter is 1 while it is open and 0 while it is closed.
  void expect_counters_match() {
    for (int slot = 0; slot < BACKUP_SLOTS; ++slot)
      EXPECT_EQ(backup_popup_slot(slot).counter, backup_popup_is_open(slot) ? 1 : 0) << "slot " << slot;
  }
};

std::string narrow_backup(const char16_t* w) {
  std::string out;
  for (; w != nullptr && *w != 0; ++w) out += static_cast<char>(*w);
  return out;
}

TEST_F(backup_popups, EveryTransitionOfTheTable) {
  for (const bk_case& c : popup_cases()) {
    SCOPED_TRACE(c.name);
    begin(c.from);
    // What the opening posted counts for the re-entry cases.
    // What Start or the opening posted counts too.
    std::vector<uint32_t> posted = task_messages();
    for (const bk_step& s : c.steps) {
      if (s.id < 60)
        h.key(s.id);
      else
        h.post(s.id, s.p1, s.p2, s.p3);
      const std::vector<uint32_t> now = task_messages();
      posted.insert(posted.end(), now.begin(), now.end());
      expect_counters_match();
    }
    EXPECT_EQ(posted, c.posted);
    EXPECT_EQ(st().backup_state, c.state);
    EXPECT_EQ(st().burning, c.burning);
    EXPECT_EQ(getstat_ptr()->cd_busy.load(), c.cd_busy);
    if (c.slot == kLeft) {
      EXPECT_EQ(h.current(), nullptr);
      for (int slot = 0; slot < BACKUP_SLOTS; ++slot) EXPECT_FALSE(backup_popup_is_open(slot)) << slot;
    } else {
      EXPECT_EQ(h.current(), get_backup_menu());
      int open_slot = kNoSlot;
      for (const int slot :
           {BACKUP_SLOT_NODEVICE, BACKUP_SLOT_ERASING, BACKUP_SLOT_ERASE, BACKUP_SLOT_RUNNING, BACKUP_SLOT_RESULT})
        if (open_slot == kNoSlot && backup_popup_is_open(slot)) open_slot = slot;
      EXPECT_EQ(open_slot, c.slot);
      if (c.slot >= 0) {
        const backup_popup_view v = backup_popup_slot(c.slot);
        EXPECT_EQ(v.variant, c.variant);
        EXPECT_EQ(narrow_backup(v.line), narrow_backup(c.text));
        ASSERT_NE(v.popup, nullptr);
        EXPECT_EQ(v.popup->kind, c.kind);
      }
    }
    expect_counters_match();
    if (c.slot == kNoSlot) {
      // Back on the page: the focus is in the row's first cell.
      EXPECT_EQ(st().col, 0);
    }
  }
  backup_menu_reset();
  for (int slot = 0; slot < BACKUP_SLOTS; ++slot) EXPECT_EQ(backup_popup_slot(slot).counter, 0);
}

TEST_F(backup_popups, EraseAsksForTheChosenDiscsIdAndGoesOnWhileAway) {
  begin(bk_from::erase_question);
  const popup_rec* q = backup_popup_slot(BACKUP_SLOT_ERASE).popup;
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->kind, POPUP_QUESTION);
  EXPECT_EQ(q->result, 1) << "Cancel has the focus first";
  ASSERT_EQ(q->button_count, 2);
  EXPECT_EQ(narrow_backup(q->buttons[0].text), "OK");
  EXPECT_EQ(narrow_backup(q->buttons[1].text), "Cancel");
  h.key(msg_key_left);
  h.key(msg_key_enter);
  const std::vector<dvr_message> erase = posted(msg_backup_dev_erase);
  ASSERT_EQ(erase.size(), 1u);
  EXPECT_EQ(erase[0].p1, reinterpret_cast<uintptr_t>(st().dev_id[st().dev_sel]));
  // The erasing box: one "Exit", its bar stepped by each 129.
  const popup_rec* e = backup_popup_slot(BACKUP_SLOT_ERASING).popup;
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->button_count, 1);
  EXPECT_EQ(narrow_backup(e->buttons[0].text), "Exit");
  for (int i = 1; i <= 3; ++i) {
    h.post(msg_backup_progress, 0, 0, kBarStep);
    EXPECT_EQ(backup_popup_slot(BACKUP_SLOT_ERASING).popup->progress_step, i);
  }
  // Away, the task's answer changes nothing of the screen.
  h.key(msg_key_menu);
  ASSERT_EQ(h.current(), nullptr);
  h.post(msg_backup_dev_erase_result, 0);
  EXPECT_EQ(st().backup_state, BACKUP_ERASING);
  for (int slot = 0; slot < BACKUP_SLOTS; ++slot) EXPECT_FALSE(backup_popup_is_open(slot)) << slot;
  // Back: the erasing box again and the question for the task's state; its
  // answer (the stored 104) ends it.  No erase question on the way.
  open();
  EXPECT_TRUE(backup_popup_is_open(BACKUP_SLOT_ERASING));
  EXPECT_EQ(backup_popup_slot(BACKUP_SLOT_ERASE).counter, 0);
  h.post(msg_backup_dev_erase_result, 0);
  EXPECT_EQ(narrow_backup(backup_popup_slot(BACKUP_SLOT_RESULT).line), "Erase OK");
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
  // The next visit finds the disc idle and asks again.
  open();
  EXPECT_TRUE(backup_popup_is_open(BACKUP_SLOT_ERASE));
}

TEST_F(backup_popups, ProgressShowsTheTasksPercentageAndTheScreensStepsKeepIt) {
  begin(bk_from::running);
  const popup_rec* p = backup_popup_slot(BACKUP_SLOT_RUNNING).popup;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->result, 1) << "Exit has the focus first";
  ASSERT_EQ(p->button_count, 2);
  EXPECT_EQ(narrow_backup(p->buttons[0].text), "Stop");
  EXPECT_EQ(narrow_backup(p->buttons[1].text), "Exit");
  h.post(msg_backup_progress, 0, 0, static_cast<uintptr_t>(kPct45));
  EXPECT_EQ(backup_popup_slot(BACKUP_SLOT_RUNNING).percent, 45);
  EXPECT_EQ(p->progress_step, 1);
  const std::vector<uint8_t> at45 = h.pixels();
  h.post(msg_backup_progress, 0, 0, kBarStep);
  EXPECT_EQ(p->progress_step, 2);
  EXPECT_EQ(backup_popup_slot(BACKUP_SLOT_RUNNING).percent, 45);
  // Only the bar moved: the percentage's text stays (the pictures differ in
  // the one newly lit cell).
  const std::vector<uint8_t> stepped = h.pixels();
  ASSERT_EQ(at45.size(), stepped.size());
  const int width = h.options().width;
  int x_min = width, x_max = -1, changed = 0;
  for (size_t i = 0; i < at45.size(); i += 3) {
    if (at45[i] == stepped[i] && at45[i + 1] == stepped[i + 1] && at45[i + 2] == stepped[i + 2]) continue;
    const int x = static_cast<int>(i / 3) % width;
    x_min = std::min(x_min, x);
    x_max = std::max(x_max, x);
    ++changed;
  }
  EXPECT_GT(changed, 0);
  EXPECT_LE(x_max - x_min + 1, POPUP_PROGRESS_CELL_WIDTH) << "more than one bar cell changed";
  // The image variant starts at 1 %.
  h.post(msg_backup_make_image, 1, 2);
  EXPECT_EQ(backup_popup_slot(BACKUP_SLOT_RUNNING).percent, 1);
}

TEST_F(backup_popups, NoEraseQuestionAfterTheKeyboard) {
  begin(bk_from::erase_question);
  h.key(msg_key_menu);
  ASSERT_FALSE(backup_popup_is_open(BACKUP_SLOT_ERASE));
  go_row(BACKUP_ROW_NAME);
  h.key(msg_key_enter);
  ASSERT_EQ(h.current(), get_virt_kbd_menu());
  h.key(msg_key_menu);  // leaves the keyboard without a result
  ASSERT_EQ(h.current(), get_backup_menu());
  EXPECT_FALSE(backup_popup_is_open(BACKUP_SLOT_ERASE));
  EXPECT_EQ(st().from_keyboard, 0);
  EXPECT_EQ(backup_popup_slot(BACKUP_SLOT_ERASE).counter, 0);
}

// The progress boxes as the operator sees them: grey box, bar cells lit one
// more per step, the task's percentage beside them; the disc box with its
// one "Exit".
test_json progress_box(int kind, const char* line, std::vector<int> steps, int percent = 0) {
  test_json k = test_json::array();
  for (const int p : steps) k.push(test_json::object().set("progress", p));
  test_json box = test_json::object().set("kind", kind).set("lines", test_json::array().push(line)).set("keys", k);
  if (kind == POPUP_PROGRESS) box.set("stop_exit", true).set("percent", percent);
  return test_json::object().set("popup", box);
}

TEST_F(backup_popups, ProgressBoxPictures) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3";
  open();
  choose_camera(1);
  check();
  go_row(BACKUP_ROW_DEVICE);
  h.key(msg_key_right);
  const std::string page = h.shot("backup_page_start");
  h.key(msg_key_enter);
  ASSERT_TRUE(backup_popup_is_open(BACKUP_SLOT_RUNNING));
  const test_json base = test_json::object().set("picture", page);
  h.post(msg_backup_progress, 0, 0, 10);
  const std::string one = h.shot("backup_running_1");
  h.post(msg_backup_progress, 0, 0, 45);
  h.post(msg_backup_progress, 0, 0, kBarStep);
  const std::string three = h.shot("backup_running_3");
  EXPECT_NE(h.compare(one, three), "same") << "the bar did not move";
  h.expect(one,
           test_json::object()
               .set("base", base)
               .set("elements", test_json::array().push(progress_box(POPUP_PROGRESS, "Now running backup..", {10}))));
  // The screen's own step (-1) keeps the task's 45 %.
  h.expect(three, test_json::object()
                      .set("base", base)
                      .set("elements", test_json::array().push(
                                           progress_box(POPUP_PROGRESS, "Now running backup..", {10, 45, 45}))));
  h.post(msg_backup_make_image, 2, 3);
  h.expect(
      h.shot("backup_image"),
      test_json::object()
          .set("base", base)
          .set("elements", test_json::array().push(progress_box(POPUP_PROGRESS, "Now running backup.. [2/3]", {}, 1))));
  h.post(msg_backup_cd_burn, 1, 2);
  h.post(msg_backup_progress, 0, 0, kBarStep);
  h.post(msg_backup_progress, 0, 0, kBarStep);
  h.expect(h.shot("backup_disc"),
           test_json::object()
               .set("base", base)
               .set("elements", test_json::array().push(
                                    progress_box(POPUP_PROGRESS_PLAIN, "     Copy data to CD/DVD [1/2]", {-1, -1}))));
  EXPECT_TRUE(h.check());
}

// The state thread on the board's gated clock: one bar step {129, 0, 0, -1}
// per board second while erasing or writing a disc, none otherwise; the
// screen's exit stops it within 1.1 s.
class backup_state_thread : public backup_popups {
 public:
  static constexpr unsigned kScale = 50;
  // Lets `seconds` of board time pass with nothing else to do, then counts
  // the bar steps the thread posted meanwhile (the controller hands them to
  // the screen here).  Board time is held by this thread outside.
  int steps_over(int seconds, uint64_t* elapsed_us) {
    busy_.reset();
    const uint64_t t0 = plat_mono_us();
    const uint64_t until = t0 + static_cast<uint64_t>(seconds) * 1000000u;
    EXPECT_TRUE(test_eventually([until] { return plat_mono_us() >= until; }));
    busy_ = std::make_unique<sim_clock_busy>();
    *elapsed_us = plat_mono_us() - t0;
    while (controller_dispatch_one(0) == 0) {
    }
    int steps = 0;
    for (const dvr_message& m : h.handed())
      if (m.id == msg_backup_progress && m.p1 == 0 && m.p2 == 0 && m.p3 == kBarStep) ++steps;
    return steps;
  }
  void hold() { busy_ = std::make_unique<sim_clock_busy>(); }
  void release() { busy_.reset(); }

 private:
  std::unique_ptr<sim_clock_busy> busy_;
};

TEST_F(backup_state_thread, StepsOnceASecondOnlyWhileErasingOrWriting) {
  plat_set_clock(std::make_shared<sim_gated_clock>(kScale));
  hold();
  uint64_t elapsed = 0;
  // Erasing (coming back to it): one step per board second.
  begin(bk_from::reentry_erasing);
  while (controller_dispatch_one(0) == 0) {
  }
  h.handed();
  int steps = steps_over(5, &elapsed);
  EXPECT_GE(steps, static_cast<int>(elapsed / 1000000) - 1);
  EXPECT_LE(steps, static_cast<int>(elapsed / 1000000) + 1);
  EXPECT_EQ(backup_popup_slot(BACKUP_SLOT_ERASING).popup->progress_step, steps % (POPUP_PROGRESS_CELLS + 1));
  // The erase ended: no more steps.
  h.post(msg_backup_dev_erase_result, 0);
  while (controller_dispatch_one(0) == 0) {
  }
  h.handed();
  EXPECT_EQ(steps_over(4, &elapsed), 0);
  h.key(msg_key_enter);
  ASSERT_EQ(h.current(), nullptr);
  // A backup writing its disc steps the bar; one making its image does not.
  begin(bk_from::running);
  h.post(msg_backup_make_image, 1, 2);
  h.handed();
  EXPECT_EQ(steps_over(3, &elapsed), 0);
  h.post(msg_backup_cd_burn, 1, 2);
  h.handed();
  steps = steps_over(4, &elapsed);
  EXPECT_GE(steps, static_cast<int>(elapsed / 1000000) - 1);
  EXPECT_LE(steps, static_cast<int>(elapsed / 1000000) + 1);
  // Leaving while it writes: the exit stops the thread within 1.1 s.
  release();
  const uint64_t t0 = plat_mono_us();
  h.key(msg_key_enter);  // Exit
  const uint64_t left = plat_mono_us() - t0;
  hold();
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_LT(left, 1100000u);
  // A step posted just before the exit may still wait in the queue.
  while (controller_dispatch_one(0) == 0) {
  }
  h.handed();
  EXPECT_EQ(steps_over(3, &elapsed), 0) << "no steps once the screen closed";
  release();
}

// ---- pictures ----

// Width and height of a BMP file of the sandbox's picture folder (its header).
void bmp_file_size(const std::string& path, int* w, int* h) {
  std::ifstream f(path, std::ios::binary);
  unsigned char head[26] = {};
  f.read(reinterpret_cast<char*>(head), sizeof head);
  *w = head[18] | head[19] << 8 | head[20] << 16 | head[21] << 24;
  *h = head[22] | head[23] << 8 | head[24] << 16 | head[25] << 24;
}

// The page as declared: buttons at their x with y 0 (the checker places the
// default row itself).
test_json declared_page() {
  menu_desc copy = *get_backup_menu();
  static button_rec buttons[2];
  for (int i = 0; i < 2; ++i) buttons[i] = button_rec{copy.buttons[i].x, 0, copy.buttons[i].text};
  copy.buttons = buttons;
  return test_screen_page(copy);
}

// The no-device page: the notice beside the warning bitmap at y 200, ink
// 0xBFC9EA, "Cancel" focused.
void check_no_device_page(screen_harness& p, fake_world& w) {
  backup_menu_reset();
  w.devices.clear();
  p.open(get_backup_menu());
  const std::string png = p.shot("backup_nodevice");
  int bw = 0, bh = 0;
  bmp_file_size(p.sandbox().host("/root/bmp/util_warning2.bmp"), &bw, &bh);
  const char* notice = "Error : No backup device.";
  int tw = 0, th = 0;
  text_size(notice, 1, &tw, &th);
  const int x = p.left() + (p.usable_width() - bw - tw) / 2;
  const int right = p.left() + p.usable_width();
  test_json els = test_json::array();
  els.push(declared_page());
  els.push(test_json::object().set("bitmap", "util_warning2.bmp").set("at", test_json::array({x, 200})));
  els.push(test_json::object()
               .set("text", notice)
               .set("at", test_json::array({x + bw + 10, 200 + (bh - th) / 2}))
               .set("font", 1)
               .set("colour", "bfc9ea"));
  els.push(test_json::object().set("button", test_json::object()
                                                 .set("x", right - (p.usable_width() >= 720 ? 168 : 128))
                                                 .set("y", p.height() - 72)
                                                 .set("text", "Cancel")
                                                 .set("focused", true)));
  p.expect(png, test_json::object().set("elements", els));
  EXPECT_TRUE(p.check());
  p.key(msg_key_enter);
  EXPECT_EQ(p.current(), nullptr);
}

TEST_F(backup_menu, NoDevicePagePicture) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 not usable";
  check_no_device_page(h, w);
}

class backup_menu_svga : public backup_menu {
 public:
  backup_menu_svga() : backup_menu(screen_harness_options{800, 600, 1}) {}
};

TEST_F(backup_menu_svga, NoDevicePagePicture) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 not usable";
  check_no_device_page(h, w);
}

// The AVI and Check cells: at L + 517 in dvrcore, L + 552 in the earlier
// build (720 wide), probed on their fills just inside each left edge.
TEST_F(backup_menu, AviAndCheckCellsSitWhereEachBuildPutsThem) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 not usable";
  constexpr uint32_t kPage = 0x142869;
  struct row {
    dvr_build_kind build;
    int left;  // the cells' left edge
  };
  for (const row r : {row{dvr_build_kind::current, 517}, row{dvr_build_kind::earlier, 552}}) {
    SCOPED_TRACE(r.left);
    dvr_build_set_for_test(r.build);
    backup_menu_reset();
    open();
    const std::string png = h.shot(r.build == dvr_build_kind::earlier ? "backup_earlier" : "backup_current");
    const std::vector<uint8_t> px = h.pixels();
    auto at = [&](int x, int y) {
      const size_t i = (static_cast<size_t>(y) * 720 + x) * 3;
      return static_cast<uint32_t>(px[i] << 16 | px[i + 1] << 8 | px[i + 2]);
    };
    for (const int y : {304 + 15, 480 - 110 + 15}) {
      EXPECT_EQ(at(r.left - 2, y), kPage) << "left of the cell, y " << y;
      EXPECT_NE(at(r.left + 3, y), kPage) << "inside the cell, y " << y;
    }
    EXPECT_FALSE(png.empty());
  }
  dvr_build_set_for_test(dvr_build_linked());
}

TEST_F(backup_menu, IdlePageRowsSitWhereTheLayoutPutsThem) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 not usable";
  open();
  choose_camera(1);
  go_row(BACKUP_ROW_SPAN);
  const std::string png = h.shot("backup_idle");
  // Probe the fills the layout fixes, left edge of each row's first cell
  // (x0 = L + 72 at 720 wide): focused span cell, the group cell of row 2,
  // the name row and the device cell; and the size line's cleared value
  // area.
  const std::vector<uint8_t> px = h.pixels();
  auto at = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * 720 + x) * 3;
    return static_cast<uint32_t>(px[i] << 16 | px[i + 1] << 8 | px[i + 2]);
  };
  const int x0 = 72 + 3;
  EXPECT_EQ(at(x0, 90 + 31 + 15), 0xF1DEA5u) << "row 1 focused at T + 121";
  EXPECT_NE(at(x0, 160 + 15), 0x142869u) << "row 2 at T + 160";
  EXPECT_NE(at(x0, 256 + 15), 0x142869u) << "row 5 at T + 256";
  EXPECT_NE(at(x0, 304 + 15), 0x142869u) << "row 6 at T + 304";
  EXPECT_NE(at(x0, 410 + 15), 0x142869u) << "row 8 at H - 70";
  EXPECT_EQ(at(x0, 223), 0x142869u) << "between rows 3 and 4 only page";
  EXPECT_FALSE(png.empty());
}

}  // namespace
