// Cost of a backup's copy: a native backup of a 500 MB span (four cameras,
// every packet chosen) from a recording disk of the simulated board to a
// USB stick's folder, beside `cp` of the same stream file to the same folder.
//
//   BM_BackupSpan: one iteration is the whole backup (the stick mounted, the
//     span found, every packet read, checked and written, the stick
//     released); reported are the MB/s it copies.
//   BM_Cp: `cp` of the recording's stream file (the same bytes) into the
//     stick's folder, up to the fsync of the copy.
// Both report their processor time per 100 MB (this process and the
// programs it waited for); the summary prints both rates and processor
// times and the backup's share of cp's rate.  The files are in the page
// cache for both (the recording was just written).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_backup_stick.h"
#include "bench_sandbox.h"
#include "bkup_control.h"
#include "bkup_control_testing.h"
#include "bkup_data.h"
#include "mid_util_first_hdd.h"
#include "plat_fs.h"
#include "test_rec_fixture.h"

namespace {

constexpr uint32_t kStart = 1'700'002'800;
constexpr int kCameras = 4;
constexpr uint32_t kIFrame = 64 * 1024;
constexpr uint32_t kOther = 16 * 1024;
constexpr int kPictures = 30;  // a second, each camera; a group of 13
constexpr uint64_t kSpanBytes = 500ull << 20;

struct board {
  bench_sandbox sb{"hda:4G,sdb:1G:fat32"};
  uint32_t seconds = 0;
  uint64_t bytes = 0;
  uint8_t stick[12] = {};
  bool ok = false;

  board() {
    if (!sb.ok || first_hdd_init() != 0 || msg_queue_open() != 0) return;
    recfx::recording r("/mnt/hda");
    r.pad_to_units(true);
    r.set_mode(1, 0xF, kStart);
    int picture = 0;
    for (uint32_t s = kStart; r.stream().size() < kSpanBytes; ++s, ++seconds) {
      for (int c = 0; c < kCameras; ++c) r.audio(c, s, 1000 + c, 512);
      for (int p = 0; p < kPictures; ++p, ++picture)
        for (int c = 0; c < kCameras; ++c)
          r.video(c, s, static_cast<uint32_t>(p * 33000 + c), picture % 13 == 0 ? 1 : 2,
                  picture % 13 == 0 ? kIFrame : kOther);
    }
    r.close(kStart + seconds);
    r.write();
    bytes = r.stream().size();
    ok = bench_find_stick(stick);
  }
};

board& the_board() {
  static board b;
  return b;
}

void BM_BackupSpan(benchmark::State& state) {
  board& b = the_board();
  if (!b.ok) {
    state.SkipWithError("no board");
    return;
  }
  int64_t copied = 0;
  bench_cpu_meter cpu;
  for (auto _ : state) {
    state.PauseTiming();
    bench_empty_stick();
    bench_drain_messages();
    bkup_test_stop_task();
    backup_info* bi = get_backup_info();
    std::memcpy(bi->para.dev_id, b.stick, sizeof b.stick);
    bi->para.dev_kind = STORAGE_KIND_USB_MEM;
    bi->para.ch_mask = (1u << kCameras) - 1;
    std::snprintf(bi->para.file_name, sizeof bi->para.file_name, "BK");
    std::snprintf(bi->para.dir_name, sizeof bi->para.dir_name, "bench");
    for (int i = 0; i < 16; ++i) {
      bi->para.start_time[i] = static_cast<int32_t>(kStart);
      bi->para.end_time[i] = static_cast<int32_t>(kStart + b.seconds);
    }
    bi->para.file_size = static_cast<int64_t>(b.bytes);
    bi->state = BACKUP_STATE_RUNNING;
    state.ResumeTiming();
    cpu.start();
    if (backup_data(bi) != BACKUP_OK) state.SkipWithError("the backup failed");
    cpu.stop();
    copied = bi->b_cur_aszie;
  }
  bench_report_rate(state, copied, cpu);
}

void BM_Cp(benchmark::State& state) {
  const board& b = the_board();
  bench_cp_stream(state, b.ok, b.bytes);
}

BENCHMARK(BM_BackupSpan)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_rate_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\n%s", rep.summary("BM_BackupSpan", "backup").c_str());
  benchmark::Shutdown();
  return 0;
}
