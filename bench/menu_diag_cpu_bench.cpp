// One cycle of the diagnostics burn-in ("CPU TEST": 1024 blocks of 409,600
// bytes, 419,430,400 bytes, written to the first disk's stream partition,
// read back and compared word by word) beside dd writing and reading the
// same number of bytes in blocks of the same size on the same disk.  The
// burn-in should cost little more than dd: its compare runs at memory speed.
#include <stdlib.h>
#include <sys/stat.h>

#include <benchmark/benchmark.h>

#include <string>

#include "bench_sandbox.h"
#include "menu_diag_cpu.h"
#include "menu_diag_cpu_testing.h"
#include "mid_osg_tvia.h"
#include "mid_util_first_hdd.h"
#include "plat_cmd.h"
#include "plat_fs.h"
#include "sim_display.h"

namespace {

constexpr off_t kCycleBytes = off_t{DIAG_CPU_BLOCKS} * off_t{DIAG_CPU_BLOCK_BYTES};  // 419,430,400

// A booted first disk with room for one cycle, and the display the
// burn-in's popups draw on; the sandbox is removed at exit.
bench_sandbox* sandbox() {
  static bench_sandbox sb("hda:hddsize=1G");
  static const bool ready = [] {
    if (!sb.ok) return false;
    sim_display_mode m;
    m.width = 720;
    m.height = 480;
    if (!sim_display_install(m) || first_hdd_init() != 0) return false;
    osg_load_bitmaps(0, 0, 0, 0);
    return true;
  }();
  sb.ok = ready;
  return &sb;
}

void BM_BurnInCycle(benchmark::State& state) {
  if (!sandbox()->ok) {
    state.SkipWithError("no sandbox");
    return;
  }
  diag_cpu_set_cycle_limit(1);
  for (auto _ : state) {
    int count = 0;
    if (cpu_memory_test(&count) != 0) {
      state.SkipWithError("the cycle failed");
      break;
    }
  }
  diag_cpu_set_cycle_limit(0);
  struct stat st {};
  if (plat_stat("/mnt/hda3/test.dat", &st) != 0 || st.st_size != kCycleBytes) state.SkipWithError("not a whole cycle");
  state.SetBytesProcessed(state.iterations() * 2 * int64_t{kCycleBytes});
}
BENCHMARK(BM_BurnInCycle)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// dd over the same bytes: written from /dev/zero, then read to /dev/null
// (real time: dd runs in its own process).
void BM_DdWriteRead(benchmark::State& state) {
  if (!sandbox()->ok) {
    state.SkipWithError("no sandbox");
    return;
  }
  const std::string file = plat_path("/mnt/hda3/dd.dat");
  const std::string bs = "bs=" + std::to_string(DIAG_CPU_BLOCK_BYTES);
  const std::string count = "count=" + std::to_string(DIAG_CPU_BLOCKS);
  plat_exec_runner dd;
  for (auto _ : state) {
    if (dd.run({"dd", "if=/dev/zero", "of=" + file, bs, count, "conv=notrunc", "status=none"}, nullptr) != 0 ||
        dd.run({"dd", "if=" + file, "of=/dev/null", bs, "status=none"}, nullptr) != 0) {
      state.SkipWithError("dd failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * 2 * int64_t{kCycleBytes});
}
BENCHMARK(BM_DdWriteRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
