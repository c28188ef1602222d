// The setup main screen at 720 x 480 in the screen harness: opening it (the
// setup mode, the keyboard and microcontroller told, the page with its eight
// category bitmaps and System's ten entries drawn) and leaving it with
// MENU; and one category move (DOWN: the old panel cleared, two rows and
// the new panel drawn).  Both run on the main thread per key: the goal is a
// few milliseconds a key.
#include <benchmark/benchmark.h>

#include "main_msg.h"
#include "menu_control.h"
#include "menu_main.h"
#include "test_screen_harness.h"

namespace {

void BM_OpenAndLeaveSetupMain(benchmark::State& state) {
  screen_harness h;
  for (auto _ : state) {
    h.open(get_menumain_menu());
    h.key(msg_key_menu);
  }
  if (h.current() != nullptr) state.SkipWithError("MENU did not leave the setup main screen");
}
BENCHMARK(BM_OpenAndLeaveSetupMain)->Unit(benchmark::kMillisecond);

void BM_CategoryMove(benchmark::State& state) {
  screen_harness h;
  h.open(get_menumain_menu());
  for (auto _ : state) h.key(msg_key_down);
  if (h.current() != get_menumain_menu()) state.SkipWithError("the setup main screen is not open");
  h.key(msg_key_menu);
}
BENCHMARK(BM_CategoryMove)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
