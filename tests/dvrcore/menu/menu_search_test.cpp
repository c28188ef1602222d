// The search menu in the screen harness, over a fake record index, device
// scan and player: the recorded-span block it reads when it opens, its
// focus, the screens its items open, leaving to the live view or back to
// playback, the backup device choice with its three warnings, and its
// pictures (page, popups) against the screen checker.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hal_skbd_testing.h"
#include "main_msg.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_search.h"
#include "menu_search_backup.h"
#include "menu_search_calendar.h"
#include "menu_search_datetime.h"
#include "menu_search_ends.h"
#include "menu_search_event.h"
#include "menu_search_testing.h"
#include "mid_fman_storage_api.h"
#include "mid_storage_main_testing.h"
#include "plat_fs.h"
#include "sim_disks.h"
#include "sim_storage_cmds.h"
#include "test_rec_fixture.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

// ---- the fakes ----
struct fake_sources {
  std::vector<record_time_row> rows;
  // -2 makes the fake return the number of rows. Any other value is returned as given, for example
  // -1 for a failed read, while the rows are still copied.
  int answer = -2;  // -2: the number of rows
  // These hold the last request's mask, row limit and offset, so a test can check what the menu
  // asked for.
  uint32_t asked_mask = 0, asked_max = 0;
  int32_t asked_offset = -1;
  // Counts index reads, so a test can show that opening reads once and that coming back from a
  // sub-screen does not read again.
  int time_reads = 0;
  // fake_devices reports one device per label, with the label copied into the model field.
  std::vector<std::string> labels;  // one device per label
  int device_scans = 0;
  bool has_backups = false;
  // Holds the guid pointers handed to has_backups. Tests compare them by address with entries of
  // the menu's device list.
  std::vector<const uint8_t*> examined;
  int play_osd_redraws = 0;
};
// Set by the fixture's constructor and cleared by its destructor. The fakes dereference it without
// a check, so they may only run while a search_menu fixture exists.
fake_sources* g_fake = nullptr;

// Copies at most min(rows.size(), max_rows) rows into the caller's buffer, then answers either the
// row count or the forced answer.
int fake_time_total_search(const record_time_request* q, record_time_row* rows, int32_t offset) {
  ++g_fake->time_reads;
  g_fake->asked_mask = q->mask;
  g_fake->asked_max = q->max_rows;
  g_fake->asked_offset = offset;
  for (size_t i = 0; i < g_fake->rows.size() && i < q->max_rows; ++i) rows[i] = g_fake->rows[i];
  return g_fake->answer != -2 ? g_fake->answer : static_cast<int>(g_fake->rows.size());
}
// Each entry is zeroed first, so the model copy, limited to size - 1, stays terminated. guid[0] is
// 0xA0 plus the index, so the second device carries 0xA1, which the chosen-device test checks.
int fake_devices(backup_search_list* list) {
  ++g_fake->device_scans;
  list->count = static_cast<uint32_t>(g_fake->labels.size());
  for (size_t i = 0; i < g_fake->labels.size(); ++i) {
    backup_search_entry& e = list->dev[i];
    std::memset(&e, 0, sizeof e);
    e.guid[0] = static_cast<uint8_t>(0xA0 + i);
    e.kind = 6;
    std::strncpy(e.model, g_fake->labels[i].c_str(), sizeof e.model - 1);
  }
  return static_cast<int>(list->count);
}
// Records which device was asked about, then answers with the fixture's has_backups flag.
bool fake_has_backups(const uint8_t* guid) {
  g_fake->examined.push_back(guid);
  return g_fake->has_backups;
}
void fake_redraw_play_osd() { ++g_fake->play_osd_redraws; }
// The function order (record index, device scan, backup check, playback OSD redraw) matches the
// search_menu_sources used by the Go to First tests.
const search_menu_sources kFakesSearch = {fake_time_total_search, fake_devices, fake_has_backups, fake_redraw_play_osd};

