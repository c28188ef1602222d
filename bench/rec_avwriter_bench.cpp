// Cost of writing the recording: the stream file writer takes the records of
// 16 cameras (full D1 at the highest rate and quality: I-frames of 64 KiB,
// other pictures of 16 KiB, a group of 13, 30 pictures per second of each
// camera, plus 8 kHz audio per camera) into MPEG_STREAM on a recording
// disk of the simulated board.
//
//   BM_WriterRecording16ch: one iteration is one recorded second, its index
//     entries (16 cameras x 30/13 I-frames) committed into the hour's index
//     and its event list as each buffer reaches the disk; reported are the
//     MB/s the writer sustains and its CPU (% of one core) per recorded
//     second (process CPU time of the iteration over one second).
//   BM_WriterRecording16chThroughRing: the same recording on its way through
//     the pre-event ring (PREALARM, 150 MiB on partition 2) first: fifteen
//     cameras record by schedule and the sixteenth waits for an event with
//     10 s of pre-event time, so every record is written into the ring and
//     read back 13 s later (measured once the window is full); the figures
//     as above, the ring's CPU included.
//   BM_Dd512K: the same bytes written as `dd bs=512K` would on the same file
//     system (512 KiB writes, each followed by fdatasync), for comparison.
// The chip-and-driver cost at the same settings is codecdrv_bench's
// BM_DriverRealTime16ch/0.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_sandbox.h"
#include "main_controller.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "mid_dbman_api.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_hdd.h"
#include "mid_util_avpacket.h"
#include "mid_util_first_hdd.h"
#include "mid_util_vbuf.h"
#include "plat_cmd.h"
#include "plat_fs.h"
#include "rec_avwriter.h"
#include "rec_avwriter_testing.h"
#include "rec_main.h"
#include "rec_mode.h"
#include "rec_pam.h"
#include "rec_pam_testing.h"
#include "sim_board.h"
#include "sim_storage_cmds.h"

namespace {

constexpr int kCameras = 16;
constexpr int kPicturesPerSecond = 30;
constexpr uint32_t kIFrame = 64 * 1024;
constexpr uint32_t kOther = 16 * 1024;
constexpr uint32_t kAudio = 1024;  // per camera and second
// Picture types of a group in coding order.
constexpr int kGop[13] = {1, 2, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3};

using put_fn = int (*)(const dvr_message*);

uint64_t process_cpu_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// A sandbox with one recording disk of 1 GiB HDDSIZE and the writer on it.
struct writer_rig {
  bench_sandbox sb{"hda:hddsize=1G"};
  const std::string& root = sb.root;
  bool ok = false;

