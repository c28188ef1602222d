// Parity program of the two hourly index layers, built once with dvrcore's
// (bdb_index_parity_db2) and once with dvrcore_bdb's (bdb_index_parity_bdb):
// in a sandbox of its own it writes three hours of I-frames of 16 channels
// through the layer (the same items from the seed given), builds the segment
// lists and prints the answers of 200 searches from random times: I-frames
// both ways, accumulated sizes, first items per channel, recorded seconds.
// The first line names the index files' extension; every other line must be
// the same for both layers.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mid_dbman_api.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_storage_main.h"
#include "mid_storage_main_testing.h"
#include "plat_fs.h"
#include "sim_storage_cmds.h"
#include "test_sandbox.h"

namespace {

constexpr uint32_t H0 = 1'700'002'800;
constexpr int kHours = 3;
constexpr int kQueries = 200;

int write_hours(std::mt19937& rng) {
  uint32_t accu[16] = {};
  for (int h = 0; h < kHours; ++h) {
    const uint32_t hour = H0 + 3600u * static_cast<uint32_t>(h);
    dbcursor* c = dvr_db_open("/mnt/hda", hour, 1);
    if (!c) return -1;
    uint32_t mask = 0;
    uint64_t offset = static_cast<uint64_t>(h) << 32;
    for (uint32_t t = hour + 1; t < hour + 3600; t += 1 + rng() % 2) {
      for (uint32_t ch = 0; ch < 16; ++ch) {
        if (rng() % 4 != 0) continue;  // each channel about every third second
        accu[ch] += 1000 + rng() % 50000;
        const rec_index_key k{t, static_cast<uint32_t>(rng() % 1000000)};
        const rec_index_record r{ch, accu[ch], offset};
        offset += 4096;
        if (db_insert_record(c, &k, &r) != 0) return -1;
        mask |= 1u << ch;
      }
    }
    dvr_db_close(c);
    char line[64];
    std::snprintf(line, sizeof line, "S N %04X0000000000000000 %010u\n", mask, hour + 1);
    test_sandbox::write_file(plat_path("/mnt/hda1/" + std::to_string(hour) + ".eve"), line);
  }
  return 0;
}

void query(std::mt19937& rng, int i) {
  const uint32_t t = H0 - 100 + rng() % (3600u * kHours + 200);
  const uint32_t usec = rng() % 3 == 0 ? 0 : rng() % 1000000;
  const int dir = rng() % 2 ? FORWARD_IFRAME : BACKWARD_IFRAME;
  const uint32_t mask = rng() % 3 == 0 ? 0xFFFF : (rng() & 0xFFFF);
  std::printf("%d:", i);
  switch (i % 4) {
    case 0: {
      const int max = 1 + static_cast<int>(rng() % 64);
      std::vector<dbkey> k(static_cast<size_t>(max));
      const int n = db_get_Iframe(mask, "/mnt/hda3/MPEG_STREAM", t, usec, dir, max, k.data());
      std::printf(" iframe %04X %u.%06u %d %d ->", mask, t, usec, dir, n);
      for (int j = 0; j < n; ++j)
        std::printf(" %u@%u.%06u:%llu", k[j].channel, k[j].sec, k[j].usec,
                    static_cast<unsigned long long>(dbkey_offset(k[j])));
      break;
    }
    case 1: {
      const int ch = static_cast<int>(rng() % 16);
      std::printf(" accu %d %u %d -> %d", ch, t, dir, db_get_accu_size(ch, "/mnt/hda", t, dir));
      break;
    }
    case 2: {
      int32_t sizes[16], times[16] = {};
      const int rc = db_get_accu_size_new(mask, "/mnt/hda", sizes, 16, t, times, dir);
      std::printf(" accu_new %04X %u %d -> %d", mask, t, dir, rc);
      for (int c = 0; c < 16; ++c)
        if (sizes[c] != -1) std::printf(" %d:%d@%d", c, sizes[c], times[c]);
      break;
    }
    default: {
      // A whole hour, or a stretch inside it.
      const uint32_t hour = H0 + 3600u * (rng() % kHours);
      uint32_t from = hour, to = hour + 3600;
      if (rng() % 2) {
        from = hour + 1 + rng() % 3000;
        to = from + 30 + rng() % 500;
      }
      int32_t secs[16] = {};
      const std::string path = "/mnt/hda1/" + std::to_string(hour) + "." + rec_index_ext();
      const int rc = db_get_ch_record_time(mask, path.c_str(), secs, from, to);
      std::printf(" rectime %04X %u %u -> %d", mask, from, to, rc);
      for (int c = 0; c < 16; ++c) std::printf(" %d", secs[c]);
      break;
    }
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::mt19937 rng(argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1u);
  test_sandbox sb;
  sb.fake_clock(H0 + 4 * 3600);
  std::printf("files %s\n", rec_index_ext());
  if (write_hours(rng) != 0) {
    std::fprintf(stderr, "cannot write the hours\n");
    return 1;
  }
  sim_storage_install_commands(sb.runner());
  storage_table_reset();
  hddman_reset();
  evelist_reset();
  check_mounted_hdds();
  hddman_install_hdd();
  build_evelist();
  for (int i = 0; i < kQueries; ++i) query(rng, i);
  evelist_reset();
  hddman_reset();
  storage_table_reset();
  return 0;
}
