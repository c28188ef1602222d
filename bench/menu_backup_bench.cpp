// The backup screen's size check over a first disk holding 24 hours of
// recording of all 16 cameras (an hourly index with one I-frame a channel
// every 2 seconds and an hourly event list).  The screen opens on a USB
// stick (a stand-in: only the devices are faked, the recorded span and the
// size estimate are the index's own), the four group cells choose all 16
// cameras, and one iteration is the ENTER on "Check": the span narrowed to
// the chosen cameras and the data size summed over the 24 hours, on the
// main thread while "Now reading data" shows.  Goal: well under a second.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "main_msg.h"
#include "main_sysstat.h"
#include "menu_backup.h"
#include "menu_backup_draw_testing.h"
#include "menu_backup_testing.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_fman_search.h"
#include "mid_storage_main_testing.h"
#include "sim_storage_cmds.h"
#include "test_rec_fixture.h"
#include "test_screen_harness.h"

namespace {

constexpr uint32_t kEnd = 1'699'999'200;  // an hour start just before the harness's clock
constexpr int kHours = 24;
constexpr uint32_t kFirst = kEnd - kHours * 3600u;
constexpr uint32_t kChannels = 16;
constexpr uint32_t kStep = 2;               // seconds between a channel's I-frames
constexpr uint64_t kGop = 16 * 1024;        // bytes from one I-frame to the next
constexpr int kUsbKind = 6;                 // the storage table's kind of a USB stick
constexpr int64_t kStickFree = 64ll << 30;  // room for a whole day
constexpr int kGroups = 4;                  // group cells: rows 2-5, column 0

void write_day() {
  uint64_t offset = 0;
  for (int h = 0; h < kHours; ++h) {
    const uint32_t hour = kFirst + static_cast<uint32_t>(h) * 3600u;
    std::vector<recfx::index_item> items;
    items.reserve(3600 / kStep * kChannels);
    // accu: the bytes the channel recorded so far in the hour.
    for (uint32_t s = 0; s < 3600; s += kStep)
      for (uint32_t c = 0; c < kChannels; ++c, offset += kGop)
        items.push_back(recfx::index_item{hour + s, c * 1000, c, static_cast<uint32_t>(s / kStep * kGop), offset});
    recfx::write_index(recfx::index_path("/mnt/hda", hour), items);
    recfx::write_eve(recfx::eve_path("/mnt/hda", hour), {recfx::eve_line{'S', 'N', {0xFFFF, 0, 0, 0, 0}, hour}});
  }
}

// One USB stick; the rest is the screen's own.
int stick_refresh() { return 1; }
int stick_scan(uint8_t (*ids)[12]) {
  for (int b = 0; b < 12; ++b) ids[0][b] = static_cast<uint8_t>(0xB0 + b);
  return 1;
}
int stick_devtype(const uint8_t*, int* kind) {
  *kind = kUsbKind;
  return 1;
}
int64_t stick_free(const uint8_t*) { return kStickFree; }
int stick_label(const uint8_t*, char* label) {
  std::snprintf(label, 256, "%s", "Stick 64G");
  return 1;
}
int stick_erasable(const uint8_t*) { return 0; }
int64_t index_size(const int32_t selected[16], uint64_t sizes[16], int32_t* from, int32_t to, int32_t seconds[16],
                   int format) {
  return get_ch_data_size_new(selected, sizes, from, to, seconds, format);
}
int no_backup_running() { return 0; }
const backup_menu_sources kStick = {stick_refresh,
                                    stick_scan,
                                    stick_devtype,
                                    stick_free,
                                    stick_label,
                                    stick_erasable,
                                    get_visible_record_time_total,
                                    index_size,
                                    no_backup_running};

void BM_BackupSizeCheck(benchmark::State& state) {
  screen_harness_options o;
  o.first_disk = true;
  screen_harness h(o);
  write_day();
  sim_storage_install_commands(h.sandbox().runner());
  storage_table_reset();
  hddman_reset();
  evelist_reset();
  check_mounted_hdds();
  hddman_install_hdd();
  build_evelist();
  backup_menu_reset();
  backup_menu_set_sources(&kStick);
  setstat_backup_run(0);

  h.open(get_backup_menu());
  backup_screen_state& s = *backup_state_rec();
  // Every group cell: all four cameras of its row.
  for (int g = 0; g < kGroups; ++g) {
    while (s.row != BACKUP_ROW_CH_FIRST + g) h.key(msg_key_down);
    while (s.col != 0) h.key(msg_key_left);
    h.key(msg_key_enter);
  }
  while (s.row != BACKUP_ROW_CHECK) h.key(msg_key_down);
  int chosen = 0;
  for (int c = 0; c < 16; ++c) chosen += s.ch_check[c] ? 1 : 0;
  if (chosen != 16) state.SkipWithError("not all cameras chosen");

  for (auto _ : state) {
    s.size_checked = 0;  // a check is taken only once per choice
    h.key(msg_key_enter);
  }
  if (s.data_size <= 0) state.SkipWithError("no data size estimated");
  state.counters["bytes"] = static_cast<double>(s.data_size);
  h.key(msg_key_menu);
  backup_menu_reset();
  backup_menu_set_sources(nullptr);
  evelist_reset();
  hddman_reset();
  storage_table_reset();
}
BENCHMARK(BM_BackupSizeCheck)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
