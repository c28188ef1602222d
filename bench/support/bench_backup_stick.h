// What the backup benchmarks share: the recording disk and USB stick of the
// simulated board made ready (bench_find_stick), the stick's folder emptied
// between runs, `cp` of the recording's stream file as the yardstick
// (bench_cp_stream) and a reporter that keeps each benchmark's MB/s for the
// closing summary.
#pragma once

#include <cstdint>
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

// Reports `bytes` an iteration as the benchmark's rate ("MB/s").
inline void bench_report_rate(benchmark::State& state, int64_t bytes) {
  state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// `cp` of the recording's stream file (`bytes` long) into the stick's folder.
inline void bench_cp_stream(benchmark::State& state, bool ok, uint64_t bytes) {
  if (!ok) {
    state.SkipWithError("no board");
    return;
  }
  plat_exec_runner cp;
  const std::string from = plat_path("/mnt/hda3/MPEG_STREAM");
  const std::string to = plat_path("/sim/storage/sdb1.files/MPEG_STREAM");
  for (auto _ : state) {
    state.PauseTiming();
    bench_empty_stick();
    state.ResumeTiming();
    if (cp.run({"cp", from, to}, nullptr) != 0) state.SkipWithError("cp failed");
  }
  bench_report_rate(state, static_cast<int64_t>(bytes));
}

// Keeps each benchmark's rate for the summary.
class bench_rate_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("MB/s");
      if (it != r.counters.end() && !r.error_occurred) rates[r.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};
