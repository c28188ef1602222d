// Opening the search menu over a first disk holding 31 days of recording:
// an hourly index (16 channels, one I-frame a channel every 10 seconds) and
// an hourly event list for each of the 744 hours.  One iteration opens the
// menu (the recorded span of every channel read while "Now searching
// data..." shows, the page drawn) and leaves it with SEARCH, in the screen
// harness at 720 x 480.  The menu's read runs on the main thread: the goal is
// well under 100 ms an opening.
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "main_msg.h"
#include "menu_control.h"
#include "menu_search.h"
#include "menu_search_backup.h"
#include "menu_search_backup_testing.h"
#include "menu_search_calendar.h"
#include "menu_search_calendar_testing.h"
#include "menu_search_event.h"
#include "menu_search_event_testing.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_storage_main_testing.h"
#include "plat_fs.h"
#include "sim_storage_cmds.h"
#include "test_rec_fixture.h"
#include "test_screen_harness.h"

namespace {

constexpr uint32_t kEnd = 1'699'999'200;  // an hour start just before the harness's clock
constexpr int kDays = 31;
constexpr int kHours = kDays * 24;
constexpr uint32_t kFirst = kEnd - kHours * 3600u;
constexpr int kChannels = 16;
constexpr uint32_t kStep = 10;  // seconds between a channel's I-frames

// `halves`: each hour's event list ends the recording after half an hour
// (an end line), so every hour is a recorded period of its own.
void write_month(bool halves = false) {
  uint64_t offset = 0;
  for (int h = 0; h < kHours; ++h) {
    const uint32_t hour = kFirst + static_cast<uint32_t>(h) * 3600u;
    std::vector<recfx::index_item> items;
    items.reserve(3600 / kStep * kChannels);
    for (uint32_t s = 0; s < 3600; s += kStep)
      for (uint32_t c = 0; c < kChannels; ++c, offset += 65536)
        items.push_back(recfx::index_item{hour + s, c * 1000, c, static_cast<uint32_t>(offset >> 10), offset});
    recfx::write_index(recfx::index_path("/mnt/hda", hour), items);
    std::vector<recfx::eve_line> lines = {recfx::eve_line{'S', 'N', {0xFFFF, 0, 0, 0, 0}, hour}};
    if (halves) lines.push_back(recfx::eve_line{'E', 'X', {0, 0, 0, 0, 0}, hour + 1800});
    recfx::write_eve(recfx::eve_path("/mnt/hda", hour), lines);
  }
}

void BM_OpenSearchMenu(benchmark::State& state) {
  screen_harness_options o;
  o.first_disk = true;
  screen_harness h(o);
  write_month();
  sim_storage_install_commands(h.sandbox().runner());
  storage_table_reset();
  hddman_reset();
  evelist_reset();
  check_mounted_hdds();
  hddman_install_hdd();
  build_evelist();

  for (auto _ : state) {
    h.open(get_search_menu());
    h.key(msg_key_search);
  }
  const search_time_block* b = get_search_data_block();
  if (b->ch[0].first != kFirst || b->ch[15].last == 0) state.SkipWithError("the recorded spans were not read");
  state.counters["first"] = b->ch[0].first;
  state.counters["last"] = b->ch[15].last;
  evelist_reset();
  hddman_reset();
  storage_table_reset();
}
BENCHMARK(BM_OpenSearchMenu)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The calendar search over the same month: one iteration is the ENTER on
// the previous-month arrow (the month redrawn and the record calendar read
// for every channel), or the ENTER on a day that builds its time bar from
// the period lists of all 16 channels.  Goal: well under 100 ms a key.
void calendar_bench(benchmark::State& state, bool bar) {
  screen_harness_options o;
  o.first_disk = true;
  screen_harness h(o);
  write_month();
  sim_storage_install_commands(h.sandbox().runner());
  storage_table_reset();
  hddman_reset();
  evelist_reset();
  check_mounted_hdds();
  hddman_install_hdd();
  build_evelist();
  h.open(get_search_calendar_menu());
  const search_calendar_view v = search_calendar_state();
  bool all_days[31];
  for (bool& d : all_days) d = true;
  int marked = 0;
  for (auto _ : state) {
    if (bar) {
      // Day 1 of the shown month, all channels: ENTER selects it and builds the bar.
      search_calendar_plant(v.now_year, v.now_month, all_days, -1, 0xFFFF, CAL_ROW_WEEK0,
                            search_calendar_state().first_weekday, nullptr);
      h.key(msg_key_enter);
      marked = 0;
      for (bool s : search_calendar_state().slots) marked += s ? 1 : 0;
    } else {
      search_calendar_plant(v.now_year, v.now_month, all_days, -1, 0xFFFF, CAL_ROW_MONTH, 0, nullptr);
      h.key(msg_key_enter);
      marked = 0;
      for (bool d : search_calendar_state().day_map) marked += d ? 1 : 0;
    }
  }
  if (marked == 0) state.SkipWithError("nothing marked");
  state.counters["marked"] = marked;
  h.key(msg_key_search);
  evelist_reset();
  hddman_reset();
  storage_table_reset();
}
void BM_CalendarMonthStep(benchmark::State& state) { calendar_bench(state, false); }
void BM_CalendarTimeBar(benchmark::State& state) { calendar_bench(state, true); }
BENCHMARK(BM_CalendarMonthStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CalendarTimeBar)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The backup-data search over a medium holding kBackups one-hour backups of
// all 16 channels (an I-frame every 10 s: 5,760 index items each) in one
// folder: one iteration opens the screen (the medium's folder listed and
// every index read, the list copied, the page drawn), pages to the last
// page and leaves.
constexpr int kBackups = 100;
constexpr char kMediumFolder[] = "/mnt/hda1/medium/20231114";

backup_search_entry s_bench_device{};
const backup_search_entry* bench_device() { return &s_bench_device; }
int bench_list(const uint8_t*, bk_file_entry** list) { return parse_backup_dir(kMediumFolder, list); }
int bench_show(int, int) { return 0; }

void BM_BackupSearchOpenAndPage(benchmark::State& state) {
  screen_harness_options o;
  o.first_disk = true;
  screen_harness h(o);
  plat_mkdirs(kMediumFolder, 0755);
  for (int b = 0; b < kBackups; ++b) {
    const uint32_t hour = kFirst + static_cast<uint32_t>(b) * 3600u;
    std::vector<recfx::index_item> items;
    uint64_t offset = 0;
    for (uint32_t s = 0; s < 3600; s += kStep)
      for (uint32_t c = 0; c < kChannels; ++c, offset += 65536)
        items.push_back(recfx::index_item{hour + s, c * 1000, c, static_cast<uint32_t>(offset >> 10), offset});
    char stem[96];
    std::snprintf(stem, sizeof stem, "%s/BK%04d", kMediumFolder, b);
    recfx::write_index(std::string(stem) + ".db2", items);
    plat_file f(plat_fopen((std::string(stem) + ".bu").c_str(), "w"));
  }
  const search_backup_sources sources = {bench_device, bench_list, free_backup_file_list, bench_show};
  search_backup_set_sources(&sources);
  int count = 0;
  for (auto _ : state) {
    h.open(get_search_backup_menu());
    count = search_backup_state().count;
    h.key(msg_key_up);     // the buttons: Prev
    h.key(msg_key_right);  // Next
    for (int p = 1; p < (kBackups + 4) / 5; ++p) h.key(msg_key_enter);
    h.key(msg_key_search);
  }
  search_backup_set_sources(nullptr);
  if (count != kBackups) state.SkipWithError("the backups were not all listed");
  state.counters["files"] = count;
}
BENCHMARK(BM_BackupSearchOpenAndPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The event search over the same month, recorded half of each hour (744
// periods a channel): one iteration is the ENTER on a
// channel button that loads the channel's recorded periods (the period list
// read from the month's event lists, the arrays filled, the rows, buttons
// and scroll bar drawn).  Goal: well under 100 ms a key.
void BM_EventSearchLoad(benchmark::State& state) {
  screen_harness_options o;
  o.first_disk = true;
  screen_harness h(o);
  write_month(true);
  sim_storage_install_commands(h.sandbox().runner());
  storage_table_reset();
  hddman_reset();
  evelist_reset();
  check_mounted_hdds();
  hddman_install_hdd();
  build_evelist();
  h.open(get_search_event_menu());
  for (auto _ : state) h.key(msg_key_enter);  // CH 1, the focus stays on it
  const search_event_view v = search_event_state();
  if (v.loaded != 0 || v.n == 0) state.SkipWithError("no periods loaded");
  state.counters["periods"] = v.n;
  h.key(msg_key_search);
  evelist_reset();
  hddman_reset();
  storage_table_reset();
}
BENCHMARK(BM_EventSearchLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
