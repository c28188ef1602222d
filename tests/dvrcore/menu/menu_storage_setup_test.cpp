// The Storage Setup screen in the screen harness, with the device scan, the
// erase, the record files and the system log scripted: the focus moves
// between the three areas, the disk-end settings, the question before an
// erase, the pause of the whole recorder (its four answers, its bound on
// the board's clock) and the erase thread's result and log entries, and
// the page against the screen checker.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_sys.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "menu_storage_setup.h"
#include "menu_storage_setup_testing.h"
#include "mid_fman_storage_api.h"
#include "mid_osg_bmp.h"
#include "mid_osg_popup.h"
#include "mid_storage_main.h"
#include "mid_util_string.h"
#include "plat_clock.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"
#include "test_wait.h"

namespace {

// ---- the scripted services ----

stoinfo_row make_row(uint32_t bus, uint32_t kind, uint32_t usage, uint32_t num, uint64_t used, uint64_t total) {
  stoinfo_row r{};
  r.bus = bus;
  r.kind = kind;
  r.usage = usage;
  r.num_dev = num;
  r.used = used;
  r.total = total;
  return r;
}
constexpr uint64_t kMiBStorageSetup = 1ull << 20;
constexpr uint64_t kGiB = 1ull << 30;
const stoinfo_row kAta =
    make_row(STORAGE_BUS_IDE, STORAGE_KIND_USB_HDD, INTER_USAGE, 2, 1536 * kMiBStorageSetup, 80 * kGiB);
const stoinfo_row kUsbDisk = make_row(STORAGE_BUS_USB, STORAGE_KIND_USB_HDD, BACKUP_USAGE, 1, 0, 32 * kGiB);
const stoinfo_row kUsbMem =
    make_row(STORAGE_BUS_USB, STORAGE_KIND_USB_MEM, BACKUP_USAGE, 1, 900 * kMiBStorageSetup, kGiB);

struct script_storage_setup {
  std::vector<stoinfo_row> rows;
  uint32_t count = 0;  // reported count (0: rows.size())
  int scan_rc = 0;
  uint32_t fail_mask = 0;
  // What happened.
  int scans = 0;
  bool popup_during_scan = false;
  std::atomic<int> applies{0};
  std::atomic<int> closes{0};
  std::atomic<int> closes_before_apply{-1};
  int old_usage[3] = {}, new_usage[3] = {}, erase[3] = {};
  int rows_asked = 0;
  std::mutex m;
  std::vector<int> logs;
};
script_storage_setup* g_storage_setup = nullptr;

int s_scan(stoinfo* info) {
  ++g_storage_setup->scans;
  g_storage_setup->popup_during_scan = storage_setup_get_state().popup;
  std::memset(info, 0xA5, sizeof *info);  // the screen must not trust what the scan left
  std::memset(info, 0, sizeof *info);
  for (size_t i = 0; i < g_storage_setup->rows.size(); ++i) info->row[i] = g_storage_setup->rows[i];
  info->count =
      g_storage_setup->count != 0 ? g_storage_setup->count : static_cast<uint32_t>(g_storage_setup->rows.size());
  return g_storage_setup->scan_rc;
}
uint32_t s_apply(const int* old_usage, const int* new_usage, int* erase, stoinfo*, int rows) {
  std::lock_guard<std::mutex> l(g_storage_setup->m);
  g_storage_setup->closes_before_apply = g_storage_setup->closes.load();
  g_storage_setup->rows_asked = rows;
  for (int i = 0; i < 3; ++i) {
    g_storage_setup->old_usage[i] = old_usage[i];
    g_storage_setup->new_usage[i] = new_usage[i];
    g_storage_setup->erase[i] = erase[i];
    // As the storage layer does: a usage change done clears the tick.
    if (old_usage[i] != new_usage[i] && (g_storage_setup->fail_mask & (1u << i)) == 0) erase[i] = 0;
  }
  ++g_storage_setup->applies;
  return g_storage_setup->fail_mask;
}
int s_close() {
  ++g_storage_setup->closes;
  return 0;
}
int s_log(int code, int) {
  std::lock_guard<std::mutex> l(g_storage_setup->m);
  g_storage_setup->logs.push_back(code);
  return 0;
}
const storage_setup_services kScripted = {s_scan, s_apply, s_close, s_log};

std::u16string u16(const char16_t* s) { return s != nullptr ? std::u16string(s) : std::u16string(u"(null)"); }

constexpr time_t kStartStorageSetup = 1'700'000'000;

class storage_setup : public ::testing::Test {
 protected:
  explicit storage_setup(const screen_harness_options& o = screen_harness_options())
      : h(o), clock(h.sandbox().fake_clock(kStartStorageSetup, plat_fake_clock::mode::manual)) {
    g_storage_setup = &s;
    storage_setup_set_services(&kScripted);
    disk_mode_conf& dm = getconf_system_ptr()->m_disk_mode;
    dm.disk_end_mode = 1;
    dm.disk_end_beep = 0;
    setstat_hdd_full(0);
  }
  ~storage_setup() override { storage_setup_set_services(nullptr); }