// The menu items in focus order 0 to 5. They serve as trace labels and as the item texts in the
// picture fixture.
const char* const kItemNames[6] = {"Calendar", "Event", "Date/Time", "Go to First", "Go to Last", "Backup"};

class search_menu : public ::testing::Test {
 protected:
  // g_fake is set before the sources are installed, so any call into a fake finds it. The status
  // flags start in live mode, with no playback and no backup running.
  explicit search_menu(const screen_harness_options& o = screen_harness_options()) : h(o) {
    g_fake = &fake;
    search_menu_reset();
    search_menu_set_sources(&kFakesSearch);
    skbd_reset();
    setstat_pb_on(0);
    setstat_backup_run(0);
    setstat_op_mode(OP_MODE_LIVE);
  }
  // The menu is reset and its sources detached before g_fake is cleared, so no fake can run
  // against a null pointer.
  ~search_menu() override {
    search_menu_reset();
    search_menu_set_sources(nullptr);
    setstat_pb_on(0);
    setstat_backup_run(0);
    g_fake = nullptr;
  }
  // After the menu opens, the live calls and frames it produced are read here, so later checks see
  // only what the keys cause.
  void open() {
    h.open(get_search_menu());
    h.live_calls();
    h.frames();
  }
  int focus() const { return get_search_menu()->item_focus; }
  // The message popup (or the list) is up: the action answers 0 for keys.
  int act(uint32_t id) {
    // Calls the menu's action directly, not through the harness, so the test sees its return
    // value: 1 when the key is used, 0 when it is not.
    dvr_message m = {id, 0, 0, 0};
    return get_search_menu()->action(&m);
  }

  // fake is declared before h, so it is built first and destroyed after the harness.
  fake_sources fake;
  screen_harness h;
};

// Every case reopens the menu. The expected block stores the end second minus one and drops any
// span whose start equals that value.
TEST_F(search_menu, OpeningReadsEveryChannelsRecordedSpanOnce) {
  struct block_case {
    const char* name;
    std::vector<record_time_row> rows;
    int answer;
    std::vector<search_time_rec> want;  // channels 0.. (the rest 0/0)
  };
  // In want, the index is the channel. A short or empty want leaves every later channel expected
  // at 0/0.
  const std::vector<block_case> cases = {
      {"two channels", {{0, 1000, 2000}, {2, 3000, 3600}}, -2, {{1000, 1999}, {0, 0}, {3000, 3599}}},
      {"one second apart gives nothing",
       {{1, 5000, 5001}, {3, 7000, 7002}},
       -2,
       {{0, 0}, {0, 0}, {0, 0}, {7000, 7001}}},
      {"a failed read leaves zeros", {{0, 1000, 2000}}, -1, {}},
      {"no rows", {}, -2, {}},
      {"a channel outside 0-15 is ignored",
       {{16, 1000, 2000}, {15, 10, 20}},
       -2,
       {{0, 0},
        {0, 0},
        {0, 0},
        {0, 0},
        {0, 0},
        {0, 0},
        {0, 0},
        {0, 0},
        {0, 0},
        {0, 0},
        {0, 0},
        {0, 0},
        {0, 0},
        {0, 0},
        {0, 0},
        {10, 19}}},
  };
  for (const block_case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.rows = c.rows;
    fake.answer = c.answer;
    fake.time_reads = 0;
    // Setting the flag to 1 before opening lets the test show that opening clears it.
    setstat_search_menu_kind(1);
    // Drains earlier live calls so that only the opening's call is compared below.
    h.live_calls();
    h.open(get_search_menu());
    EXPECT_EQ(fake.time_reads, 1);
    // 0xFFFF asks for all 16 channels, with room for 16 rows starting at offset 0.
    EXPECT_EQ(fake.asked_mask, 0xFFFFu);
    EXPECT_EQ(fake.asked_max, 16u);
    EXPECT_EQ(fake.asked_offset, 0);
    const search_time_block* b = get_search_data_block();
    for (int ch = 0; ch < DVR_CHANNELS; ++ch) {
      const search_time_rec want = ch < static_cast<int>(c.want.size()) ? c.want[ch] : search_time_rec{0, 0};
      EXPECT_EQ(b->ch[ch].first, want.first) << "channel " << ch;
      EXPECT_EQ(b->ch[ch].last, want.last) << "channel " << ch;
    }
    // The opening's other steps: live modes left, the flag cleared, the
    // keyboard told, the "Now searching data..." popup gone again.
    EXPECT_EQ(getstat_search_menu_kind(), 0);
    // Keyboard state 2 reads 1 while the menu is open and 0 after SEARCH closes it.
    EXPECT_EQ(skbd_last_state(2), 1);
    EXPECT_EQ(h.live_calls(), std::vector<std::string>({"cancel_live_modes()"}));
    EXPECT_EQ(focus(), 0);
    // A search screen coming back does not read again.
    fake.rows = {{0, 1, 100}};
    // Two DOWNs from Calendar focus Date/Time (item 2), and ENTER opens its screen.
    h.key(msg_key_down);
    h.key(msg_key_down);
    h.key(msg_key_enter);
    EXPECT_EQ(h.current(), get_search_datetime_menu());
    h.key(msg_key_search);
    EXPECT_EQ(h.current(), get_search_menu());
    EXPECT_EQ(fake.time_reads, 1);
    EXPECT_EQ(focus(), 2);
    h.key(msg_key_search);
    EXPECT_EQ(h.current(), nullptr);
    EXPECT_EQ(skbd_last_state(2), 0);
  }
}

