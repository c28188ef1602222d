// A backup medium's index as dvrcore_bdb reads it: any bytes as the
// Berkeley DB file "0001.db" beside a stream file "0001.bu", through the
// library's check, the backup file list and the I-frame search inside the
// file.  Linked with the program's Berkeley DB units (dvrcore/bdb).
//
// Input: the channel mask (32 bits), the search time after a base hour (32
// bits), its microseconds (32 bits), the direction and the wanted count (8
// bits each), then the file's bytes.
#include <string>

#include "fuzz_support.h"
#include "mid_dbman_api.h"
#include "mid_fman_backup_api.h"
#include "plat_fs.h"

namespace {

constexpr uint32_t kBase = 1700002800;  // an hour's start
constexpr int kMax = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_root();
  fuzz_input in(data, size);
  const uint32_t mask = in.u32();
  const uint32_t sec = kBase - 600 + in.below(2 * 3600);
  const uint32_t usec = in.below(1000001);
  const int direction = in.u8() & 1 ? FORWARD_IFRAME : BACKWARD_IFRAME;
  const int max = 1 + static_cast<int>(in.u8() % kMax);
  plat_mkdir("/mnt/hda1/bk", 0755);
  const std::string bytes = in.rest();
  fuzz_write_file("/mnt/hda1/bk/0001.db", bytes);
  fuzz_write_file("/mnt/hda1/bk/0001.bu", "x");

  bk_file_entry* list = nullptr;
  const int n = parse_backup_dir("/mnt/hda1/bk", &list);
  fuzz_check(n == 0 || n == 1, "one file listed at most");
  fuzz_check((n == 1) == (list != nullptr), "the count is the list's");
  free_backup_file_list(list);

  dbkey out[kMax + 1];
  out[max].channel = 0xEEEE;
  const int found = db_get_Iframe_file(mask, "/mnt/hda1/bk/0001.bu", sec, usec, direction, max, out);
  fuzz_check(found >= 0 && found <= max && out[max].channel == 0xEEEE, "I-frame file search stays within max");
  for (int i = 0; i < found; ++i) fuzz_check(rec_index_match(mask, out[i].channel), "only the mask's channels");

  fuzz_check(plat_exists("/mnt/hda1/bk/0001.db"), "the reading left the file");
  plat_unlink("/mnt/hda1/bk/0001.db");
  plat_unlink("/mnt/hda1/bk/0001.bu");
  return 0;
}