  void open(std::vector<stoinfo_row> rows) {
    s.rows = std::move(rows);
    h.open(get_storage_menu());
    (void)h.handed();
  }
  storage_setup_state st() { return storage_setup_get_state(); }
  void keys(std::initializer_list<uint32_t> ks) {
    for (uint32_t k : ks) h.key(k);
  }
  // Hands on what the screen's threads posted until `done` holds (an
  // answer of an unknown sub-system changes nothing).
  template <class F>
  bool pump_until(F done) {
    return test_eventually([&] {
      h.post(msg_sub_system_paused, 7);
      return done();
    });
  }
  std::vector<uint32_t> ids(const std::vector<dvr_message>& ms) {
    std::vector<uint32_t> out;
    for (const dvr_message& m : ms) out.push_back(static_cast<uint32_t>(m.id));
    return out;
  }
  static bool has(const std::vector<dvr_message>& ms, uint32_t id, uintptr_t p1) {
    for (const dvr_message& m : ms)
      if (m.id == id && m.p1 == p1) return true;
    return false;
  }
  static int count(const std::vector<dvr_message>& ms, uint32_t id) {
    int n = 0;
    for (const dvr_message& m : ms) n += m.id == id ? 1 : 0;
    return n;
  }
  // From the buttons: tick the Erase cell of each device row listed.
  void tick(const std::vector<int>& rows) {
    for (int r : rows) {
      h.key(msg_key_down);
      while (st().device_row < r) h.key(msg_key_down);
      ASSERT_EQ(st().device_col, 3);
      h.key(msg_key_enter);
      while (st().focus != STORAGE_FOCUS_BUTTONS) h.key(msg_key_up);
    }
  }
  // From the buttons: the USB disk (device row 3) set to `choice` (0
  // Backup, 1 Extended) with the usage dropdown.
  void choose_usage(int choice) {
    keys({msg_key_down, msg_key_down, msg_key_right});
    ASSERT_EQ(st().device_col, 4);
    h.key(msg_key_enter);
    ASSERT_TRUE(st().dropdown);
    // The list opens on the current usage; DOWN wraps over the two.
    if (st().usage_edited[1] - 2 != choice) h.key(msg_key_down);
    h.key(msg_key_enter);
    ASSERT_FALSE(st().dropdown);
    keys({msg_key_left, msg_key_up, msg_key_up});
    ASSERT_EQ(st().focus, STORAGE_FOCUS_BUTTONS);
  }
  // OK, then ENTER on the question's first button (it opens on the second).
  void ok_and_confirm() {
    h.key(msg_key_enter);
    ASSERT_EQ(st().popup_state, STORAGE_POPUP_CONFIRM);
    h.key(msg_key_left);
    h.key(msg_key_enter);
    ASSERT_EQ(st().popup_state, STORAGE_POPUP_ERASING);
  }
  void answer(std::initializer_list<int> subs) {
    for (int sub : subs) h.post(msg_sub_system_paused, static_cast<uintptr_t>(sub));
  }

