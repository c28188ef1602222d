// Hourly record index files of a disk, as a damaged disk or a backup medium
// may hold them: the I-frame searches across hour files, the searches inside
// one named file, the accumulated-size and recorded-time estimates of the
// backup, and trimming.
//
// Input: the number of hour files, each as an hour number (0-7 after a base
// hour) and its bytes (16-bit length first), then the search parameters.
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "mid_dbman_api.h"
#include "plat_fs.h"

namespace {

constexpr uint32_t kBase = 1700002800;  // an hour's start
constexpr int kMax = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_root();
  fuzz_input in(data, size);
  const int files = 1 + in.u8() % 4;
  std::string paths[4];
  for (int i = 0; i < files; ++i) {
    const uint32_t hour = kBase + 3600 * (in.u8() % 8);
    char path[64];
    std::snprintf(path, sizeof path, "/mnt/hda1/%u.db2", hour);
    paths[i] = path;
    fuzz_write_file(path, in.chunk(1 << 16));
  }
  const uint32_t mask = in.u32();
  const uint32_t sec = kBase - 600 + in.below(9 * 3600);
  const uint32_t usec = in.below(1000001);
  const int direction = in.u8() & 1 ? FORWARD_IFRAME : BACKWARD_IFRAME;
  const int max = 1 + in.below(kMax);
  const uint32_t from = kBase - 4000 + in.below(9 * 3600);
  const uint32_t to = from + in.below(4 * 3600);

  dbkey out[kMax + 1];
  out[max].channel = 0xEEEE;
  int n = db_get_Iframe(mask, "/mnt/hda", sec, usec, direction, max, out);
  fuzz_check(n >= 0 && n <= max && out[max].channel == 0xEEEE, "I-frame search stays within max");
  n = db_get_Iframe_file(mask, paths[0].c_str(), sec, usec, direction, max, out);
  fuzz_check(n >= 0 && n <= max && out[max].channel == 0xEEEE, "I-frame file search stays within max");

  db_get_accu_size(static_cast<int>(mask % 17), "/mnt/hda", sec, direction);
  int32_t sizes[16], times[16];
  db_get_accu_size_new(mask, "/mnt/hda", sizes, 16, sec, times, direction);

  // Recorded seconds feed the backup's size estimate: each channel gets
  // between 0 and the length of the range asked.
  for (int i = 0; i < files; ++i) {
    int32_t secs[16] = {};
    db_get_ch_record_time(mask, paths[i].c_str(), secs, from, to);
    for (int32_t s : secs) fuzz_check(s >= 0 && static_cast<uint32_t>(s) <= to - from, "recorded seconds in range");
  }

  const rec_index_key cut{sec, usec};
  (void)dvr_db_delete_db_record("/mnt/hda", &cut);  // any result: only the reading is fuzzed
  for (int i = 0; i < files; ++i) plat_unlink(paths[i].c_str());
  return 0;
}
