// What a disk, a USB stick or a disc drive hands the storage probes: the
// first sectors of a partition or a whole device (boot record and FAT, ext3
// and dovrin super blocks) and a drive's answers to the MMC packets.
//
// Input: a selector byte (0-5: FAT, ext3 or dovrin, on a partition or the
// whole device; 6-7: the MMC drive), then for a file system the device's
// bytes, for the drive a byte of open result and per packet an answer (a
// byte of result, then the answer's bytes, 16-bit length first).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devif_blk.h"
#include "fuzz_support.h"
#include "mid_storage_main.h"
#include "mid_storage_probe.h"
#include "plat_dev.h"

namespace {

const char* kDisk = "/dev/sdz";
const char* kPart = "/dev/sdz1";
const char* kDrive = "/dev/sr9";

// A block device over bytes in memory.
class image_device : public plat_device {
 public:
  explicit image_device(std::string bytes) : bytes_(std::move(bytes)) {}
  ssize_t read(plat_dev_file& f, void* buf, size_t n) override {
    if (f.pos < 0 || static_cast<size_t>(f.pos) >= bytes_.size()) return 0;
    const size_t k = std::min(n, bytes_.size() - static_cast<size_t>(f.pos));
    std::memcpy(buf, bytes_.data() + f.pos, k);
    f.pos += static_cast<off_t>(k);
    return static_cast<ssize_t>(k);
  }
  off_t size(plat_dev_file&) override { return static_cast<off_t>(bytes_.size()); }

 private:
  std::string bytes_;
};

// A drive that answers every packet with the next answer of its list.
class drive_device : public plat_device {
 public:
  struct answer {
    int error;  // 0, or the errno of a failed packet
    std::string bytes;
  };
  drive_device(int open_error, std::vector<answer> answers) : open_error_(open_error), answers_(std::move(answers)) {}
  int open(plat_dev_file&) override { return -open_error_; }
  int ioctl(plat_dev_file&, unsigned long req, unsigned long arg) override {
    if (req != CDROM_SEND_PACKET) return -ENOTTY;
    auto* cgc = reinterpret_cast<plat_cdrom_generic_command*>(arg);
    if (next_ >= answers_.size()) return -EIO;
    const answer& a = answers_[next_++];
    if (a.error) return -a.error;
    std::memcpy(cgc->buffer, a.bytes.data(), std::min<size_t>(cgc->buflen, a.bytes.size()));
    return 0;
  }

 private:
  int open_error_;
  std::vector<answer> answers_;
  size_t next_ = 0;
};

constexpr int kErrors[] = {0, 0, 0, EIO, ENOMEDIUM, EINVAL};

s_device_info record(const char* node) {
  s_device_info r;
  std::memset(&r, 0, sizeof r);
  std::snprintf(r.device_path, sizeof r.device_path, "%s", node);
  r.partition_count = 1;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);  // the probes print a lot
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in(data, size);
  const int which = in.u8() % 8;
  if (which < 6) {
    auto dev = std::make_shared<image_device>(in.rest());
    plat_dev_register(kDisk, dev);
    plat_dev_register(kPart, dev);
    s_device_info r = record(kDisk);
    const int whole = which & 1;
    int rc;
    switch (which / 2) {
      case 0:
        rc = is_fat32_file_system(&r, whole);
        break;
      case 1:
        rc = is_ext3_file_system(&r, whole);
        break;
      default:
        rc = is_dovrin_file_system(&r, whole);
        break;
    }
    fuzz_check(rc == 0 || r.file_system[0] == STORAGE_FS_NONE, "a failed probe leaves no file system");
    fuzz_check(r.partition_count == 1, "one slot probed");
    fuzz_check(r.label_name[0][STORAGE_TEXT - 1] == 0, "label ends inside its field");
    plat_dev_unregister(kDisk);
    plat_dev_unregister(kPart);
  } else {
    const int open_error = kErrors[in.u8() % 6];
    std::vector<drive_device::answer> answers;
    for (int i = 0; i < 5; ++i) {
      const int error = kErrors[in.u8() % 6];
      answers.push_back({error, in.chunk(1024)});
    }
    plat_dev_register(kDrive, std::make_shared<drive_device>(open_error, answers));
    s_device_info r = record(kDrive);
    get_media_info(&r);
    fuzz_check(r.partition_count == 0 || r.partition_count == 1, "a disc has at most one partition");
    fuzz_check(r.model[STORAGE_TEXT - 1] == 0, "model ends inside its field");
    plat_dev_unregister(kDrive);
  }
  return 0;
}