  script_storage_setup s;
  screen_harness h;
  plat_fake_clock& clock;
};

TEST_F(storage_setup, OpeningScansBehindAPopupAndFocusesOk) {
  getconf_system_ptr()->m_disk_mode.disk_end_mode = 0;
  getconf_system_ptr()->m_disk_mode.disk_end_beep = 1;
  open({kAta, kUsbDisk, kUsbMem});
  EXPECT_TRUE(u16(get_storage_menu()->title) == u"Storage Setup");
  EXPECT_EQ(get_storage_menu()->title_icon, SETUP_ICON_SYSTEM);
  EXPECT_EQ(s.scans, 1);
  EXPECT_TRUE(s.popup_during_scan);
  EXPECT_TRUE(u16(st().last_lines[0]) == u"Now searching device...");
  EXPECT_EQ(st().last_kind, POPUP_MESSAGE);
  const storage_setup_state x = st();
  EXPECT_FALSE(x.popup);
  EXPECT_EQ(x.types, 3);
  EXPECT_EQ(x.focus, STORAGE_FOCUS_BUTTONS);
  EXPECT_EQ(x.button, 0);
  EXPECT_EQ(x.disk_end_mode, 0);
  EXPECT_EQ(x.disk_end_beep, 1);
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(x.erase[t], 0);
    EXPECT_EQ(x.usage_read[t], static_cast<int>(s.rows[t].usage));
    EXPECT_EQ(x.usage_edited[t], x.usage_read[t]);
  }
  EXPECT_EQ(get_storage_menu()->tables[0]->row_count, 5);
  // MENU leaves without a word saved or announced.
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(count(h.handed(), msg_menu_update), 0);
}

// A failed scan or more than three device types: an empty device table.
TEST_F(storage_setup, AFailedScanOrMoreThanThreeTypesShowsNoDevice) {
  struct scan_case {
    const char* name;
    int rc;
    uint32_t count;
  };
  const scan_case cases[] = {{"scan failed", -1, 0}, {"four types", 0, 4}};
  for (const scan_case& c : cases) {
    SCOPED_TRACE(c.name);
    s.scan_rc = c.rc;
    s.count = c.count;
    open({kAta, kUsbDisk, kUsbMem});
    EXPECT_EQ(st().types, 0);
    EXPECT_EQ(get_storage_menu()->tables[0]->row_count, 2);
    h.key(msg_key_down);
    EXPECT_EQ(st().focus, STORAGE_FOCUS_DISK_END);
    h.key(msg_key_up);
    EXPECT_EQ(st().focus, STORAGE_FOCUS_BUTTONS);
    // Nothing to erase: OK leaves at once.
    h.key(msg_key_enter);
    EXPECT_EQ(h.current(), nullptr);
  }
}

// Walks of the focus: after each key the area, and the row and column of
// the area's table (-1: not checked).
struct step {
  uint32_t key;
  int focus;
  int row;
  int col;
};
struct walk_case {
  const char* name;
  std::vector<stoinfo_row> rows;
  int mode;  // disk-end mode at opening
  std::vector<step> steps;
};

