// Throughput and cost of the codec driver's encoder path: records read
// through /dev/at2041 from the simulated chip encoding 16 channels.
//
//   BM_DriverRecords16ch/<size>: the chip delivers as fast as the driver takes
//     records (size class 2 CIF, 0 full D1); records per second and the CPU
//     each record costs: the whole process, the interrupt handler's thread and
//     the reading thread.
//   BM_DriverRealTime16ch/<size>: the chip paced at real time (16 channels at
//     30 pictures per second plus audio) for 3 seconds; the CPU share of one
//     core that the whole path (chip simulation, handler, reader) takes.
#include <fcntl.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "at2041_multi.h"
#include "kshim.h"
#include "plat_fs.h"
#include "sim_at2041.h"
#include "sim_codec.h"
#include "sim_media.h"

namespace {

uint64_t process_cpu_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t thread_cpu_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// The driver loaded over a booted chip 0 encoding 16 channels.
struct codec_rig {
  int fd = -1;
  std::shared_ptr<sim_at2041> chip;

  codec_rig(int size_class, double speed) {
    kshim_reset();
    for (int ch = 0; ch < 16; ++ch) {  // clips ready before anything is timed
      sim_media_clip({ch, 0, size_class, 1, 1});
      sim_media_audio(ch);
    }
    if (sim_codec_install() != 0) return;
    chip = sim_codec_chip(0);
    fd = plat_open("/dev/at2041", O_RDWR);
    uint16_t w = 0;
    bool ok = plat_ioctl(fd, AT2041_IOC_INIT_CHIP, &w) == 0;
    w = 2;
    ok = ok && plat_ioctl(fd, AT2041_IOC_CTRL_A, &w) == 0;
    for (uint32_t v : sim_at2041_boot_words(64))
      ok = ok && plat_ioctl(fd, AT2041_IOC_BOOT_WORD, static_cast<unsigned long>(v)) == 0;
    w = 1;
    ok = ok && plat_ioctl(fd, AT2041_IOC_CTRL_A, &w) == 0;
    uint16_t ready = 0;
    ok = ok && plat_ioctl(fd, AT2041_IOC_READY, &ready) == 0;
    if (!ok || ready != 1) {
      plat_close(fd);
      fd = -1;
      return;
    }
    chip->set_size_class(size_class);
    chip->set_speed(speed);
    chip->encoder_start();
  }

  ~codec_rig() {
    if (chip) chip->encoder_stop();
    if (fd >= 0) plat_close(fd);
    chip.reset();
    sim_codec_remove();
  }
};

void BM_DriverRecords16ch(benchmark::State& state) {
  codec_rig rig(int(state.range(0)), 0);
  if (rig.fd < 0) {
    state.SkipWithError("codec did not come up");
    return;
  }
  std::vector<uint8_t> buf(8 + 32768);
  for (int i = 0; i < 200; ++i) {  // warm up
    if (plat_read(rig.fd, buf.data(), 0) < 0) {
      state.SkipWithError("warm-up read failed");
      return;
    }
  }
  uint64_t bytes = 0;
  uint64_t cpu0 = process_cpu_ns(), irq0 = kshim_irq_cpu_ns(at2041_irq[0]), rd0 = thread_cpu_ns();
  for (auto _ : state) {
    long n = plat_read(rig.fd, buf.data(), 0);
    if (n < 0) {
      state.SkipWithError("read failed");
      break;
    }
    bytes += uint64_t(n);
  }
  double n = double(state.iterations());
  uint64_t cpu = process_cpu_ns() - cpu0, irq = kshim_irq_cpu_ns(at2041_irq[0]) - irq0, rd = thread_cpu_ns() - rd0;
  state.counters["records_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["MB_per_s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["cpu_us_per_record"] = double(cpu) / 1e3 / n;
  state.counters["handler_us_per_record"] = double(irq) / 1e3 / n;
  state.counters["reader_us_per_record"] = double(rd) / 1e3 / n;
  state.counters["bytes_per_record"] = double(bytes) / n;
}
BENCHMARK(BM_DriverRecords16ch)->Arg(2)->Arg(0)->MinTime(2.0)->UseRealTime();

void BM_DriverRealTime16ch(benchmark::State& state) {
  codec_rig rig(int(state.range(0)), 1.0);
  if (rig.fd < 0) {
    state.SkipWithError("codec did not come up");
    return;
  }
  std::vector<uint8_t> buf(8 + 32768);
  const auto span = std::chrono::seconds(3);
  uint64_t records = 0, bytes = 0, cpu = 0;
  double secs = 0;
  for (auto _ : state) {
    uint64_t cpu0 = process_cpu_ns();
    auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < span) {
      long n = plat_read(rig.fd, buf.data(), 0);
      if (n < 0) break;
      ++records;
      bytes += uint64_t(n);
    }
    secs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += process_cpu_ns() - cpu0;
  }
  state.counters["records_per_s"] = double(records) / secs;
  state.counters["MB_per_s"] = double(bytes) / 1e6 / secs;
  state.counters["cpu_percent_of_one_core"] = 100.0 * double(cpu) / 1e9 / secs;
  state.counters["dropped_packets"] = double(rig.chip->stats().packets_dropped);
}
BENCHMARK(BM_DriverRealTime16ch)->Arg(2)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
