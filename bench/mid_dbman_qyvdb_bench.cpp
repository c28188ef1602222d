// Record database engine beside Berkeley DB 5.3 on an hour of recording: 16
// channels, one I-frame index item per second per channel, 57,600 items of an
// 8-byte key (seconds, microseconds) and 16 bytes of data.  Both do the same
// work in one run:
//   - appends flushed per item: the engine writes every change to the file
//     (the recorder's way); Berkeley DB commits every put in a transaction
//     whose log reaches the file at commit (DB_TXN_WRITE_NOSYNC), its way of
//     keeping each item through a crash of the process;
//   - appends kept in the cache (DB_NOFLUSH) and written by one sync;
//   - 200,000 match searches on random times inside the hour (forward: the
//     first item not below the time, as DB_SET_RANGE; reverse: the last item
//     not above it).
// Berkeley DB runs twice where it can: with thread-safe handles in a
// concurrent-data-store environment (the recorder writes an hour while other
// threads search it, which the engine's handles allow), and with a plain
// handle for one thread.  Every benchmark runs five times, interleaved at
// random; the summary gives the medians, the ratios engine / Berkeley DB and
// the bytes written per append (from /proc/self/io).
//
// The match searches are then timed once more, closer together: the three
// databases take turns every 1,000 searches through the same 200,000 keys,
// each turn timed by the thread's own processor clock (CLOCK_THREAD_CPUTIME_ID,
// nanoseconds), so load on a shared machine and the other databases' cache
// traffic fall on all three alike.  Three such runs per direction; the table
// gives the median of the runs' ratios and their spread (lowest-highest).
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#if DVR_BENCH_BDB
#include "bench_bdb.h"
#endif

#include "mid_dbman_qyvdb.h"
#include "plat_endian.h"
#include "plat_fs.h"

