// The step records of the search screens and the backup screen
// (screen_golden_fixture.h), over stand-ins of the record store and the
// storage devices that hold recordings around the board clock (13 March
// 2015): every channel but 5 and 11 recorded, days of March with
// recordings, event periods on CH 1 and CH 9, a USB memory with backups.
// After a change to these screens:
//   DVR_SCREEN_GOLDEN_UPDATE=1 build/host/tests/dvrcore_menu_tests --gtest_filter='*screen_golden_*'
// rewrites tests/dvrcore/menu/golden/*.txt; the difference is then read
// line by line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "hal_skbd_testing.h"
#include "main_msg.h"
#include "main_sysstat.h"
#include "menu_backup.h"
#include "menu_backup_testing.h"
#include "menu_search.h"
#include "menu_search_backup.h"
#include "menu_search_backup_testing.h"
#include "menu_search_calendar.h"
#include "menu_search_calendar_testing.h"
#include "menu_search_datetime.h"
#include "menu_search_ends.h"
#include "menu_search_event.h"
#include "menu_search_event_testing.h"
#include "menu_search_testing.h"
#include "mid_fman_backup_api.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_search.h"
#include "screen_golden_fixture.h"

namespace {

constexpr uint32_t kSrchDay = 1426204800;  // 13 March 2015 00:00:00 UTC

bool srch_recorded(uint32_t ch) { return ch != 4 && ch != 10; }

// ---- the record store ----

// Channel n from 09:00 + 10n minutes to two hours later.
int srch_time_total(const record_time_request* q, record_time_row* rows, int32_t) {
  uint32_t n = 0;
  for (uint32_t ch = 0; ch < 16 && n < q->max_rows; ++ch)
    if (srch_recorded(ch)) rows[n++] = {ch, kSrchDay + 9 * 3600 + 600 * ch, kSrchDay + 11 * 3600 + 600 * ch};
  return static_cast<int>(n);
}

// Recordings on 3, 9, 10, 12 and 13 March.
int srch_calendar(const search_query*, char* map) {
  std::memset(map, '0', 31);
  for (int d : {3, 9, 10, 12, 13}) map[d - 1] = '1';
  map[31] = 0;
  return 0;
}

eve_period* srch_period(uint32_t ch, int32_t start, int32_t end, uint8_t mode) {
  auto* e = static_cast<eve_period*>(std::calloc(1, sizeof(eve_period)));
  e->channel = ch;
  e->start = start;
  e->end = end;
  e->mode = mode;
  return e;
}

// Every recorded channel on a recorded day: 09:00-11:00 and 14:00-14:40.
int srch_day_periods(const search_query* q, eve_period** chain) {
  *chain = nullptr;
  if (!srch_recorded(q->selection)) return 0;
  const int32_t day = static_cast<int32_t>(q->day);
  eve_period* a = srch_period(q->selection, day + 9 * 3600, day + 11 * 3600, 'N');
  a->next = srch_period(q->selection, day + 14 * 3600, day + 14 * 3600 + 2400, 'M');
  *chain = a;
  return 0;
}
const search_calendar_sources kSrchCalendar = {srch_calendar, srch_day_periods};

// CH 1: 20 periods ten minutes apart; CH 9: 3; none elsewhere.
int srch_event_periods(const search_query* q, eve_period** chain) {
  *chain = nullptr;
  const int n = q->selection == 0 ? 20 : q->selection == 8 ? 3 : 0;
  const char modes[] = "NSAMVx";
  eve_period** tail = chain;
  for (int i = 0; i < n; ++i) {
    const int32_t start = static_cast<int32_t>(kSrchDay + 8 * 3600 + 600 * i + 60 * q->selection);
    *tail = srch_period(q->selection, start, start + 300, static_cast<uint8_t>(modes[i % 6]));
    tail = &(*tail)->next;
  }
  return 0;
}

// ---- the backup devices ----

const uint8_t kSrchGuid[12] = {0x55, 0xAA, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

int srch_devices(backup_search_list* list) {
  list->count = 1;
  backup_search_entry& e = list->dev[0];
  std::memset(&e, 0, sizeof e);
  std::memcpy(e.guid, kSrchGuid, sizeof kSrchGuid);
  e.kind = 6;
  std::snprintf(e.model, sizeof e.model, "%s", "BACKUP STICK");
  return 1;
}
bool srch_has_backups(const uint8_t*) { return true; }
void srch_redraw_play_osd() {}
const search_menu_sources kSrchMenu = {srch_time_total, srch_devices, srch_has_backups, srch_redraw_play_osd};

backup_search_entry g_srch_device;
const backup_search_entry* srch_selected_device() { return &g_srch_device; }
// Seven backup files of CH 1 and CH 2, an hour apart.
int srch_file_list(const uint8_t*, bk_file_entry** list) {
  *list = nullptr;
  bk_file_entry** tail = list;
  for (int i = 0; i < 7; ++i) {
    auto* e = static_cast<bk_file_entry*>(std::calloc(1, sizeof(bk_file_entry)));
    std::snprintf(e->name, sizeof e->name, "20150313/%04d", 1000 + 100 * i);
    e->first_time = static_cast<int32_t>(kSrchDay + 10 * 3600 + 3600 * i);
    e->last_time = e->first_time + 1800;
    e->channels = 0x3;
    *tail = e;
    tail = &e->next;
  }
  return 7;
}
void srch_free_list(bk_file_entry* list) {
  while (list != nullptr) {
    bk_file_entry* next = list->next;
    std::free(list);
    list = next;
  }
}
int srch_show_channel(int, int) { return 0; }
const search_backup_sources kSrchBackupFiles = {srch_selected_device, srch_file_list, srch_free_list,
                                                srch_show_channel};

void srch_prepare(screen_harness&) {
  search_menu_reset();
  search_menu_set_sources(&kSrchMenu);
  search_calendar_set_sources(&kSrchCalendar);
  search_event_set_source(srch_event_periods);
  std::memset(&g_srch_device, 0, sizeof g_srch_device);
  std::memcpy(g_srch_device.guid, kSrchGuid, sizeof kSrchGuid);
  g_srch_device.kind = 6;
  search_backup_set_sources(&kSrchBackupFiles);
  skbd_reset();
  setstat_pb_on(0);
  setstat_backup_run(0);
  setstat_op_mode(OP_MODE_LIVE);
}
void srch_done(screen_harness&) {
  search_menu_reset();
  search_menu_set_sources(nullptr);
  search_calendar_set_sources(nullptr);
  search_event_set_source(nullptr);
  search_backup_set_sources(nullptr);
  setstat_op_mode(OP_MODE_LIVE);
}

// A search screen opened from the search menu: SEARCH or Cancel goes back
// to it, Start closes every screen and asks the player.
golden_screen search_screen(const char* name, menu_getter screen, const char* rows, const char* edit,
                            const char* cancel, const char* change, const char* ok) {
  return golden(name, screen, rows, edit, cancel, change, ok)
      .over(get_search_menu)
      .with(srch_prepare, srch_done)
      .exiting()
      .posting(msg_new_search);
}

const golden_screen kSearchScreens[] = {
    // The items round; Backup asks for the device and opens the backup-data
    // search.
    golden("search_menu", get_search_menu, "DDDDDD UU L R", "", "S", "U E", "E D R E")
        .over_live_view()
        .landing_on(get_search_backup_menu)
        .with(srch_prepare, srch_done),
    // The channel buttons, the month arrows, the days with recordings, the
    // time bar.  Every channel and the 3rd chosen; then CH 1, the 3rd and the
    // second half hour with recordings.
    search_screen("calendar", get_search_calendar_menu, "RRRRRRRRR R D D L R D D RRRR D", "D E D D E", "D D D R E",
                  "R E D D D E D D R E", "D E"),
    // CH 1's 20 periods paged, the oldest of a page marked; then the newest.
    search_screen("search_event", get_search_event_menu, "RRRRRRRR D E U E D D DDDDDDD D E RRE LE RE RE R R", "U E D",
                  "L E", "E D D E", "DDDDDDDD LL E"),
    // Both pages; CH16 chosen and the search time an hour on; then CH 1.
    search_screen("search_datetime", get_search_datetime_menu, "U D DDDDD D D R R R R E U", "E D E RRR U E", "L E", "E",
                  "DDDDDDD RR E"),
    // Both pages; the page of CH 9-16 chosen but CH 9; then CH 1.
    search_screen("search_first", get_search_first_menu, "U D DDDDDD D E R L U UUUUUU U U", "D E D E", "U U RR E", "E",
                  "UU R E"),
    search_screen("search_last", get_search_last_menu, "U D DDDDDD D E R L U UUUUUU U U", "D E D E", "U U RR E", "E",
                  "UU R E"),
    // Seven files, five a page; the first ticked; then the second, its start
    // a minute on.
    search_screen("search_backup", get_search_backup_menu, "DDDD D D RE LE RRR U U UUUU U D", "E", "S",
                  "D E DDDD E RRRR U E", "D RR E")
        .posting(msg_new_search_backup),
};

class screen_golden_search : public ::testing::TestWithParam<golden_screen> {};
TEST_P(screen_golden_search, screen) { run_golden_screen("search", GetParam()); }
INSTANTIATE_TEST_SUITE_P(steps, screen_golden_search, ::testing::ValuesIn(kSearchScreens), golden_test_name);

// ---- the backup screen: a USB memory of 1 GB, cameras 1-4 recorded ----

int bk_refresh() { return 1; }
int bk_scan(uint8_t (*ids)[12]) {
  std::memcpy(ids[0], kSrchGuid, sizeof kSrchGuid);
  return 1;
}
int bk_devtype(const uint8_t*, int* kind) {
  *kind = 6;
  return 1;
}
int64_t bk_free(const uint8_t*) { return 1000000000; }
int bk_label(const uint8_t*, char* label) {
  std::snprintf(label, 256, "%s", "Stick 1G");
  return 1;
}
int bk_erasable(const uint8_t*) { return -1; }
int bk_time_total(const record_time_request* q, record_time_row* rows, int32_t) {
  uint32_t n = 0;
  for (uint32_t ch = 0; ch < 4 && n < q->max_rows; ++ch)
    rows[n++] = {ch, kSrchDay + 14 * 3600 + 58 * 60, kSrchDay + 15 * 3600 + 2 * 60 + 30};
  return static_cast<int>(n);
}
int64_t bk_size(const int32_t[16], uint64_t[16], int32_t*, int32_t, int32_t[16], int) { return 52428800; }
int bk_run() { return 0; }
const backup_menu_sources kBackupSources = {bk_refresh,  bk_scan,       bk_devtype, bk_free, bk_label,
                                            bk_erasable, bk_time_total, bk_size,    bk_run};

void backup_prepare(screen_harness&) {
  backup_menu_reset();
  backup_menu_set_sources(&kBackupSources);
  setstat_backup_run(0);
  setstat_op_mode(OP_MODE_LIVE);
}
void backup_done(screen_harness&) {
  backup_menu_reset();
  backup_menu_set_sources(nullptr);
}

// A suite of its own: with its earlier build it is as long as the searches
// together.  The rows; the end a minute earlier; then camera 1, the size
// checked and Start: the request posted, the running popup up.
const golden_screen kBackupScreens[] = {
    golden("backup", get_backup_menu, "D RRRRR D D D D R D D R R L", "UUUUUUU R E RRRR D E", "U R E",
           "D R E D D D D D E", "D R E")
        .staying()
        .posting(msg_backup_start)
        .with(backup_prepare, backup_done)
        .in_earlier_build(),
};

class screen_golden_backup : public ::testing::TestWithParam<golden_screen> {};
TEST_P(screen_golden_backup, screen) { run_golden_screen("backup", GetParam()); }
INSTANTIATE_TEST_SUITE_P(steps, screen_golden_backup, ::testing::ValuesIn(kBackupScreens), golden_test_name);

}  // namespace
