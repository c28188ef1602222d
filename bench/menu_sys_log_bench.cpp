// The System Log viewer at 720 x 480 over a full log (2000 entries in the
// first disk's log database): opening it (the whole log read into the cache,
// the newest page formatted and the page drawn) and leaving it with MENU,
// and one page move (Prev: the rows cleared, refilled from the cache and
// redrawn with the scroll bar).  Both run on the main thread while the
// operator waits.
#include <benchmark/benchmark.h>

#include "log_sys.h"
#include "main_msg.h"
#include "menu_control.h"
#include "menu_sys_log.h"
#include "menu_sys_log_testing.h"
#include "mid_util_first_hdd.h"
#include "test_screen_harness.h"

namespace {

menu_desc s_main = make_menu().page_bitmap(0);

// A harness with a first disk whose system log is full.
bool fill_log(benchmark::State& state) {
  if (first_hdd_init() != 0 || open_log_dbs() != 0 || open_syslog() != 0) {
    state.SkipWithError("the system log did not open");
    return false;
  }
  for (int i = read_syslog_all(); i < LOG_MAX_ENTRIES; ++i) {
    if (write_syslog(SYSLOG_SETUP_START) != 0) {
      state.SkipWithError("the system log refused an entry");
      return false;
    }
  }
  return true;
}

screen_harness_options with_disk() {
  screen_harness_options o;
  o.first_disk = true;
  return o;
}

void BM_OpenFullSystemLog(benchmark::State& state) {
  screen_harness h(with_disk());
  if (!fill_log(state)) return;
  h.open(&s_main);
  for (auto _ : state) {
    h.open(get_sys_log_menu());
    h.key(msg_key_menu);
  }
  h.open(get_sys_log_menu());
  if (log_view_get_state().log_count != LOG_MAX_ENTRIES) state.SkipWithError("the log is not full");
  h.key(msg_key_menu);
  close_log_dbs();
}
BENCHMARK(BM_OpenFullSystemLog)->Unit(benchmark::kMillisecond);

void BM_SystemLogPageMove(benchmark::State& state) {
  screen_harness h(with_disk());
  if (!fill_log(state)) return;
  h.open(&s_main);
  h.open(get_sys_log_menu());
  h.key(msg_key_right);  // "Prev"
  for (auto _ : state) {
    h.key(msg_key_enter);
    if (log_view_get_state().log_start_num <= 8) {
      state.PauseTiming();
      refresh_system_log_table(3);  // back to the newest page
      state.ResumeTiming();
    }
  }
  h.key(msg_key_menu);
  close_log_dbs();
}
BENCHMARK(BM_SystemLogPageMove)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