namespace {

constexpr uint32_t kT0 = 1262304000;
constexpr int kChannels = 16;
constexpr int kItems = 3600 * kChannels;
constexpr int kSearches = 200000;
constexpr int kRuns = 5;

struct index_item {
  std::array<uint8_t, 8> key;
  std::array<uint8_t, 16> data;
};

// The hour's items in recording order.
const std::vector<index_item>& hour_items() {
  static std::vector<index_item> items = [] {
    std::vector<index_item> v(kItems);
    std::mt19937 rng(1);
    std::uniform_int_distribution<uint32_t> jitter(0, 999);
    uint64_t offset = 0;
    for (int i = 0; i < kItems; ++i) {
      const uint32_t s = kT0 + static_cast<uint32_t>(i / kChannels);
      const uint32_t ch = static_cast<uint32_t>(i % kChannels);
      put_le32(v[i].key.data(), s);
      put_le32(v[i].key.data() + 4, ch * 62500 + jitter(rng));
      offset += 40000 + jitter(rng) * 50;
      put_le32(v[i].data.data(), ch);
      put_le32(v[i].data.data() + 4, static_cast<uint32_t>(offset / kChannels));
      put_le32(v[i].data.data() + 8, static_cast<uint32_t>(offset));
      put_le32(v[i].data.data() + 12, static_cast<uint32_t>(offset >> 32));
    }
    return v;
  }();
  return items;
}

// Random times inside the hour, as search screens and playback ask them; the
// same list for both databases.
const std::vector<std::array<uint8_t, 8>>& search_keys() {
  static std::vector<std::array<uint8_t, 8>> keys = [] {
    std::vector<std::array<uint8_t, 8>> v(kSearches);
    std::mt19937 rng(2);
    std::uniform_int_distribution<uint32_t> sec(1, 3598), usec(0, 999999);
    for (auto& k : v) {
      put_le32(k.data(), kT0 + sec(rng));
      put_le32(k.data() + 4, usec(rng));
    }
    return v;
  }();
  return keys;
}

// Bytes and calls of this process's writes and reads, from /proc/self/io.
struct io_counts {
  long long wchar = 0, syscw = 0, syscr = 0;
};

io_counts read_io() {
  io_counts c;
  std::ifstream in("/proc/self/io");
  std::string name;
  long long v;
  while (in >> name >> v) {
    if (name == "wchar:") c.wchar = v;
    if (name == "syscw:") c.syscw = v;
    if (name == "syscr:") c.syscr = v;
  }
  return c;
}

// A scratch root for the board paths, removed at exit.
char s_root[] = "/tmp/dvrbench.XXXXXX";

void remove_root() {
  plat_set_root("");
  plat_remove_all(s_root);
}

void bench_root() {
  static bool made = false;
  if (made) return;
  made = true;
  if (!::mkdtemp(s_root)) std::abort();
  plat_set_root(s_root);
  plat_mkdirs("/mnt/hda1", 0755);
  std::atexit(remove_root);
}

// Counters of the appends: bytes and write calls per item.
void append_counters(benchmark::State& state, const io_counts& a, const io_counts& b) {
  const double n = static_cast<double>(state.iterations()) * kItems;
  state.counters["bytes_per_append"] = static_cast<double>(b.wchar - a.wchar) / n;
  state.counters["writes_per_append"] = static_cast<double>(b.syscw - a.syscw) / n;
  state.SetItemsProcessed(state.iterations() * kItems);
}

// Counters of the searches: read calls per search.
void search_counters(benchmark::State& state, const io_counts& a, const io_counts& b) {
  const double n = static_cast<double>(state.iterations()) * kSearches;
  state.counters["reads_per_search"] = static_cast<double>(b.syscr - a.syscr) / n;
  state.SetItemsProcessed(state.iterations() * kSearches);
}

// Runs the 200,000 searches with match(key, data), which finds the key in
// place and fills the data; 0 when found.
template <typename Match>
void run_searches(benchmark::State& state, Match match) {
  uint8_t key[8], data[16];
  const io_counts a = read_io();
  for (auto _ : state) {
    for (const auto& k : search_keys()) {
      std::memcpy(key, k.data(), 8);
      if (match(key, data) != 0) state.SkipWithError("match failed");
      benchmark::DoNotOptimize(data);
    }
  }
  search_counters(state, a, read_io());
}

// ---------------------------------------------------------------------------
// The engine

const char* kHourPath = "/mnt/hda1/1262304000.db2";
const char* kSearchPath = "/mnt/hda1/1262307600.db2";

void engine_write_hour(const char* path, int flags) {
  plat_unlink(path);
  dbcursor* c = db_open(path, DB_SORTED | flags, 8, 16, 0);
  if (!c) std::abort();
  for (const auto& it : hour_items())
    if (db_put(c, it.key.data(), it.data.data()) != 0) std::abort();
  if (db_close(c) != 0) std::abort();
}

void engine_append(benchmark::State& state, int flags) {
  bench_root();
  const io_counts a = read_io();
  for (auto _ : state) engine_write_hour(kHourPath, flags);
  append_counters(state, a, read_io());
}

void engine_search(benchmark::State& state, int op) {
  bench_root();
  static bool written = false;
  if (!written) {
    engine_write_hour(kSearchPath, 0);
    written = true;
  }
  dbcursor* c = db_open(kSearchPath, 0, 8, 16, 0);
  if (!c) std::abort();
  run_searches(state, [&](uint8_t* key, uint8_t* data) { return db_get(c, key, data, op); });
  db_close(c);
}

void BM_append_flushed_engine(benchmark::State& state) { engine_append(state, 0); }
void BM_append_cached_engine(benchmark::State& state) { engine_append(state, DB_NOFLUSH); }
void BM_match_forward_engine(benchmark::State& state) { engine_search(state, DB_MATCH_FORWARD); }
void BM_match_reverse_engine(benchmark::State& state) { engine_search(state, DB_MATCH_REVERSE); }

BENCHMARK(BM_append_flushed_engine)->Iterations(1);
BENCHMARK(BM_append_cached_engine)->Iterations(1);
BENCHMARK(BM_match_forward_engine)->Iterations(1);
BENCHMARK(BM_match_reverse_engine)->Iterations(1);

#if DVR_BENCH_BDB
// ---------------------------------------------------------------------------
// Berkeley DB

const std::vector<bench_bdb_item>& bdb_items() {
  static std::vector<bench_bdb_item> v = [] {
    std::vector<bench_bdb_item> out(kItems);
    for (int i = 0; i < kItems; ++i) {
      std::memcpy(out[i].key, hour_items()[i].key.data(), 8);
      std::memcpy(out[i].data, hour_items()[i].data.data(), 16);
    }
    return out;
  }();
  return v;
}

const char* kind_name(bench_bdb_kind kind) { return kind == bench_bdb_kind::shared ? "shared" : "plain"; }

void BM_append_flushed_bdb_shared(benchmark::State& state) {
  bench_root();
  const std::string dir = plat_path("/mnt/hda1/bdb_logged");
  const io_counts a = read_io();
  for (auto _ : state) bench_bdb_write_logged(dir.c_str(), bdb_items().data(), bdb_items().size());
  append_counters(state, a, read_io());
}
BENCHMARK(BM_append_flushed_bdb_shared)->Iterations(1);

void bdb_append_cached(benchmark::State& state, bench_bdb_kind kind) {
  bench_root();
  const std::string dir = plat_path((std::string("/mnt/hda1/bdb_append_") + kind_name(kind)).c_str());
  const io_counts a = read_io();
  for (auto _ : state) bench_bdb_write_cached(dir.c_str(), kind, bdb_items().data(), bdb_items().size());
  append_counters(state, a, read_io());
}

void bdb_search(benchmark::State& state, bench_bdb_kind kind, bool forward) {
  bench_root();
  const std::string dir = plat_path((std::string("/mnt/hda1/bdb_search_") + kind_name(kind)).c_str());
  static bool written[2] = {};
  if (!written[static_cast<int>(kind)]) {
    bench_bdb_write_cached(dir.c_str(), kind, bdb_items().data(), bdb_items().size());
    written[static_cast<int>(kind)] = true;
  }
  bench_bdb_reader* r = bench_bdb_open(dir.c_str(), kind);
  run_searches(state, [&](uint8_t* key, uint8_t* data) { return bench_bdb_match(r, key, data, forward); });
  bench_bdb_close(r);
}

void BM_append_cached_bdb_shared(benchmark::State& s) { bdb_append_cached(s, bench_bdb_kind::shared); }
void BM_append_cached_bdb_plain(benchmark::State& s) { bdb_append_cached(s, bench_bdb_kind::plain); }
void BM_match_forward_bdb_shared(benchmark::State& s) { bdb_search(s, bench_bdb_kind::shared, true); }
void BM_match_forward_bdb_plain(benchmark::State& s) { bdb_search(s, bench_bdb_kind::plain, true); }
void BM_match_reverse_bdb_shared(benchmark::State& s) { bdb_search(s, bench_bdb_kind::shared, false); }
void BM_match_reverse_bdb_plain(benchmark::State& s) { bdb_search(s, bench_bdb_kind::plain, false); }

BENCHMARK(BM_append_cached_bdb_shared)->Iterations(1);
BENCHMARK(BM_append_cached_bdb_plain)->Iterations(1);
BENCHMARK(BM_match_forward_bdb_shared)->Iterations(1);
BENCHMARK(BM_match_forward_bdb_plain)->Iterations(1);
BENCHMARK(BM_match_reverse_bdb_shared)->Iterations(1);
BENCHMARK(BM_match_reverse_bdb_plain)->Iterations(1);
// ---------------------------------------------------------------------------
// Interleaved searches, timed by the thread's processor clock

constexpr int kTurn = 1000;  // searches of one database per turn
constexpr int kInterleavedRuns = 3;

int64_t thread_cpu_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct interleaved_row {
  const char* name;
  std::vector<double> plain, shared;  // per run: Berkeley DB ns / engine ns
  std::vector<double> engine_ns;      // per run: engine ns per search
};

// One run: the 200,000 keys in turns of kTurn, each database in turn (the
// order rotating every turn); the nanoseconds each spent.
void interleaved_run(int op, bool forward, dbcursor* engine, bench_bdb_reader* plain, bench_bdb_reader* shared,
                     int64_t spent[3]) {
  uint8_t key[8], data[16];
  const auto& keys = search_keys();
  for (int first = 0, turn = 0; first < kSearches; first += kTurn, ++turn) {
    const int last = std::min(kSearches, first + kTurn);
    for (int k = 0; k < 3; ++k) {
      const int which = (turn + k) % 3;
      const int64_t t0 = thread_cpu_ns();
      for (int i = first; i < last; ++i) {
        std::memcpy(key, keys[i].data(), 8);
        int rc;
        if (which == 0)
          rc = db_get(engine, key, data, op);
        else
          rc = bench_bdb_match(which == 1 ? plain : shared, key, data, forward);
        if (rc != 0) std::abort();
        benchmark::DoNotOptimize(data);
      }
      spent[which] += thread_cpu_ns() - t0;
    }
  }
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void interleaved_summary() {
  bench_root();
  // The files the benchmarks above searched (made here when they were
  // filtered out).
  engine_write_hour(kSearchPath, 0);
  const std::string plain_dir = plat_path("/mnt/hda1/bdb_search_plain");
  const std::string shared_dir = plat_path("/mnt/hda1/bdb_search_shared");
  bench_bdb_write_cached(plain_dir.c_str(), bench_bdb_kind::plain, bdb_items().data(), bdb_items().size());
  bench_bdb_write_cached(shared_dir.c_str(), bench_bdb_kind::shared, bdb_items().data(), bdb_items().size());
  dbcursor* engine = db_open(kSearchPath, 0, 8, 16, 0);
  bench_bdb_reader* plain = bench_bdb_open(plain_dir.c_str(), bench_bdb_kind::plain);
  bench_bdb_reader* shared = bench_bdb_open(shared_dir.c_str(), bench_bdb_kind::shared);
  if (!engine) std::abort();
  interleaved_row rows[] = {{"match_forward", {}, {}, {}}, {"match_reverse", {}, {}, {}}};
  for (int run = 0; run < kInterleavedRuns; ++run) {
    for (int r = 0; r < 2; ++r) {
      int64_t spent[3] = {0, 0, 0};
      const bool forward = r == 0;
      interleaved_run(forward ? DB_MATCH_FORWARD : DB_MATCH_REVERSE, forward, engine, plain, shared, spent);
      rows[r].plain.push_back(static_cast<double>(spent[1]) / static_cast<double>(spent[0]));
      rows[r].shared.push_back(static_cast<double>(spent[2]) / static_cast<double>(spent[0]));
      rows[r].engine_ns.push_back(static_cast<double>(spent[0]) / kSearches);
    }
  }
  db_close(engine);
  bench_bdb_close(plain);
  bench_bdb_close(shared);
  std::printf(
      "\nInterleaved match searches, thread processor time: %d runs of %d searches, the databases\n"
      "taking turns every %d; ratio = Berkeley DB time / engine time (median, lowest-highest)\n",
      kInterleavedRuns, kSearches, kTurn);
  std::printf("%-17s %12s %22s %22s\n", "", "engine ns", "ratio BDB-1thr", "ratio BDB-thr");
  for (const interleaved_row& row : rows) {
    auto cell = [](const std::vector<double>& v) {
      char b[40];
      std::snprintf(b, sizeof b, "%.2f (%.2f-%.2f)", median_of(v), *std::min_element(v.begin(), v.end()),
                    *std::max_element(v.begin(), v.end()));
      return std::string(b);
    };
    std::printf("%-17s %12.0f %22s %22s\n", row.name, median_of(row.engine_ns), cell(row.plain).c_str(),
                cell(row.shared).c_str());
  }
}
#endif

// Console output as usual, plus the medians of every benchmark's runs kept
// for the summary.
class summary_reporter : public benchmark::ConsoleReporter {
 public:
  struct median {
    double rate = 0;    // items per second
    double bytes = -1;  // bytes written per append
  };
  std::map<std::string, median> medians;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
      median& m = medians[r.run_name.function_name];
      for (const auto& c : r.counters) {
        if (c.first == "items_per_second") m.rate = c.second.value;
        if (c.first == "bytes_per_append") m.bytes = c.second.value;
      }
    }
  }

