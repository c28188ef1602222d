// What the backup benchmarks share: the recording disk and USB stick of the
// simulated board made ready (bench_find_stick), the stick's folder emptied
// between runs, `cp` of the recording's stream file as the yardstick
// (bench_cp_stream), the processor time of the measured part
// (bench_cpu_meter) and a reporter that keeps each benchmark's MB/s and
// processor time per 100 MB for the closing summary.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "main_msg.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_hdd.h"
#include "mid_fman_storage_api.h"
#include "mid_storage_main.h"
#include "plat_cmd.h"
#include "plat_fs.h"

// Mounts the disks of a recording just written, lists its events and finds
// the stick at /dev/sdb; its id goes to `stick`.  False when there is none.
inline bool bench_find_stick(uint8_t (&stick)[12]) {
  check_mounted_hdds();
  hddman_install_hdd();
  hddman_setup_active_hdd_count();
  build_evelist();
  static s_device_info table[MAX_STORAGE_DEVICE];
  const int n = search_device_info(table);
  refresh_storage_devices();
  bool found = false;
  for (int i = 0; i < n; ++i)
    if (std::strcmp(table[i].device_path, "/dev/sdb") == 0) {
      std::memcpy(stick, table[i].guid, sizeof stick);
      found = true;
    }
  return found;
}

inline void bench_empty_stick() {
  plat_remove_all("/sim/storage/sdb1.files");
  plat_mkdirs("/sim/storage/sdb1.files", 0755);
}

inline void bench_drain_messages() {
  dvr_message m;
  while (msg_take(&m, 0) == 0) {
  }
}

// Processor time (user + system) of the measured part of the iterations:
// this process's threads and the programs it waited for (`cp`).  Started
// and stopped where the timing resumes and pauses.
class bench_cpu_meter {
 public:
  void start() { at_ = now(); }
  void stop() { seconds_ += now() - at_; }
  double seconds() const { return seconds_; }

 private:
  static double now() {
    struct rusage self {
    }, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    auto s = [](const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(self.ru_utime) + s(self.ru_stime) + s(children.ru_utime) + s(children.ru_stime);
  }
  double at_ = 0;
  double seconds_ = 0;
};

// Reports `bytes` an iteration as the benchmark's rate ("MB/s") and the
// processor time of `cpu` per 100 MB ("cpu_ms/100MB").
inline void bench_report_rate(benchmark::State& state, int64_t bytes, const bench_cpu_meter& cpu) {
  const double total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
  state.counters["MB/s"] = benchmark::Counter(total / 1e6, benchmark::Counter::kIsRate);
  if (total > 0) state.counters["cpu_ms/100MB"] = cpu.seconds() * 1e3 / (total / 1e8);
}

// `cp` of the recording's stream file (`bytes` long) into the stick's folder,
// up to the fsync of the copy (the backup syncs its file on the stick too).
inline void bench_cp_stream(benchmark::State& state, bool ok, uint64_t bytes) {
  if (!ok) {
    state.SkipWithError("no board");
    return;
  }
  plat_exec_runner cp;
  const std::string from = plat_path("/mnt/hda3/MPEG_STREAM");
  const std::string to = plat_path("/sim/storage/sdb1.files/MPEG_STREAM");
  bench_cpu_meter cpu;
  for (auto _ : state) {
    state.PauseTiming();
    bench_empty_stick();
    state.ResumeTiming();
    cpu.start();
    if (cp.run({"cp", from, to}, nullptr) != 0) state.SkipWithError("cp failed");
    const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) state.SkipWithError("the copy could not be synced");
    if (fd >= 0) ::close(fd);
    cpu.stop();
  }
  bench_report_rate(state, static_cast<int64_t>(bytes), cpu);
}

// Keeps each benchmark's rate and processor time per 100 MB for the summary.
class bench_rate_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      auto it = r.counters.find("MB/s");
      if (it != r.counters.end()) rates[r.run_name.function_name] = it->second.value;
      it = r.counters.find("cpu_ms/100MB");
      if (it != r.counters.end()) cpu_ms[r.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The summary line of a backup benchmark `name` ("backup") beside BM_Cp,
  // or "" when either did not run.
  std::string summary(const std::string& function, const char* name) const {
    const auto rate = rates.find(function), cp = rates.find("BM_Cp");
    const auto ms = cpu_ms.find(function), cp_ms = cpu_ms.find("BM_Cp");
    if (rate == rates.end() || cp == rates.end() || cp->second <= 0 || ms == cpu_ms.end() || cp_ms == cpu_ms.end())
      return "";
    char line[256];
    std::snprintf(line, sizeof line,
                  "%s %.0f MB/s, %.0f ms of processor time per 100 MB; cp %.0f MB/s, %.0f ms per 100 MB: "
                  "%.3f of cp's rate\n",
                  name, rate->second, ms->second, cp->second, cp_ms->second, rate->second / cp->second);
    return line;
  }
  std::map<std::string, double> rates;
  std::map<std::string, double> cpu_ms;
};