TEST_F(storage_setup, FocusMovesBetweenTheThreeAreas) {
  const int D = STORAGE_FOCUS_DEVICES, E = STORAGE_FOCUS_DISK_END, B = STORAGE_FOCUS_BUTTONS;
  const walk_case cases[] = {
      {"no device, Stop",
       {},
       0,
       {{msg_key_down, E, 0, -1},
        {msg_key_down, E, 1, -1},
        {msg_key_down, B, -1, -1},
        {msg_key_up, E, 1, -1},
        {msg_key_up, E, 0, -1},
        {msg_key_up, B, -1, -1}}},
      {"no device, OverWrite",
       {},
       1,
       {{msg_key_up, E, 0, -1}, {msg_key_down, B, -1, -1}, {msg_key_down, E, 0, -1}, {msg_key_up, B, -1, -1}}},
      {"one ATA type",
       {kAta},
       1,
       {{msg_key_down, D, 2, 3},
        {msg_key_right, D, 2, 3},
        {msg_key_left, D, 2, 3},
        {msg_key_down, E, 0, -1},
        {msg_key_up, D, 2, 3},
        {msg_key_up, B, -1, -1},
        {msg_key_up, E, 0, -1}}},
      {"three types, Stop",
       {kAta, kUsbDisk, kUsbMem},
       0,
       {{msg_key_down, D, 2, 3},
        {msg_key_down, D, 3, 3},
        {msg_key_right, D, 3, 4},
        {msg_key_left, D, 3, 3},
        {msg_key_right, D, 3, 4},
        {msg_key_down, D, 4, 3},
        {msg_key_right, D, 4, 3},
        {msg_key_up, D, 3, 3},
        {msg_key_down, D, 4, 3},
        {msg_key_down, E, 0, -1},
        {msg_key_down, E, 1, -1},
        {msg_key_down, B, -1, -1},
        {msg_key_right, B, -1, -1},
        {msg_key_up, E, 1, -1},
        {msg_key_up, E, 0, -1},
        {msg_key_up, D, 4, 3},
        {msg_key_up, D, 3, 3},
        {msg_key_up, D, 2, 3},
        {msg_key_up, B, -1, -1}}},
  };
  for (const walk_case& c : cases) {
    SCOPED_TRACE(c.name);
    getconf_system_ptr()->m_disk_mode.disk_end_mode = c.mode;
    open(c.rows);
    int i = 0;
    for (const step& k : c.steps) {
      SCOPED_TRACE("step " + std::to_string(i++));
      h.key(k.key);
      const storage_setup_state x = st();
      ASSERT_EQ(x.focus, k.focus);
      if (k.focus == STORAGE_FOCUS_DEVICES) {
        EXPECT_EQ(x.device_row, k.row);
        EXPECT_EQ(x.device_col, k.col);
      } else if (k.focus == STORAGE_FOCUS_DISK_END) {
        EXPECT_EQ(x.end_row, k.row);
      }
    }
    // Whatever was walked, the buttons come back on OK after RIGHT: Cancel
    // leaves without a change.
    while (st().focus != B) h.key(msg_key_up);
    if (st().button == 0) h.key(msg_key_right);
    h.key(msg_key_enter);
    EXPECT_EQ(h.current(), nullptr);
    EXPECT_EQ(count(h.handed(), msg_menu_update), 0);
  }
}

TEST_F(storage_setup, OverwriteTurnsTheBeepOffAndMakesItsRowUnreachable) {
  getconf_system_ptr()->m_disk_mode.disk_end_mode = 0;
  getconf_system_ptr()->m_disk_mode.disk_end_beep = 1;
  open({kAta});
  // UP from the buttons lands on the beep while the mode is Stop.
  h.key(msg_key_up);
  EXPECT_EQ(st().end_row, 1);
  h.key(msg_key_up);
  ASSERT_EQ(st().end_row, 0);
  h.key(msg_key_enter);
  ASSERT_TRUE(st().dropdown);
  // MENU closes the list without leaving.
  h.key(msg_key_menu);
  EXPECT_FALSE(st().dropdown);
  EXPECT_EQ(h.current(), get_storage_menu());
  h.key(msg_key_enter);
  h.key(msg_key_down);  // "OverWrite"
  h.key(msg_key_enter);
  EXPECT_FALSE(st().dropdown);
  EXPECT_EQ(st().disk_end_mode, 1);
  EXPECT_EQ(st().disk_end_beep, 0);
  // DOWN from the mode now leaves the table; UP from the buttons returns to
  // the mode.
  h.key(msg_key_down);
  EXPECT_EQ(st().focus, STORAGE_FOCUS_BUTTONS);
  h.key(msg_key_up);
  EXPECT_EQ(st().focus, STORAGE_FOCUS_DISK_END);
  EXPECT_EQ(st().end_row, 0);
  // Nothing saved before OK.
  EXPECT_EQ(getconf_system_ptr()->m_disk_mode.disk_end_mode, 0);
}

