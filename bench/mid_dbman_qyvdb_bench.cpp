// Record database engine on an hour of recording: 16 channels, one I-frame
// index item per second per channel, 57,600 items of an 8-byte key (seconds,
// microseconds) and 16 bytes of data.  Measures appends (the writer thread's
// work, flushed after every item as the recorder does, and without flushing)
// and match searches (what every search and playback start does).
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "mid_dbman_qyvdb.h"
#include "plat_fs.h"

namespace {

constexpr uint32_t kT0 = 1262304000;
constexpr int kChannels = 16;
constexpr int kItems = 3600 * kChannels;

struct index_item {
  std::array<uint8_t, 8> key;
  std::array<uint8_t, 16> data;
};

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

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

void write_hour(const char* path, int flags) {
  plat_unlink(path);
  dbcursor* c = db_open(path, DB_SORTED | flags, 8, 16, 0);
  if (!c) std::abort();
  for (const auto& it : hour_items())
    if (db_put(c, it.key.data(), it.data.data()) != 0) std::abort();
  db_close(c);
}

void BM_db_append_hour(benchmark::State& state) {
  bench_root();
  const int flags = static_cast<int>(state.range(0));
  for (auto _ : state) write_hour("/mnt/hda1/1262304000.db2", flags);
  state.SetItemsProcessed(state.iterations() * kItems);
  state.SetLabel(flags & DB_NOFLUSH ? "DB_NOFLUSH" : "flush each item");
}
BENCHMARK(BM_db_append_hour)->Arg(0)->Arg(DB_NOFLUSH)->Unit(benchmark::kMillisecond);

void BM_db_match_search(benchmark::State& state) {
  bench_root();
  const char* path = "/mnt/hda1/1262307600.db2";
  static bool written = false;
  if (!written) {
    write_hour(path, 0);
    written = true;
  }
  const int op = static_cast<int>(state.range(0));
  dbcursor* c = db_open(path, 0, 8, 16, 0);
  if (!c) std::abort();
  // Random times inside the hour, as search screens and playback ask them.
  std::mt19937 rng(2);
  std::uniform_int_distribution<uint32_t> sec(1, 3598), usec(0, 999999);
  std::vector<std::array<uint8_t, 8>> probes(4096);
  for (auto& p : probes) {
    put_le32(p.data(), kT0 + sec(rng));
    put_le32(p.data() + 4, usec(rng));
  }
  uint8_t key[8], data[16];
  size_t i = 0;
  for (auto _ : state) {
    const auto& p = probes[i++ & 4095];
    std::copy(p.begin(), p.end(), key);
    if (db_get(c, key, data, op) != 0) state.SkipWithError("match failed");
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(op == DB_MATCH_FORWARD ? "DB_MATCH_FORWARD" : "DB_MATCH_REVERSE");
  db_close(c);
}
BENCHMARK(BM_db_match_search)->Arg(DB_MATCH_FORWARD)->Arg(DB_MATCH_REVERSE);

}  // namespace

BENCHMARK_MAIN();
