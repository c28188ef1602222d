#include "sim_rtc_ds1307.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "plat_clock.h"
#include "plat_fs.h"

namespace {

// State file: "DS1307" magic (8 bytes with padding), the 256 NVRAM bytes,
// then the clock offset as a little-endian 64-bit signed value.
constexpr char kMagic[8] = {'D', 'S', '1', '3', '0', '7', 0, 1};
constexpr size_t kFileSize = 8 + sim_ds1307::kNvramSize + 8;

// NVRAM of a board as it leaves the factory: boot loader 1.05a, a locally
// administered MAC address, host name "02" (model 7382), video output 0 and
// the factory network addresses.
void factory_nvram(uint8_t* m) {
  std::memset(m, 0, sim_ds1307::kNvramSize);
  const uint8_t bios[3] = {1, 5, 'a'};
  std::memcpy(m + 9, bios, 3);
  const uint8_t server[4] = {192, 168, 1, 1};
  std::memcpy(m + 30, server, 4);
  m[34] = '0';
  m[35] = '2';
  const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x73, 0x80, 0x01};
  std::memcpy(m + 36, mac, 6);
  const uint8_t ip[4] = {192, 168, 1, 200};
  std::memcpy(m + 42, ip, 4);
  const uint8_t gw[4] = {192, 168, 1, 1};
  std::memcpy(m + 46, gw, 4);
  const uint8_t mask[4] = {255, 255, 255, 0};
  std::memcpy(m + 50, mask, 4);
  m[59] = 0;
}

// A new clock shows the local time of the moment, as a board set up in the
// factory does.
int64_t local_offset_now() {
  time_t now = plat_time();
  struct tm lt;
  if (!localtime_r(&now, &lt)) return 0;
  return lt.tm_gmtoff;
}

}  // namespace

sim_ds1307::sim_ds1307(std::string state_file) : file_(std::move(state_file)) {
  factory_nvram(nvram_);
  offset_ = local_offset_now();
  load();
}

void sim_ds1307::load() {
  plat_file f(std::fopen(file_.c_str(), "rbe"));
  if (!f) {
    // A new board: its chip holds the factory contents from the start.
    save_locked();
    return;
  }
  uint8_t buf[kFileSize];
  size_t n = std::fread(buf, 1, sizeof buf, f.get());
  f.reset();
  if (n != kFileSize || std::memcmp(buf, kMagic, sizeof kMagic) != 0) {
    std::fprintf(stderr, "simulated DS1307: %s is not a clock state file, factory contents used\n", file_.c_str());
    return;
  }
  std::memcpy(nvram_, buf + 8, kNvramSize);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | buf[8 + kNvramSize + i];
  offset_ = static_cast<int64_t>(v);
}

int sim_ds1307::save_locked() {
  uint8_t buf[kFileSize];
  std::memcpy(buf, kMagic, sizeof kMagic);
  std::memcpy(buf + 8, nvram_, kNvramSize);
  uint64_t v = static_cast<uint64_t>(offset_ + boot_shift_);
  for (int i = 0; i < 8; ++i) buf[8 + kNvramSize + i] = static_cast<uint8_t>(v >> (8 * i));
  // Written beside the state file and renamed over it: a killed program
  // never leaves half a chip behind.
  std::string tmp = file_ + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -EIO;
  plat_scope_exit remove_aside([&tmp] { ::unlink(tmp.c_str()); });
  bool ok = ::write(fd, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf);
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), file_.c_str()) != 0) return -EIO;
  remove_aside.dismiss();
  return 0;
}

