// Cost of an AVI backup: a 200 MB span (four cameras, every packet chosen)
// from a recording disk of the simulated board exported as AVI files to a
// USB stick's folder, beside `cp` of the same stream file to the same folder.
//
//   BM_AviExport: one iteration is the whole backup (the stick mounted, the
//     span found, every packet read, swapped into its chunks with captions,
//     index entries and SAMI lines, the files finished with their indexes,
//     the index page written, the stick released); reported are the MB/s
//     of the recording it reads.
//   BM_Cp: `cp` of the recording's stream file (the same bytes) into the
//     stick's folder, up to the fsync of the copy.
// Both report their processor time per 100 MB (this process and the
// programs it waited for); the summary prints both rates and processor
// times and the backup's share of cp's rate.  The files are in the page
// cache for both (the recording was just written).
#include <fcntl.h>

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
constexpr uint64_t kSpanBytes = 200ull << 20;

// A layer header of 352 x 240 in the chip's form, stored (words swapped),
// laid over the start of every I-picture's payload so that each camera's
// AVI files begin there.
const uint8_t kStoredVol[16] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20, 0x01,
                                0x84, 0x01, 0x07, 0x40, 0x58, 0xa8, 0xf0, 0x20};
// The cameras record audio, so their pictures carry the audio format bit as
// the codec sets it (stored byte 26, bits 2-4); without it each audio block
// would end the camera's file and every second would make new files.
constexpr long kStoredFormatByte = 26;
constexpr uint8_t kFormatAudioBit = 4 << 2;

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
    std::vector<uint64_t> iframes, pictures;
    for (uint32_t s = kStart; r.stream().size() < kSpanBytes; ++s, ++seconds) {
      for (int c = 0; c < kCameras; ++c) r.audio(c, s, 1000 + c, 512);
      for (int p = 0; p < kPictures; ++p, ++picture)
        for (int c = 0; c < kCameras; ++c) {
          const uint64_t at = r.video(c, s, static_cast<uint32_t>(p * 33000 + c), picture % 13 == 0 ? 1 : 2,
                                      picture % 13 == 0 ? kIFrame : kOther);
          if (picture % 13 == 0) iframes.push_back(at);
          pictures.push_back(at);
        }
    }
    r.close(kStart + seconds);
    r.write();
    {
      plat_fd f(plat_open("/mnt/hda3/MPEG_STREAM", O_RDWR));
      for (uint64_t at : iframes)
        if (!f.ok() || plat_pwrite(f.get(), kStoredVol, sizeof kStoredVol, static_cast<off_t>(at + 32)) != 16) return;
      for (uint64_t at : pictures) {
        const uint8_t b = static_cast<uint8_t>(r.stream()[at + kStoredFormatByte] | kFormatAudioBit);
        if (plat_pwrite(f.get(), &b, 1, static_cast<off_t>(at + kStoredFormatByte)) != 1) return;
      }
    }
    bytes = r.stream().size();
    ok = bench_find_stick(stick);
  }
};

board& the_board() {
  static board b;
  return b;
}

void BM_AviExport(benchmark::State& state) {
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
    bi->para.format = BACKUP_FORMAT_AVI;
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
    if (bi->b_cur_aszie < static_cast<int64_t>(b.bytes) / 2) state.SkipWithError("the AVI files are too small");
    // One file a camera: a split would measure file turnover, not the export.
    for (int c = 1; c <= kCameras; ++c) {
      const std::string folder = "/sim/storage/sdb1.files/2311140" + std::to_string(c);
      if (!plat_exists((folder + "/BK0000.avi").c_str()) || plat_exists((folder + "/BK0001.avi").c_str()))
        state.SkipWithError("not one AVI file a camera");
    }
    copied = static_cast<int64_t>(b.bytes);
  }
  bench_report_rate(state, copied, cpu);
}

void BM_Cp(benchmark::State& state) {
  const board& b = the_board();
  bench_cp_stream(state, b.ok, b.bytes);
}

BENCHMARK(BM_AviExport)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_rate_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\n%s", rep.summary("BM_AviExport", "AVI export").c_str());
  benchmark::Shutdown();
  return 0;
}