// Focus runs 0 to 5 and wraps both ways. Items 0 to 4 open a screen on top of the menu.
TEST_F(search_menu, FocusWrapsAndItemsOpenTheirScreens) {
  open();
  // UP on "Calendar" -> "Backup"; DOWN on "Backup" -> "Calendar".
  h.key(msg_key_up);
  EXPECT_EQ(focus(), 5);
  h.key(msg_key_down);
  EXPECT_EQ(focus(), 0);
  for (int i = 1; i < 6; ++i) {
    h.key(msg_key_down);
    EXPECT_EQ(focus(), i);
  }
  h.key(msg_key_down);
  EXPECT_EQ(focus(), 0);
  // LEFT and RIGHT are used and change nothing; MENU is not used.
  EXPECT_EQ(act(msg_key_left), 1);
  EXPECT_EQ(act(msg_key_right), 1);
  EXPECT_EQ(act(msg_key_menu), 0);
  EXPECT_EQ(act(msg_key_mode), 0);
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), get_search_menu());
  EXPECT_EQ(focus(), 0);
  EXPECT_TRUE(h.live_calls().empty());

  // ENTER on items 0-4 opens each screen on top; SEARCH there comes back
  // with the focus kept.
  const menu_getter screens[5] = {get_search_calendar_menu, get_search_event_menu, get_search_datetime_menu,
                                  get_search_first_menu, get_search_last_menu};
  // Each pass opens item i, checks that its prev link is the search menu, returns with SEARCH,
  // then moves DOWN to item i + 1.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(kItemNames[i]);
    EXPECT_EQ(focus(), i);
    h.key(msg_key_enter);
    EXPECT_EQ(h.current(), screens[i]());
    EXPECT_EQ(screens[i]()->prev, get_search_menu());
    EXPECT_EQ(skbd_last_state(2), 1);
    h.key(msg_key_search);
    EXPECT_EQ(h.current(), get_search_menu());
    EXPECT_EQ(focus(), i);
    h.key(msg_key_down);
  }
  EXPECT_TRUE(h.live_calls().empty());
}