// OK stores changed disk-end settings: a changed mode clears the disk-full
// flag, a beep change alone does not; nothing changed posts nothing.
TEST_F(storage_setup, OkStoresTheDiskEndSettings) {
  struct ok_case {
    const char* name;
    int mode0, beep0;
    std::vector<uint32_t> keys;  // from the buttons, back on OK at the end
    int mode, beep;
    bool announced;
    int hdd_full;
  };
  const ok_case cases[] = {
      {"OverWrite to Stop",
       1,
       0,
       {msg_key_up, msg_key_enter, msg_key_up, msg_key_enter, msg_key_down, msg_key_down},
       0,
       0,
       true,
       0},
      {"beep on", 0, 0, {msg_key_up, msg_key_enter, msg_key_down, msg_key_enter, msg_key_down}, 0, 1, true, 1},
      {"nothing", 1, 0, {msg_key_up, msg_key_down}, 1, 0, false, 1},
  };
  for (const ok_case& c : cases) {
    SCOPED_TRACE(c.name);
    disk_mode_conf& dm = getconf_system_ptr()->m_disk_mode;
    dm.disk_end_mode = c.mode0;
    dm.disk_end_beep = c.beep0;
    setstat_hdd_full(1);
    open({kAta});
    for (uint32_t k : c.keys) h.key(k);
    ASSERT_EQ(st().focus, STORAGE_FOCUS_BUTTONS);
    h.key(msg_key_enter);
    EXPECT_EQ(h.current(), nullptr);
    EXPECT_EQ(dm.disk_end_mode, c.mode);
    EXPECT_EQ(dm.disk_end_beep, c.beep);
    EXPECT_EQ(getstat_hdd_full(), c.hdd_full);
    const std::vector<dvr_message> ms = h.handed();
    EXPECT_EQ(count(ms, msg_menu_update), c.announced ? 1 : 0);
    EXPECT_EQ(st().popup_state, STORAGE_POPUP_NONE);
  }
}

// The question before the erase names one device or several by the ticks;
// a usage change alone asks in the singular.  Cancel and MENU keep the
// ticks and the screen.
TEST_F(storage_setup, TheQuestionCountsTheTicks) {
  struct ask_case {
    const char* name;
    std::vector<int> ticks;  // device rows
    int usage;               // -1 unchanged, else the USB disk's new choice
    const char16_t* last;
    uint32_t answer;  // the key that ends the question
    int button;       // the question's button at ENTER
  };
  const ask_case cases[] = {
      {"one tick", {2}, -1, u"Sure to erase this device?", msg_key_enter, 1},
      {"two ticks", {2, 4}, -1, u"Sure to erase these devices?", msg_key_menu, 0},
      {"three ticks", {2, 3, 4}, -1, u"Sure to erase these devices?", msg_key_enter, 1},
      {"usage only", {}, 1, u"Sure to erase this device?", msg_key_menu, 0},
      {"usage and a tick", {4}, 1, u"Sure to erase this device?", msg_key_enter, 1},
  };
  for (const ask_case& c : cases) {
    SCOPED_TRACE(c.name);
    open({kAta, kUsbDisk, kUsbMem});
    for (int r : c.ticks) tick({r});
    if (c.usage >= 0) choose_usage(c.usage);
    h.key(msg_key_enter);
    ASSERT_EQ(st().popup_state, STORAGE_POPUP_CONFIRM);
    EXPECT_EQ(st().last_kind, POPUP_QUESTION);
    EXPECT_TRUE(u16(st().last_lines[0]) == u"If Recording is running,");
    EXPECT_TRUE(u16(st().last_lines[1]) == u"Recording will be stopped");
    EXPECT_TRUE(u16(st().last_lines[2]) == c.last);
    // The question opens on its second button.
    if (c.button == 0) h.key(msg_key_left);
    h.key(c.answer);
    EXPECT_EQ(st().popup_state, STORAGE_POPUP_NONE);
    EXPECT_FALSE(st().popup);
    EXPECT_EQ(h.current(), get_storage_menu());
    for (int r : c.ticks) EXPECT_EQ(st().erase[r - 2], 1);
    EXPECT_EQ(count(h.handed(), msg_system_pause), 0);
    h.key(msg_key_menu);
  }
}