  const median* find(const std::string& name) const {
    auto it = medians.find(name);
    return it == medians.end() ? nullptr : &it->second;
  }
};

void print_summary(const summary_reporter& rep) {
  std::printf("\nMedians of %d runs (%d appends or %d searches a run); ratio = engine / Berkeley DB\n", kRuns, kItems,
              kSearches);
  std::printf("%-17s %11s %11s %6s %11s %6s %9s %9s\n", "", "engine/s", "BDB-thr/s", "ratio", "BDB-1thr/s", "ratio",
              "engine B", "BDB-thr B");
  for (const char* row : {"append_flushed", "append_cached", "match_forward", "match_reverse"}) {
    const auto* e = rep.find(std::string("BM_") + row + "_engine");
    if (!e) continue;
    const auto* shared = rep.find(std::string("BM_") + row + "_bdb_shared");
    const auto* plain = rep.find(std::string("BM_") + row + "_bdb_plain");
    char cells[6][32];
    for (auto& c : cells) std::snprintf(c, sizeof c, "-");
    if (shared) {
      std::snprintf(cells[0], 32, "%.0f", shared->rate);
      std::snprintf(cells[1], 32, "%.2f", e->rate / shared->rate);
      if (shared->bytes >= 0) std::snprintf(cells[5], 32, "%.1f", shared->bytes);
    }
    if (plain) {
      std::snprintf(cells[2], 32, "%.0f", plain->rate);
      std::snprintf(cells[3], 32, "%.2f", e->rate / plain->rate);
    }
    if (e->bytes >= 0) std::snprintf(cells[4], 32, "%.1f", e->bytes);
    std::printf("%-17s %11.0f %11s %6s %11s %6s %9s %9s\n", row, e->rate, cells[0], cells[1], cells[2], cells[3],
                cells[4], cells[5]);
  }
  std::printf(
      "BDB-thr: thread-safe handles in an environment (transactions for the flushed appends, the\n"
      "concurrent data store otherwise); BDB-1thr: a plain handle for one thread.  B: bytes written\n"
      "per append.\n");
}

}  // namespace

// Every benchmark runs kRuns times (one hour of appends or 200,000 searches
// a run), the runs of all benchmarks interleaved at random so that a change in
// the machine's load falls on both databases alike.  Options given on the
// command line come later and so take precedence.
int main(int argc, char** argv) {
  std::string defaults[] = {"--benchmark_enable_random_interleaving=true",
                            "--benchmark_repetitions=" + std::to_string(kRuns), "--benchmark_time_unit=ms"};
  std::vector<char*> args{argv[0]};
  for (auto& d : defaults) args.push_back(d.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  summary_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  print_summary(rep);
#if DVR_BENCH_BDB
  interleaved_summary();
#endif
  benchmark::Shutdown();
  return 0;
}