// From the live view, SEARCH answers 1, closes every screen, restores the live screen once and
// sends a single frame. No playback OSD redraw happens.
TEST_F(search_menu, SearchLeavesForTheLiveViewOrBackToPlayback) {
  open();
  EXPECT_EQ(act(msg_key_search), 1);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(h.live_calls(), std::vector<std::string>({"restore_live_screen()"}));
  EXPECT_EQ(h.frames(), std::vector<std::string>({"31 00 00 00"}));
  EXPECT_EQ(skbd_last_state(2), 0);
  EXPECT_EQ(fake.play_osd_redraws, 0);

  // Opened over playback (as the controller does on msg_search_display).
  setstat_pb_on(1);
  // With playback on and the search mode set, SEARCH switches to playback mode and redraws the
  // playback OSD once, with no live-screen calls.
  setstat_op_mode(OP_MODE_SEARCH);
  open();
  h.key(msg_key_down);
  h.key(msg_key_search);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(getstat_op_mode(), OP_MODE_PLAYBACK);
  EXPECT_EQ(fake.play_osd_redraws, 1);
  EXPECT_TRUE(h.live_calls().empty());
  EXPECT_EQ(skbd_last_state(2), 0);
}

// Labels of up to 22 units are shown whole. From 23 units on, the first 18 are kept and "..." is
// added. Each 8-bit byte becomes the code unit of the same value.
TEST(search_menu_label, LongLabelsAreCut) {
  struct label_case {
    std::string label;
    std::u16string shown;
  };
  const std::vector<label_case> cases = {
      {"", u""},
      {"USB DISK", u"USB DISK"},
      {"ABCDEFGHIJKLMNOPQRSTUV", u"ABCDEFGHIJKLMNOPQRSTUV"},      // 22: whole
      {"ABCDEFGHIJKLMNOPQRSTUVW", u"ABCDEFGHIJKLMNOPQR..."},      // 23: 18 and "..."
      {std::string(64, 'x'), std::u16string(18, u'x') + u"..."},  // no zero in 64 bytes
      {"Caf\xe9 stick", u"Caf\u00e9 stick"},                      // 8-bit text widened
  };
  for (const label_case& c : cases) {
    char field[STORAGE_LABEL_SIZE + 8];
    // The 'Z' fill past the label field would appear in the result if the widener read beyond
    // STORAGE_LABEL_SIZE bytes.
    std::memset(field, 'Z', sizeof field);  // beyond the field: never read
    std::memcpy(field, c.label.data(), std::min(c.label.size(), static_cast<size_t>(STORAGE_LABEL_SIZE)));
    // A label that fills the field gets no terminator, so the widener has to stop at the field
    // size by itself.
    if (c.label.size() < STORAGE_LABEL_SIZE) field[c.label.size()] = '\0';
    char16_t out[SEARCH_LABEL_UNITS + 1];
    search_widen_label(field, out);
    EXPECT_EQ(std::u16string(out), c.shown) << c.label;
  }
}

// The device list: ENTER on "Backup" with `labels` found, the device of row
// `row` ticked and "OK" pressed.
void choose_device(screen_harness& h, int row) {
  // DOWN row times reaches the device and ENTER ticks it. Further DOWNs run from row to count and
  // end on " All", the row after the last device. With two devices and row 1 that is one DOWN,
  // then one more.
  for (int i = 0; i < row; ++i) h.key(msg_key_down);
  h.key(msg_key_enter);  // tick
  for (int i = row; i < static_cast<int>(search_menu_device_list()->count); ++i) h.key(msg_key_down);
  h.key(msg_key_right);  // " All" -> "OK"
  h.key(msg_key_enter);
}