TEST_F(storage_setup, TheEraseStartsOnceAfterAllFourAnswers) {
  open({kAta, kUsbDisk, kUsbMem});
  tick({2, 4});
  ok_and_confirm();
  EXPECT_TRUE(u16(st().last_lines[0]) == u"Now erasing device...");
  EXPECT_EQ(st().last_kind, POPUP_MESSAGE);
  std::vector<dvr_message> ms = h.handed();
  EXPECT_TRUE(has(ms, msg_system_pause, 2));
  for (int i = 0; i < PAUSE_ACK_COUNT; ++i) EXPECT_EQ(getstat_pause_ack_ptr()[i].load(), 0);
  // Three answers, one twice, and answers of no known sub-system: waiting.
  answer({0, 1, 1, 2, 4, 7});
  EXPECT_EQ(st().threads_started, 0);
  EXPECT_EQ(s.closes.load(), 0);
  // Keys do not end the wait.
  keys({msg_key_menu, msg_key_enter});
  EXPECT_EQ(st().popup_state, STORAGE_POPUP_ERASING);
  answer({3});
  EXPECT_EQ(st().threads_started, 1);
  answer({3, 0});
  EXPECT_EQ(st().threads_started, 1);
  ASSERT_TRUE(pump_until([this] { return st().popup_state == STORAGE_POPUP_RESULT; }));
  EXPECT_EQ(s.applies.load(), 1);
  EXPECT_EQ(s.closes_before_apply.load(), 1);
  EXPECT_EQ(s.rows_asked, 3);
  EXPECT_EQ(s.erase[0], 1);
  EXPECT_EQ(s.erase[1], 0);
  EXPECT_EQ(s.erase[2], 1);
  EXPECT_EQ(st().threads_started, 1);
  EXPECT_FALSE(st().erase_running);
  EXPECT_TRUE(u16(st().last_lines[0]) == u"Erasing finished.");
  EXPECT_EQ(st().last_kind, POPUP_INFO);
  ms = h.handed();
  EXPECT_TRUE(has(ms, msg_format_end, 0));
  EXPECT_EQ(count(ms, msg_system_resume), 1);
  {
    std::lock_guard<std::mutex> l(s.m);
    EXPECT_EQ(s.logs, (std::vector<int>{SYSLOG_HDD_ERASE, SYSLOG_USB_MEMORY_ERASE}));
  }
  // The result box leaves the screen.
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
}

// What the thread logs and reports: a type done gives its code once; a
// failed type gives none and the warning.
TEST_F(storage_setup, TheResultAndTheLogFollowTheTypesDone) {
  struct result_case {
    const char* name;
    std::vector<stoinfo_row> rows;
    std::vector<int> ticks;
    int usage;  // the USB disk's (row 3) new choice, or -1
    uint32_t fail;
    std::vector<int> logs;
    const char16_t* text;
    int kind;
    std::vector<int> new_usage;
  };
  const result_case cases[] = {
      {"USB disk to extended",
       {kAta, kUsbDisk, kUsbMem},
       {},
       1,
       0,
       {SYSLOG_USB_HDD_ERASE},
       u"Erasing finished.",
       POPUP_INFO,
       {1, 3, 2}},
      {"USB memory fails",
       {kAta, kUsbDisk, kUsbMem},
       {2, 4},
       -1,
       1u << 2,
       {SYSLOG_HDD_ERASE},
       u"Erasing failed.",
       POPUP_WARNING,
       {1, 2, 2}},
      {"everything fails", {kAta, kUsbDisk, kUsbMem}, {2, 3}, 1, 7, {}, u"Erasing failed.", POPUP_WARNING, {1, 3, 2}},
      {"two USB disks, one code",
       {kUsbDisk, kUsbDisk},
       {2, 3},
       -1,
       0,
       {SYSLOG_USB_HDD_ERASE},
       u"Erasing finished.",
       POPUP_INFO,
       {2, 2, 0}},
  };
  for (const result_case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> l(s.m);
      s.logs.clear();
    }
    s.fail_mask = c.fail;
    open(c.rows);
    tick(c.ticks);
    if (c.usage >= 0) choose_usage(c.usage);
    ok_and_confirm();
    answer({3, 2, 1, 0});
    ASSERT_TRUE(pump_until([this] { return st().popup_state == STORAGE_POPUP_RESULT; }));
    EXPECT_TRUE(u16(st().last_lines[0]) == c.text);
    EXPECT_EQ(st().last_kind, c.kind);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(s.new_usage[t], c.new_usage[t]);
    {
      std::lock_guard<std::mutex> l(s.m);
      EXPECT_EQ(s.logs, c.logs);
    }
    EXPECT_TRUE(has(h.handed(), msg_format_end, c.fail != 0 ? static_cast<uintptr_t>(-1) : 0));
    h.key(msg_key_menu);
    EXPECT_EQ(h.current(), nullptr);
  }
}

