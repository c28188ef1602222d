// Cost of the waits through the clock seam (plat_wait.h), under the real
// clock and under the simulated board's gated clock (sim_clock.h), which
// follows every wait of a firmware thread.
//
//   BM_ClockRead/<gated>: one plat_mono_us.
//   BM_SemaPostTake/<gated>: a post and a take of a semaphore nobody waits on
//     (a queue's hand-over without a wait).
//   BM_SemaPingPong/<gated>: two threads hand a semaphore back and forth, each
//     waiting for the other: one round trip (two waits, two wakes).
//   BM_Pause/<gated>: a 100-microsecond pause (board time at scale 10 under
//     the gated clock: 10 microseconds of the machine's): the machine time one
//     takes.
#include <atomic>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "plat_clock.h"
#include "plat_wait.h"
#include "sim_clock.h"

namespace {

void use_clock(bool gated) {
  if (gated)
    plat_set_clock(std::make_shared<sim_gated_clock>(10));
  else
    plat_set_clock(nullptr);
}

void BM_ClockRead(benchmark::State& state) {
  use_clock(state.range(0) != 0);
  uint64_t sum = 0;
  for (auto _ : state) sum += plat_mono_us();
  benchmark::DoNotOptimize(sum);
  plat_set_clock(nullptr);
}
BENCHMARK(BM_ClockRead)->Arg(0)->Arg(1);

void BM_SemaPostTake(benchmark::State& state) {
  use_clock(state.range(0) != 0);
  plat_sema s;
  for (auto _ : state) {
    s.post();
    benchmark::DoNotOptimize(s.try_wait());
  }
  plat_set_clock(nullptr);
}
BENCHMARK(BM_SemaPostTake)->Arg(0)->Arg(1);

void BM_SemaPingPong(benchmark::State& state) {
  use_clock(state.range(0) != 0);
  plat_sema ping, pong;
  std::atomic<bool> stop{false};
  std::thread other([&] {
    for (;;) {
      ping.wait();
      if (stop.load()) return;
      pong.post();
    }
  });
  for (auto _ : state) {
    ping.post();
    pong.wait();
  }
  stop = true;
  ping.post();
  other.join();
  plat_set_clock(nullptr);
}
BENCHMARK(BM_SemaPingPong)->Arg(0)->Arg(1)->UseRealTime();

void BM_Pause(benchmark::State& state) {
  use_clock(state.range(0) != 0);
  for (auto _ : state) plat_pause_us(100);
  plat_set_clock(nullptr);
}
BENCHMARK(BM_Pause)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