// The page is captured with Backup focused. Each warning has to change the picture, and closing it
// has to restore the picture exactly.
TEST_F(search_menu, BackupWarningsCloseWithSearchOrEnterAndKeepTheFocus) {
  open();
  for (int i = 0; i < 5; ++i) h.key(msg_key_down);
  ASSERT_EQ(focus(), 5);
  const std::vector<uint8_t> page = h.pixels();

  struct warn_case {
    const char* name;
    int backup_run;
    std::vector<std::string> labels;
    bool has_backups;
    uint32_t close;
  };
  // A running backup warns without scanning devices. An empty scan gives "No Device". A chosen
  // device without backups gives "Error : No backup data."
  const std::vector<warn_case> cases = {
      {"Stop backup and retry.", 1, {"stick"}, true, msg_key_search},
      {"Stop backup and retry.", 1, {"stick"}, true, msg_key_enter},
      {"No Device", 0, {}, true, msg_key_search},
      {"No Device", 0, {}, true, msg_key_enter},
      {"Error : No backup data.", 0, {"stick"}, false, msg_key_search},
      {"Error : No backup data.", 0, {"stick"}, false, msg_key_enter},
  };
  for (const warn_case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.close == msg_key_enter ? " / ENTER" : " / SEARCH"));
    setstat_backup_run(c.backup_run);
    fake.labels = c.labels;
    fake.has_backups = c.has_backups;
    fake.device_scans = 0;
    h.key(msg_key_enter);
    EXPECT_EQ(fake.device_scans, c.backup_run ? 0 : 1);
    // The device list only opens when no backup is running and at least one device was found, so
    // only then is a device chosen.
    if (!c.labels.empty() && !c.backup_run) choose_device(h, 0);
    EXPECT_NE(h.pixels(), page);
    // Keys other than SEARCH and ENTER do nothing; none is reported used.
    EXPECT_EQ(act(msg_key_down), 0);
    EXPECT_EQ(act(msg_key_menu), 0);
    // The closing key also answers 0, even though it closes the warning.
    EXPECT_EQ(act(c.close), 0);
    EXPECT_EQ(h.current(), get_search_menu());
    EXPECT_EQ(focus(), 5);
    EXPECT_EQ(h.pixels(), page);
    // The menu takes keys again.
    h.key(msg_key_down);
    EXPECT_EQ(focus(), 0);
    h.key(msg_key_up);
  }
  setstat_backup_run(0);
}

TEST_F(search_menu, TheChosenDeviceStaysUntilTheListOpensAgain) {
  open();
  for (int i = 0; i < 5; ++i) h.key(msg_key_down);
  fake.labels = {"first stick", "second stick"};
  fake.has_backups = false;
  h.key(msg_key_enter);
  ASSERT_EQ(search_menu_device_list()->count, 2u);
  choose_device(h, 1);
  ASSERT_EQ(fake.examined.size(), 1u);
  // has_backups is asked exactly once, with a pointer to the list entry's own guid.
  EXPECT_EQ(fake.examined[0], search_menu_device_list()->dev[1].guid);
  EXPECT_EQ(get_selected_backup_device(), &search_menu_device_list()->dev[1]);
  h.key(msg_key_enter);  // closes "Error : No backup data."
  EXPECT_EQ(get_selected_backup_device(), &search_menu_device_list()->dev[1]);
  EXPECT_EQ(focus(), 5);

  // Cancelled (MENU, or SEARCH) lists leave the menu as it was.
  for (uint32_t cancel : {msg_key_menu, msg_key_search}) {
    // Reopening the list rescans and resets the selection to the first device.
    h.key(msg_key_enter);
    EXPECT_EQ(get_selected_backup_device(), &search_menu_device_list()->dev[0]);
    // MENU is used (1) and SEARCH is not (0). Both cancel without asking about backups.
    EXPECT_EQ(act(cancel), cancel == msg_key_menu ? 1 : 0);
    EXPECT_EQ(h.current(), get_search_menu());
    EXPECT_EQ(fake.examined.size(), 1u);
    // UP then DOWN shows the menu is back in control, with focus on Backup.
    h.key(msg_key_up);
    EXPECT_EQ(focus(), 4);
    h.key(msg_key_down);
  }

  // A device with backups: the backup-data search opens over the menu.
  fake.has_backups = true;
  h.key(msg_key_enter);
  choose_device(h, 1);
  EXPECT_EQ(h.current(), get_search_backup_menu());
  // 0xA1 marks the second fake device.
  EXPECT_EQ(get_selected_backup_device()->guid[0], 0xA1);
  h.key(msg_key_search);
  EXPECT_EQ(h.current(), get_search_menu());
  EXPECT_EQ(focus(), 5);
}

