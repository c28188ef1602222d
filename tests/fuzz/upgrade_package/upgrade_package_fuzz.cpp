// Upgrade packages as the network or a USB stick hands them over: the walk
// over the gzip stream and tar members that runs before tar, the image
// trailer, and version texts read from package names.
//
// Input: a mode byte (0: bytes walked in memory with a free space of a
// 32-bit value read next; 1: a file in the upload folder, its trailer read
// and the bytes before it walked; 2: a key letter, then a version text).
#include <cstring>
#include <string>

#include "bkup_swupgrade.h"
#include "fuzz_support.h"
#include "plat_fs.h"

namespace {

const char* kPackage = "/mnt/hda1/upload/zrk-738x-pkg_V1.30_070502.tgz";

void walk_in_memory(fuzz_input& in) {
  const uint64_t room = in.u32();
  const std::string bytes = in.rest();
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const int rc = upgrade_package_check_bytes(p, bytes.size(), room);
  fuzz_check(rc == 0 || rc == -1, "the walk answers 0 or -1");
  if (rc == 0) fuzz_check(upgrade_package_check_bytes(p, bytes.size(), UINT64_MAX) == 0, "more room accepts too");
}

void trailer_of_file(fuzz_input& in) {
  const std::string bytes = in.rest();
  plat_mkdirs("/mnt/hda1/upload", 0755);
  fuzz_write_file(kPackage, bytes);
  upgrade_trailer t{};
  int cls;
  {
    plat_file fp(plat_fopen(kPackage, "rb"));
    fuzz_check(fp.ok(), "the package opens");
    cls = CheckUpgradeHeader(fp.get(), &t);
  }
  if (cls < 0) return;
  fuzz_check(bytes.size() >= UPGRADE_TRAILER_SIZE, "a trailer needs 60 bytes");
  uint8_t again[UPGRADE_TRAILER_SIZE];
  upgrade_trailer_encode(t, again);
  fuzz_check(std::memcmp(again, bytes.data() + bytes.size() - UPGRADE_TRAILER_SIZE, UPGRADE_TRAILER_SIZE) == 0,
             "the trailer taken is the file's last 60 bytes");
  fuzz_check(t.magic_first == UPGRADE_MAGIC_FIRST && t.magic_second == UPGRADE_MAGIC_SECOND &&
                 t.header_size == UPGRADE_TRAILER_SIZE && t.header_version <= UPGRADE_HEADER_VERSION_MAX,
             "only a well-formed trailer is taken");
  fuzz_check(cls == static_cast<int>(t.file_class), "the class is the trailer's");
  const int64_t body = static_cast<int64_t>(bytes.size()) - UPGRADE_TRAILER_SIZE;
  const int rc = upgrade_package_check(kPackage, body, UINT64_MAX);
  fuzz_check(rc == 0 || rc == -1, "the walk answers 0 or -1");
  if (rc == 0)
    fuzz_check(upgrade_package_check_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<size_t>(body),
                                           UINT64_MAX) == 0,
               "the file road and the memory road agree");
}

void version_text(fuzz_input& in) {
  const char key = static_cast<char>(in.u8());
  const std::string text = in.rest();
  int ma = -1, mi = -1, pa = -1;
  char le = 'Z';
  char su[UPGRADE_SUFFIX_MAX + 1];
  std::memset(su, 'Z', sizeof su);
  const int rc = parse_version(text.c_str(), key, &ma, &mi, &pa, &le, su);
  fuzz_check(rc == 0 || rc == 1, "0 or 1");
  fuzz_check(ma >= 0 && ma <= 9 && mi >= 0 && mi <= 9 && pa >= 0 && pa <= 9, "single digits");
  fuzz_check(std::memchr(su, 0, sizeof su) != nullptr, "the suffix ends within its room");
  for (const char* c = su; *c; ++c) fuzz_check(*c >= '0' && *c <= '9', "the suffix is digits");
  if (rc) fuzz_check(ma == 0 && mi == 0 && pa == 0 && le == 0 && su[0] == 0, "an unknown format reads as zeros");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_root();
  fuzz_input in(data, size);
  switch (in.u8() % 3) {
    case 0:
      walk_in_memory(in);
      break;
    case 1:
      trailer_of_file(in);
      break;
    default:
      version_text(in);
      break;
  }
  return 0;
}
