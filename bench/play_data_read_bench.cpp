// Cost of reading recordings back: the playback data reader plays a recorded
// stretch of 16 cameras (60 seconds; 30 pictures per second of each camera,
// I-pictures of 32 KiB in groups of 13, other pictures of 8 KiB, 1 KiB of
// audio per camera and second: 4.8 MB per recorded second) from MPEG_STREAM
// of a recording disk of the simulated board, with its hourly index, into a
// frame queue that a consumer empties at once.
//
//   BM_PlayNormal16ch: one iteration plays the whole stretch at speed 1 over
//     every camera; reported are frames (packets) and bytes per second.
//   BM_PlayFast64: the same stretch at x64 over every camera (one I-frame of
//     a camera per 534,000 us x 64 of recording); I-frames per second.
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_sandbox.h"
#include "mid_dbman_api.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_hdd.h"
#include "plat_fs.h"
#include "play_data_read_testing.h"

namespace {

constexpr int kCameras = 16;
constexpr int kPicturesPerSecond = 30;
constexpr int kSeconds = 60;
constexpr uint32_t kIFrame = 32 * 1024;
constexpr uint32_t kOther = 8 * 1024;
constexpr uint32_t kAudio = 1024;
constexpr uint32_t kStart = 1'700'002'800 + 100;  // inside one hour

// A stored header: start code, length and picture type, the time.
void header(uint8_t* d, int ch, bool audio, int ptype, uint32_t len, uint32_t t) {
  std::memset(d, 0, 32);
  d[2] = static_cast<uint8_t>((audio ? 0xC0 : 0xE0) + ch);
  d[3] = 1;
  d[24] = static_cast<uint8_t>(((len >> 7) & 0xF0) | ((len >> 8) & 0x07));
  d[25] = static_cast<uint8_t>((len >> 15) & 0x7F);
  d[26] = static_cast<uint8_t>(0x80 | ((t >> 25) & 0x60) | (audio ? 0 : (ptype & 3)));
  d[27] = static_cast<uint8_t>(len & 0xFF);
  d[28] = static_cast<uint8_t>(t >> 15);
  d[29] = static_cast<uint8_t>(0x80 | ((t >> 23) & 0x7F));
  d[30] = static_cast<uint8_t>(t);
  d[31] = static_cast<uint8_t>(0x80 | ((t >> 8) & 0x7F));
}

// A sandbox with one recording disk holding the stretch, listed, and the
// reader running on a frame queue of 20 buffers.
struct play_rig {
  bench_sandbox sb{"hda:hddsize=1G"};
  io_queue* q = nullptr;
  std::vector<uint8_t> block;
  uint64_t bytes = 0;
  bool ok = false;

  play_rig() {
    if (!sb.ok || !record()) return;
    check_mounted_hdds();
    hddman_install_hdd();
    hddman_setup_active_hdd_count();
    build_evelist();
    q = ioq_create(PLAY_FRAME_BUFS);
    block.resize(static_cast<size_t>(PLAY_FRAME_BUFS) * PLAY_FRAME_BUF_SIZE);
    for (int i = 0; i < PLAY_FRAME_BUFS; ++i) {
      const dvr_message m =
          play_message_of(frame_msg{block.data() + static_cast<size_t>(i) * PLAY_FRAME_BUF_SIZE, 0, 0, 0});
      ioq_putempty(q, &m, 1);
    }
    drm_test_stop();
    ok = drm_test_start(q) == 0;
  }
  ~play_rig() {
    drm_test_stop();
    if (q) ioq_destroy(q);
  }

  // The stream file, its index and the hour's event list.
  bool record() {
    const int fd = plat_open("/mnt/hda3/MPEG_STREAM", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dbcursor* index = dvr_db_open("/mnt/hda3/MPEG_STREAM", kStart, 1);
    if (fd < 0 || !index) return false;
    std::vector<uint8_t> buf(kIFrame, 0x5A);
    int picture = 0;
    for (int s = 0; s < kSeconds; ++s) {
      const uint32_t t = kStart + static_cast<uint32_t>(s);
      for (int ch = 0; ch < kCameras; ++ch) {
        header(buf.data(), ch, true, 0, kAudio, t);
        if (plat_write(fd, buf.data(), kAudio) != static_cast<ssize_t>(kAudio)) return false;
        bytes += kAudio;
      }
      for (int p = 0; p < kPicturesPerSecond * kCameras; ++p, ++picture) {
        const int ch = picture % kCameras;
        const bool i_frame = (picture / kCameras) % 13 == 0;
        const uint32_t len = i_frame ? kIFrame : kOther;
        header(buf.data(), ch, false, i_frame ? 1 : 2, len, t);
        if (i_frame) {
          const rec_index_key k{t, static_cast<uint32_t>(p + 1)};
          const rec_index_record r{static_cast<uint32_t>(ch), 0, bytes};
          if (db_insert_record(index, &k, &r) != 0) return false;
        }
        if (plat_write(fd, buf.data(), len) != static_cast<ssize_t>(len)) return false;
        bytes += len;
      }
    }
    const uint8_t end[4] = {0, 0, 0xB7, 1};
    const bool written = plat_write(fd, end, 4) == 4;
    plat_close(fd);
    dvr_db_close(index);
    char line[64];
    std::snprintf(line, sizeof line, "S N FFFF0000000000000000 %010u\n", kStart);
    FILE* eve = plat_fopen(("/mnt/hda1/" + std::to_string(kStart - kStart % 3600) + ".eve").c_str(), "w");
    if (!eve) return false;
    std::fputs(line, eve);
    std::fclose(eve);
    return written;
  }

  // Plays from the start at `speed`; the frames and bytes delivered.
  void play(int speed, uint32_t sync, uint64_t* frames, uint64_t* delivered) {
    flush_req r{};
    r.ch_mask = 0xFFFF;
    r.audio_ch = 0;
    r.speed = speed;
    r.num_ch = kCameras;
    r.sync_code = sync;
    r.sec = static_cast<int32_t>(kStart) - 1;
    send_drcmd(PCMD_FLUSH, &r);
    for (;;) {
      dvr_message m;
      if (ioq_getfull(q, &m, 0) != 0) {
        std::this_thread::yield();
        continue;
      }
      const frame_msg f = play_frame_of(m);
      ioq_putempty(q, &m, 1);
      if (f.flags & FRM_INFO_EOS) return;
      if (f.flags & FRM_INFO_LAST) ++*frames;
      *delivered += f.len;
    }
  }
};

void BM_PlayNormal16ch(benchmark::State& state) {
  play_rig rig;
  if (!rig.ok) {
    state.SkipWithError("no recording");
    return;
  }
  uint64_t frames = 0, bytes = 0;
  uint32_t sync = 1;
  for (auto _ : state) rig.play(1, sync++, &frames, &bytes);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["recorded_s_per_s"] =
      benchmark::Counter(static_cast<double>(kSeconds * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayNormal16ch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PlayFast64(benchmark::State& state) {
  play_rig rig;
  if (!rig.ok) {
    state.SkipWithError("no recording");
    return;
  }
  uint64_t frames = 0, bytes = 0;
  uint32_t sync = 1;
  for (auto _ : state) rig.play(64, sync++, &frames, &bytes);
  state.counters["iframes_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["iframes_per_play"] =
      benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlayFast64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