// ---- pictures ----

test_json search_page_fixture(const screen_harness& h, int focus) {
  // Written from the menu's description: no page bitmap, no title icon,
  // the title "Search", six plain rows, "bottom_bar_search.bmp" (cached 2)
  // with the help texts 110, 380 and 570 from the left margin.
  test_json items = test_json::array();
  // Each item has three unset bitmaps, no sub-texts and a zero panel position.
  for (const char* name : kItemNames) {
    items.push(test_json::object()
                   .set("bitmaps", test_json::array().push(-1).push(-1).push(-1))
                   .set("text", name)
                   .set("sub_texts", test_json())
                   .set("panel_x", 0)
                   .set("panel_y", 0)
                   .set("sub_selected", 0));
  }
  test_json help = test_json::array();
  const char* const texts[3] = {"Move/Control", "Select", "Exit"};
  const int xs[3] = {110, 380, 570};
  // The help positions are offsets from the harness's left margin, so they move with the screen
  // mode.
  for (int i = 0; i < 3; ++i) help.push(test_json::object().set("x", h.left() + xs[i]).set("text", texts[i]));
  return test_json::object().set("page", test_json::object()
                                             .set("page_bitmap", -1)
                                             .set("title_icon", -1)
                                             .set("title", "Search")
                                             .set("items", items)
                                             .set("item_focus", focus)
                                             .set("bottom_bitmap", 2)
                                             .set("help", help)
                                             .set("buttons", test_json::array()));
}

class search_menu_pictures : public search_menu, public ::testing::WithParamInterface<screen_harness_options> {
 protected:
  // Passes the test parameter's screen options to the base fixture's harness.
  search_menu_pictures() : search_menu(GetParam()) {}
};

TEST_P(search_menu_pictures, PageWarningAndDeviceList) {
  // The screen checker needs python3. Without it the test is skipped, not failed.
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no python3 for the screen checker";
  const std::string mode = std::to_string(h.options().width) + "x" + std::to_string(h.options().height);
  open();
  const std::string page = h.shot("search_" + mode);
  h.expect(page, test_json::object().set("elements", test_json::array().push(search_page_fixture(h, 0))));

  // DOWN five times: "Backup" focused.
  for (int i = 0; i < 5; ++i) h.key(msg_key_down);
  const std::string backup = h.shot("search_backup_" + mode);
  h.expect(backup, test_json::object().set("elements", test_json::array().push(search_page_fixture(h, 5))));

  // "No Device": a warning box over the page.
  h.key(msg_key_enter);
  h.expect(
      h.shot("search_nodevice_" + mode),
      test_json::object()
          .set("base", test_json::object().set("picture", backup))
          .set("elements",
               test_json::array().push(test_json::object().set(
                   "popup", test_json::object().set("kind", 3).set("lines", test_json::array().push("No Device"))))));
  h.key(msg_key_enter);
  EXPECT_EQ(h.compare(h.shot("search_after_" + mode), backup), "same");

  // Two devices, the second label cut.
  fake.labels = {"USB DISK", "ABCDEFGHIJKLMNOPQRSTUVW"};
  h.key(msg_key_enter);
  h.key(msg_key_down);
  h.key(msg_key_enter);
  test_json widths = test_json::array().push(240);
  h.expect(h.shot("search_devices_" + mode),
           test_json::object()
               .set("base", test_json::object().set("picture", backup))
               .set("elements", test_json::array().push(test_json::object().set(
                                    "table_popup",
                                    test_json::object()
                                        .set("rows", 2)
                                        .set("columns", 1)
                                        .set("widths", widths)
                                        .set("value", 0)
                                        .set("check_mask", 3)
                                        .set("numeric_mask", 0)
                                        .set("all_mask", 3)
                                        .set("all_index", -1)
                                        .set("centre", false)
                                        .set("require_one", false)
                                        .set("texts", test_json::array().push("USB DISK").push("ABCDEFGHIJKLMNOPQR..."))
                                        .set("keys", test_json::array().push("down").push("enter"))))));
  // SEARCH closes the list without a choice, and the picture returns to the Backup-focused page.
  h.key(msg_key_search);
  EXPECT_EQ(h.compare(h.shot("search_closed_" + mode), backup), "same");
  EXPECT_TRUE(h.check());
}

