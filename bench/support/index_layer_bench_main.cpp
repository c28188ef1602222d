// The hourly record index of dvrcore (.db2 files) or of dvrcore_bdb
// (Berkeley DB files), whichever this program was linked with
// (index_layer_bench_db2, index_layer_bench_bdb; bench/index_layers.py runs
// both and prints their figures side by side), on one hour of recording on
// the simulated board's first disk:
//   - appends as the recorder makes them: one item per I-frame, each added
//     and synced on its own (4 channels, an I-frame every 4 s: 3,600 items);
//   - I-frame searches (one item, either direction) from random times in an
//     hour of 16 channels (an I-frame every 4 s: 14,400 items);
//   - the recorded-seconds estimate of 16 channels over the whole hour.
// The disk is kept in memory (/dev/shm where the machine has it): the
// figures are the layers' own work and system calls, not the disk's.
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_sandbox.h"
#include "mid_dbman_api.h"

namespace {

const char* memory_base() { return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

constexpr uint32_t kHour = 1'262'304'000;

void write_hour(const char* prefix, uint32_t hour, int channels, uint32_t step) {
  dbcursor* c = dvr_db_open(prefix, hour, 1);
  if (!c) return;
  std::mt19937 rng(1);
  uint64_t offset = 0;
  uint32_t accu = 0;
  for (uint32_t t = hour; t < hour + 3600; t += step)
    for (int ch = 0; ch < channels; ++ch) {
      const rec_index_key k{t, static_cast<uint32_t>(rng() % 1000000)};
      accu += 40000;
      const rec_index_record r{static_cast<uint32_t>(ch), accu, offset};
      offset += 40000;
      if (db_insert_record(c, &k, &r) != 0) break;
    }
  dvr_db_close(c);
}

std::string hour_path(const char* folder, uint32_t hour) {
  return std::string(folder) + "/" + std::to_string(hour) + "." + rec_index_ext();
}

void BM_AppendSyncedPerIFrame(benchmark::State& state) {
  bench_sandbox sb("hda:hddsize=1G", memory_base());
  if (!sb.ok) return state.SkipWithError("no sandbox");
  uint32_t hour = kHour;
  for (auto _ : state) {
    write_hour("/mnt/hda", hour, 4, 4);
    state.PauseTiming();
    plat_unlink(hour_path("/mnt/hda1", hour).c_str());
    hour += 3600;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 3600);
  state.SetLabel(rec_index_ext());
}

void BM_IFrameSearch(benchmark::State& state) {
  bench_sandbox sb("hda:hddsize=1G", memory_base());
  if (!sb.ok) return state.SkipWithError("no sandbox");
  write_hour("/mnt/hda", kHour, 16, 4);
  std::mt19937 rng(2);
  dbkey k;
  int64_t found = 0;
  for (auto _ : state) {
    const uint32_t t = kHour + 10 + rng() % 3580;
    const int dir = rng() & 1 ? FORWARD_IFRAME : BACKWARD_IFRAME;
    found += db_get_Iframe(0xFFFF, "/mnt/hda", t, rng() % 1000000, dir, 1, &k);
  }
  if (found != state.iterations()) state.SkipWithError("a search found nothing");
  state.SetLabel(rec_index_ext());
}

void BM_RecordedSecondsOfAnHour(benchmark::State& state) {
  bench_sandbox sb("hda:hddsize=1G", memory_base());
  if (!sb.ok) return state.SkipWithError("no sandbox");
  write_hour("/mnt/hda", kHour, 16, 4);
  const std::string path = hour_path("/mnt/hda1", kHour);
  for (auto _ : state) {
    int32_t secs[16] = {};
    benchmark::DoNotOptimize(db_get_ch_record_time(0xFFFF, path.c_str(), secs, kHour, kHour + 3600));
  }
  state.SetLabel(rec_index_ext());
}

}  // namespace

BENCHMARK(BM_AppendSyncedPerIFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IFrameSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordedSecondsOfAnHour)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