int sim_ds1307::ioctl(plat_dev_file& f, unsigned long req, unsigned long arg) {
  (void)f;  // like the board's driver, requests do not depend on the open mode
  std::lock_guard<std::mutex> g(lock_);
  if (fail_err_) return -fail_err_;
  switch (req) {
    case kNvramRead:
    case kNvramWrite: {
      uint8_t* block = reinterpret_cast<uint8_t*>(arg);
      if (!block) return -EFAULT;
      size_t off = block[0], len = block[1];
      if (off + len > kNvramSize) return -EINVAL;
      if (req == kNvramRead) {
        std::memcpy(block + 2, nvram_ + off, len);
        return 0;
      }
      std::memcpy(nvram_ + off, block + 2, len);
      return save_locked();
    }
    case kRdTime: {
      sim_rtc_time* t = reinterpret_cast<sim_rtc_time*>(arg);
      if (!t) return -EFAULT;
      if (forced_) {
        *t = forced_time_;
        return 0;
      }
      time_t v = static_cast<time_t>(plat_time() + offset_);
      struct tm tm;
      if (!gmtime_r(&v, &tm)) return -EINVAL;
      *t = sim_rtc_time{tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year, tm.tm_wday, tm.tm_yday, 0};
      return 0;
    }
    case kSetTime: {
      const sim_rtc_time* t = reinterpret_cast<const sim_rtc_time*>(arg);
      if (!t) return -EFAULT;
      // The driver refuses a time that is not a calendar time (fields out of
      // range, a year before 1970 or past 2099).
      if (t->tm_sec < 0 || t->tm_sec > 59 || t->tm_min < 0 || t->tm_min > 59 || t->tm_hour < 0 || t->tm_hour > 23 ||
          t->tm_mday < 1 || t->tm_mday > 31 || t->tm_mon < 0 || t->tm_mon > 11 || t->tm_year < 70 || t->tm_year > 199)
        return -EINVAL;
      struct tm tm = {};
      tm.tm_sec = t->tm_sec;
      tm.tm_min = t->tm_min;
      tm.tm_hour = t->tm_hour;
      tm.tm_mday = t->tm_mday;
      tm.tm_mon = t->tm_mon;
      tm.tm_year = t->tm_year;
      offset_ = static_cast<int64_t>(timegm(&tm)) - static_cast<int64_t>(plat_time());
      forced_ = false;
      return save_locked();
    }
    default:
      return -ENOTTY;
  }
}

void sim_ds1307::nvram(uint8_t out[kNvramSize]) {
  std::lock_guard<std::mutex> g(lock_);
  std::memcpy(out, nvram_, kNvramSize);
}

void sim_ds1307::poke(size_t offset, const void* data, size_t n) {
  std::lock_guard<std::mutex> g(lock_);
  if (offset > kNvramSize || n > kNvramSize - offset) return;
  std::memcpy(nvram_ + offset, data, n);
  save_locked();
}

int64_t sim_ds1307::clock_offset() {
  std::lock_guard<std::mutex> g(lock_);
  return offset_;
}

int64_t sim_ds1307::take_boot_shift() {
  std::lock_guard<std::mutex> g(lock_);
  const int64_t shift = offset_ - local_offset_now();
  offset_ -= shift;
  boot_shift_ += shift;
  return shift;
}

void sim_ds1307::store_offset(int64_t offset) {
  std::lock_guard<std::mutex> g(lock_);
  offset_ = offset - boot_shift_;
  save_locked();
}

void sim_ds1307::force_time(const sim_rtc_time* t) {
  std::lock_guard<std::mutex> g(lock_);
  forced_ = t != nullptr;
  if (t) forced_time_ = *t;
}

void sim_ds1307::fail_requests(int err) {
  std::lock_guard<std::mutex> g(lock_);
  fail_err_ = err;
}

std::shared_ptr<sim_ds1307> sim_rtc_register(const std::string& root) {
  auto dev = std::make_shared<sim_ds1307>(root + "/sim/ds1307.dat");
  plat_dev_register(RTC_DEV_PATH, dev);
  return dev;
}

int sim_rtc_store_time(const std::string& root, time_t t) {
  const std::string file = root + "/sim/ds1307.dat";
  sim_ds1307 chip(file);
  struct tm lt;
  if (!localtime_r(&t, &lt)) return -1;
  chip.store_offset(static_cast<int64_t>(t) + lt.tm_gmtoff - static_cast<int64_t>(::time(nullptr)));
  return ::access(file.c_str(), R_OK) == 0 ? 0 : -1;
}