// A sub-system that never answers: after the bound nothing is erased, the
// recorder resumes and the warning shows; a late answer starts nothing.
TEST_F(storage_setup, AnUnansweredPauseEndsAfterTheBound) {
  open({kAta});
  tick({2});
  ok_and_confirm();
  ASSERT_TRUE(test_eventually([this] { return clock.sleepers() >= 1; }));
  answer({0, 1, 3});
  clock.advance_ms((STORAGE_PAUSE_TIMEOUT_S - 1) * 1000ull);
  h.post(msg_sub_system_paused, 7);
  EXPECT_EQ(st().popup_state, STORAGE_POPUP_ERASING);
  // A time-out of another pause (the reboot popup's) is not this one's.
  h.post(msg_system_timeout, 0);
  EXPECT_EQ(st().popup_state, STORAGE_POPUP_ERASING);
  clock.advance_ms(1000);
  ASSERT_TRUE(pump_until([this] { return st().popup_state == STORAGE_POPUP_RESULT; }));
  EXPECT_TRUE(u16(st().last_lines[0]) == u"Erasing failed.");
  EXPECT_EQ(st().last_kind, POPUP_WARNING);
  EXPECT_EQ(count(h.handed(), msg_system_resume), 1);
  answer({2});
  EXPECT_EQ(st().threads_started, 0);
  EXPECT_EQ(s.applies.load(), 0);
  EXPECT_EQ(s.closes.load(), 0);
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
}

// ---- the page against the screen checker ----

test_json cell_el(const table_rec& t, int row, int x, int width, uint32_t state, const char* text, int text_state,
                  bool focused) {
  return test_json::object().set("cell", test_json::object()
                                             .set("x", x)
                                             .set("y", t.y)
                                             .set("row", row)
                                             .set("margin", 10)
                                             .set("width", width)
                                             .set("state", static_cast<int>(state))
                                             .set("text", text)
                                             .set("text_state", text_state)
                                             .set("flags", 3)
                                             .set("focused", focused));
}

struct picture_case {
  const char* name;
  screen_harness_options mode;
  int disk_end_mode;
  bool focus_usb_usage;  // the USB disk's Usage cell focused
};

screen_harness_options mode(int w, int h) {
  screen_harness_options o;
  o.width = w;
  o.height = h;
  return o;
}