// Runs the picture test at 720x480 and 800x600. Test names are formed as width x height.
INSTANTIATE_TEST_SUITE_P(modes, search_menu_pictures,
                         ::testing::Values(screen_harness_options{720, 480}, screen_harness_options{800, 600, 1}),
                         [](const ::testing::TestParamInfo<screen_harness_options>& i) {
                           return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

}  // namespace

namespace {

// The real device scan and backup listing over a USB stick of the simulated
// board (FAT32): the stick is the list's one row; without backups ENTER on
// it warns "Error : No backup data."; with a stream file and its index on
// it the backup-data search opens.
TEST(search_menu_stick, TheStickIsListedAndItsBackupsOpenTheBackupSearch) {
  screen_harness_options o;
  o.first_disk = true;
  screen_harness h(o);
  search_menu_reset();
  // Without fake sources the menu uses the real device scan and the real backup check.
  search_menu_set_sources(nullptr);
  setstat_pb_on(0);
  setstat_backup_run(0);
  sim_storage_install_commands(h.sandbox().runner());
  storage_table_reset();
  sim_disk_spec stick;
  stick.node = "sdb";
  // A 64 MiB FAT32 stick on node sdb.
  stick.bytes = 64ull << 20;
  stick.fs = "fat32";
  ASSERT_EQ(sim_disk_add(stick), 0);

  h.open(get_search_menu());
  // UP from Calendar wraps to Backup.
  h.key(msg_key_up);
  ASSERT_EQ(get_search_menu()->item_focus, 5);
  const std::vector<uint8_t> page = h.pixels();
  h.key(msg_key_enter);
  ASSERT_EQ(search_menu_device_list()->count, 1u) << "the stick alone (the recording disk is not listed)";
  EXPECT_EQ(search_menu_device_list()->dev[0].kind, static_cast<uint32_t>(STORAGE_KIND_USB_MEM));
  // Ticks the stick, moves to " All", moves right to "OK" and confirms. With no backups on the
  // stick, the warning appears over the menu.
  h.key(msg_key_enter);  // tick
  h.key(msg_key_down);   // " All"
  h.key(msg_key_right);  // "OK"
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), get_search_menu());
  EXPECT_NE(h.pixels(), page) << "the warning";
  h.key(msg_key_enter);
  EXPECT_EQ(h.pixels(), page);

  // A backup on the stick: a stream file and its index.
  const std::string twin = "/sim/storage/sdb1.files/20240313";
  plat_mkdirs(twin.c_str(), 0755);
  test_sandbox::write_file(plat_path(twin + "/BK0001.bu"), "stream");
  recfx::write_index(twin + "/BK0001.db2", {{1'700'000'000, 0, 0, 100, 0}, {1'700'000'010, 0, 1, 200, 4096}});
  // ENTER reopens the list. The rest repeats the tick, " All", "OK" and confirm steps, and the
  // backup-data search now opens.
  h.key(msg_key_enter);
  h.key(msg_key_enter);
  h.key(msg_key_down);
  h.key(msg_key_right);
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), get_search_backup_menu());
  // The selected device matches the listed stick in the first 12 guid bytes.
  EXPECT_EQ(std::memcmp(get_selected_backup_device()->guid, search_menu_device_list()->dev[0].guid, 12), 0);
  h.key(msg_key_search);
  EXPECT_EQ(h.current(), get_search_menu());
  h.key(msg_key_search);
  EXPECT_EQ(h.current(), nullptr);
  // Clears the menu and the storage table so later tests start empty.
  search_menu_reset();
  storage_table_reset();
}

}  // namespace
