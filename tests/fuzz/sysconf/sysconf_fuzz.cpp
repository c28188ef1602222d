// The configuration record and its text form as a disk, the flash or an
// imported file may hold them: the binary copy read, decoded and checked
// (repeated loads settle), the text form written
// from it and read back, and a text form read on its own.
//
// Input: a mode byte (bit 0: the rest is a text form, else a binary record;
// bit 1: the text form leaves the network settings alone; bit 2: a binary
// record also goes through its text form, which is slow), then the bytes.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysconf_range.h"
#include "main_sysconf_text.h"
#include "plat_fs.h"

namespace {

const char* kText = "/mnt/hda1/etc/dvr_conf.txt";
const char* kCopy = "/mnt/hda1/etc/sysconf.dat";

std::vector<uint8_t> encoded(const sysconf_record& rec) {
  std::vector<uint8_t> b(SYSCONF_SIZE);
  sysconf_encode(rec, b.data());
  return b;
}

// Repeated loads of a record settle: the range check brings it into range,
// and a second check changes nothing more than the ADSL bandwidth rule does
// (a bandwidth out of range is reset to 1, which that rule then reads as 8).
void check_settles(sysconf_record* rec) {
  check_sysconf_range(rec);
  check_sysconf_range(rec);
  const std::vector<uint8_t> settled = encoded(*rec);
  check_sysconf_range(rec);
  fuzz_check(encoded(*rec) == settled, "a record settles after two range checks");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_root();
  fuzz_input in(data, size);
  const uint8_t mode = in.u8();
  const int skip_network = mode >> 1 & 1;
  const std::string bytes = in.rest();
  sysconf_record* live = getconf_ptr();

  if (mode & 1) {
    fuzz_write_file(kText, bytes);
    std::memset(static_cast<void*>(live), 0, sizeof *live);
    load_text_config(skip_network);
    check_settles(live);
  } else {
    // As the loader reads a copy: only a whole record is taken.
    fuzz_write_file(kCopy, bytes);
    if (load_sysconf_from_file(1) == 1) check_settles(live);
    std::vector<uint8_t> raw(SYSCONF_SIZE, 0);
    std::memcpy(raw.data(), bytes.data(), bytes.size() < raw.size() ? bytes.size() : raw.size());
    sysconf_record rec;
    sysconf_decode(raw.data(), &rec);
    check_settles(&rec);
    if (mode & 4) {
      // Its text form reads back into a record that settles too.
      fuzz_check(save_text_config_of(rec, kText, nullptr, skip_network) == 0, "text form written");
      std::memset(static_cast<void*>(live), 0, sizeof *live);
      load_text_config(skip_network);
      check_settles(live);
    }
  }
  plat_unlink(kText);
  plat_unlink(kCopy);
  return 0;
}