TEST(storage_setup_picture, PageMatchesTheScreenChecker) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3 for the screen checker";
  const picture_case cases[] = {
      {"720 OverWrite", mode(720, 480), 1, false},
      {"640 Stop usage focused", mode(640, 480), 0, true},
      {"800 OverWrite", mode(800, 600), 1, false},
  };
  for (const picture_case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_harness h(c.mode);
    script_storage_setup s;
    g_storage_setup = &s;
    s.rows = {kAta, kUsbDisk, kUsbMem};
    storage_setup_set_services(&kScripted);
    getconf_system_ptr()->m_disk_mode.disk_end_mode = c.disk_end_mode;
    getconf_system_ptr()->m_disk_mode.disk_end_beep = 0;
    h.open(get_storage_menu());
    if (c.focus_usb_usage) {
      h.key(msg_key_down);
      h.key(msg_key_enter);  // the ATA tick
      h.key(msg_key_down);
      h.key(msg_key_right);
    }
    const menu_desc& d = *get_storage_menu();
    const table_rec& t1 = *d.tables[0];
    const table_rec& t2 = *d.tables[1];
    const bool wide = c.mode.width >= 720;
    const int usable = wide ? 720 : 640;
    const int left = c.mode.width > 720 ? (c.mode.width - 720) / 2 : 0;
    const int right = left + usable;
    EXPECT_EQ(d.buttons[0].x, right + (wide ? -284 : -244));
    EXPECT_EQ(d.buttons[1].x, right + (wide ? -168 : -128));
    EXPECT_EQ(t1.x, left + (wide ? 72 : 32));
    EXPECT_EQ(t2.x, t1.x);
    EXPECT_EQ(t2.y, t1.y + 217);

    // The cells as the screen's description sets them out.
    const int widths[5] = {130, 55, 180, 75, usable - (wide ? 584 : 504)};
    int xs[5];
    xs[0] = t1.x;
    for (int i = 1; i < 5; ++i) xs[i] = xs[i - 1] + widths[i - 1];
    auto state_of = [&](int row, int col) { return t1.rows[row]->cells[col]->state; };
    test_json els = test_json::array().push(test_screen_page(d));
    els.push(test_json::object().set("table", test_screen_table(t2)));
    els.push(cell_el(t1, 0, t1.x, usable - (wide ? 144 : 64), state_of(0, 0), "Device Information", -1, false));
    const char* headers[5] = {"Device", "No", "Used/Total", "Erase", "Usage"};
    for (int i = 0; i < 5; ++i) els.push(cell_el(t1, 1, xs[i], widths[i], state_of(1, i), headers[i], -1, false));
    struct row_text {
      const char* device;
      const char* num;
      const char* usage;
      bool usb_disk;
    };
    const row_text rows[3] = {
        {"ATA", "2", "Internal", false}, {"USB", "1", "Backup", true}, {"USB Memory", "1", "Backup", false}};
    for (int r = 0; r < 3; ++r) {
      const int row = r + 2;
      const bool usage_focused = c.focus_usb_usage && row == 3;
      els.push(cell_el(t1, row, xs[0], widths[0], state_of(row, 0), rows[r].device, -1, false));
      els.push(cell_el(t1, row, xs[1], widths[1], state_of(row, 1), rows[r].num, -1, false));
      // The size as the shared formatter prints it.
      char size[32] = {};
      midstr_normalized_size(static_cast<int64_t>(s.rows[r].used), static_cast<int64_t>(s.rows[r].total), size);
      els.push(cell_el(t1, row, xs[2], widths[2], state_of(row, 2), size, -1, false));
      // Erase and Usage: pale (text state 0) except on the USB disk.
      const int choice_text = rows[r].usb_disk ? 1 : 0;
      EXPECT_EQ(cell_text_of(state_of(row, 3)), choice_text);
      EXPECT_EQ(cell_text_of(state_of(row, 4)), choice_text);
      // Drawn in the pale text state (a state byte: text bits 0) or the cell's own.
      const int text_state = rows[r].usb_disk ? -1 : 0;
      els.push(cell_el(t1, row, xs[3], widths[3], state_of(row, 3), "", text_state, false));
      const bool ticked = c.focus_usb_usage && row == 2;
      els.push(test_json::object()
                   .set("cached", ticked ? 81 : 80)
                   .set("at", test_json::array().push(xs[3] + 10 + 5).push(t1.y + 31 * row + 7)));
      els.push(cell_el(t1, row, xs[4], widths[4], state_of(row, 4), rows[r].usage, text_state, usage_focused));
    }
    const int value_w = usable - (wide ? 444 : 364);
    els.push(cell_el(t2, 0, t2.x, 300, t2.rows[0]->cells[0]->state, "Disk End Mode", -1, false));
    els.push(cell_el(t2, 0, t2.x + 300, value_w, t2.rows[0]->cells[1]->state,
                     c.disk_end_mode == 0 ? "Stop" : "OverWrite", -1, false));
    els.push(cell_el(t2, 1, t2.x, 300, t2.rows[1]->cells[0]->state, "Disk End Beep", -1, false));
    // The beep is pale under OverWrite.
    els.push(
        cell_el(t2, 1, t2.x + 300, value_w, t2.rows[1]->cells[1]->state, "Off", c.disk_end_mode == 1 ? 0 : -1, false));
    els.push(test_json::object().set("button", test_json::object()
                                                   .set("x", d.buttons[0].x)
                                                   .set("y", d.buttons[0].y)
                                                   .set("text", "OK")
                                                   .set("focused", !c.focus_usb_usage)));
    std::string png = h.shot(std::string("storage_") + std::to_string(c.mode.width));
    h.expect(png, test_json::object().set("elements", els));
    EXPECT_TRUE(h.check());
    h.key(msg_key_menu);
    storage_setup_set_services(nullptr);
  }
}

}  // namespace