  writer_rig() {
    if (!sb.ok) return;
    check_mounted_hdds();
    hddman_install_hdd();
    load_default_sysconf(getconf_ptr());
    msg_queue_open();
    vbuf_init(REC_VBUF_SIZE);
    avwriter_init();
    ok = avwriter_test_state().disk == "/mnt/hda3";
  }
  ~writer_rig() { avwriter_test_reset(); }
};

// One packet of `len` bytes (whole 32-byte units) in records of at most
// 32 KiB, its header a stored start code of the channel.
void put_packet(put_fn put, int ch, bool audio, int ptype, uint32_t len, uint32_t sec) {
  for (uint32_t done = 0; done < len;) {
    const uint32_t n = std::min<uint32_t>(len - done, 0x8000);
    vbuf* b = vbuf_alloc();
    b->data[0] = static_cast<uint8_t>(ch << 4 | (audio ? 3 : 2));
    b->data[1] = static_cast<uint8_t>((done == 0 ? ptype : 0) << 4 | (done + n == len ? 0x08 : 0));
    b->data[2] = static_cast<uint8_t>((n / 32) & 0xFF);
    b->data[3] = static_cast<uint8_t>((n / 32) >> 8);
    b->offset = 8;
    b->length = n;
    uint8_t* d = b->data + 8;
    std::memset(d, 0x5A, n);
    if (done == 0) {
      // Stored header: 00 00 Ex 01 (Cx for audio), the length at 24-27.
      d[0] = 0;
      d[1] = 0;
      d[2] = static_cast<uint8_t>((audio ? 0xC0 : 0xE0) + ch);
      d[3] = 1;
      d[24] = static_cast<uint8_t>(((len >> 7) & 0xF0) | ((len >> 8) & 0x07));
      d[25] = static_cast<uint8_t>((len >> 15) & 0x7F);
      d[26] = static_cast<uint8_t>(ptype & 3);
      d[27] = static_cast<uint8_t>(len & 0xFF);
      pkt_set_time(sec, d);
    }
    const dvr_message m = {WR_MSG_RECORD, reinterpret_cast<uintptr_t>(b), sec, 0};
    put(&m);
    done += n;
  }
}

// One recorded second of every camera; the bytes it holds.
uint64_t record_second(put_fn put, uint32_t sec, int* picture) {
  uint64_t bytes = 0;
  for (int p = 0; p < kPicturesPerSecond * kCameras; ++p, ++*picture) {
    const int ch = *picture % kCameras;
    const int ptype = kGop[(*picture / kCameras) % 13];
    const uint32_t len = ptype == 1 ? kIFrame : kOther;
    put_packet(put, ch, false, ptype, len, sec);
    bytes += len;
  }
  for (int ch = 0; ch < kCameras; ++ch) {
    put_packet(put, ch, true, 0, kAudio, sec);
    bytes += kAudio;
  }
  return bytes;
}

void BM_WriterRecording16ch(benchmark::State& state) {
  writer_rig rig;
  if (!rig.ok) {
    state.SkipWithError("no recording disk");
    return;
  }
  rec_mode_snapshot snap{};
  snap.mask[CUR_REC_TIMER] = 0xFFFF;
  const dvr_message on = {WR_MSG_MODE_ON, CUR_REC_TIMER, reinterpret_cast<uintptr_t>(rec_mode_snapshot_new(snap)), 0};
  writer_put(&on);
  uint64_t bytes = 0;
  uint64_t cpu = 0;
  int picture = 0;
  uint32_t sec = 1'700'000'000;
  for (auto _ : state) {
    const uint64_t c0 = process_cpu_ns();
    bytes += record_second(writer_put, sec++, &picture);
    avwriter_test_idle(600000);
    cpu += process_cpu_ns() - c0;
  }
  const dvr_message off = {WR_MSG_MODE_OFF, CUR_REC_TIMER, 0, 0};
  writer_put(&off);
  avwriter_test_idle(600000);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // The entries the hour's index holds (the I-frames and the end item).
  int items = 0;
  if (dbcursor* c = dvr_db_open("/mnt/hda3/MPEG_STREAM", 1'700'000'000, 0)) {
    items = db_count(c);
    dvr_db_close(c);
  }
  state.counters["index_items"] = benchmark::Counter(items);
  state.counters["cpu_pct_per_recorded_s"] =
      benchmark::Counter(100.0 * static_cast<double>(cpu) / 1e9 / static_cast<double>(state.iterations()));
  state.counters["MB_per_recorded_s"] =
      benchmark::Counter(static_cast<double>(bytes) / 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WriterRecording16ch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_WriterRecording16chThroughRing(benchmark::State& state) {
  writer_rig rig;
  if (!rig.ok || first_hdd_init() < 0) {
    state.SkipWithError("no recording disk");
    return;
  }
  event_conf* ev = getconf_event_ptr();
  for (int ch = 0; ch < kCameras; ++ch) {
    getconf_ptr()->m_camera.m_camera_config.cams[ch].video = 1;
    ev->m_event_motion.cams[ch].state = 1;
    ev->m_event_record.cams[ch].pre = 2;
    ev->m_event_record.cams[ch].rate = 0;
  }
  if (pam_init() != 0 || get_pam_state() != pam_state_buffer) {
    state.SkipWithError("no pre-event ring");
    return;
  }
  rec_mode_snapshot snap{};
  snap.mask[CUR_REC_TIMER] = 0x7FFF;
  const dvr_message on = {WR_MSG_MODE_ON, CUR_REC_TIMER, reinterpret_cast<uintptr_t>(rec_mode_snapshot_new(snap)),
                          1'700'000'000};
  pam_put(&on);
  int picture = 0;
  uint32_t sec = 1'700'000'000;
  // Fill the window first: each measured second then enters the ring and
  // one leaves it for the writer.
  for (int i = 0; i < 14; ++i) record_second(pam_put, sec++, &picture);
  pam_test_idle(600000);
  avwriter_test_idle(600000);
  uint64_t bytes = 0;
  uint64_t cpu = 0;
  for (auto _ : state) {
    const uint64_t c0 = process_cpu_ns();
    bytes += record_second(pam_put, sec++, &picture);
    pam_test_idle(600000);
    avwriter_test_idle(600000);
    cpu += process_cpu_ns() - c0;
  }
  if (get_pam_state() != pam_state_buffer) state.SkipWithError("the ring was left");
  const dvr_message close_all = {WR_MSG_CLOSE_ALL, 0, 0, 0};
  pam_put(&close_all);
  pam_test_idle(600000);
  avwriter_test_idle(600000);
  pam_test_reset();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["cpu_pct_per_recorded_s"] =
      benchmark::Counter(100.0 * static_cast<double>(cpu) / 1e9 / static_cast<double>(state.iterations()));
  state.counters["MB_per_recorded_s"] =
      benchmark::Counter(static_cast<double>(bytes) / 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WriterRecording16chThroughRing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_Dd512K(benchmark::State& state) {
  writer_rig rig;
  const std::string path = rig.root + "/mnt/hda3/dd.bin";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<uint8_t> block(512 * 1024, 0x5A);
  uint64_t bytes = 0;
  for (auto _ : state) {
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) state.SkipWithError("write");
    ::fdatasync(fd);
    bytes += block.size();
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Dd512K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
