#include "hal_event_inputs.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "devif_micom.h"
#include "hal_event_inputs_testing.h"
#include "mid_util_trace.h"
#include "mid_util_variant.h"
#include "plat_fs.h"

namespace {

const char kMicomDev[] = "/dev/micom";
const char kPartitions[] = "/proc/partitions";

// A reader's handle and whether its failure has been reported already.
struct reader {
  const char* name;
  int fd;
  bool failing;
};
reader s_alarm = {"alarm", -1, false};
reader s_motion = {"motion", -1, false};
reader s_vloss = {"video loss", -1, false};
reader s_fan = {"fan", -1, false};

// Fan filter (fan thread only, but the ready flag).
constexpr int kFanBits = 3;
constexpr int kFanFailReadings = 3;  // a bit set in this many readings is a failure
constexpr int kFanAlwaysChecked = 4;
int s_fan_mask = kFanAlwaysChecked;
int s_fan_count[kFanBits] = {0, 0, 0};
int s_fan_good = 1;  // 1 fans good, 0 failure reported
std::atomic<int> s_fan_ready{0};

void report_failure(reader& r, const char* what, int err) {
  if (r.failing) return;
  r.failing = true;
  TRACE_ERR("%s: %s %s: %s\n", r.name, what, kMicomDev, std::strerror(err));
}

int reader_open(reader& r) {
  if (r.fd >= 0) return r.fd;
  r.fd = plat_open(kMicomDev, O_RDWR | O_CLOEXEC);
  if (r.fd < 0) report_failure(r, "cannot open", errno);
  return r.fd;
}

int reader_close(reader& r) {
  r.failing = false;
  if (r.fd < 0) return -1;
  const int rc = plat_close(r.fd);
  r.fd = -1;
  return rc;
}

// One report request; the 4-byte record in `rec`.  0, or -1.
int reader_request(reader& r, unsigned long req, uint8_t* rec) {
  std::memset(rec, 0, MICOM_REPORT_LEN);
  // A handle that could not be opened is tried again at each request.
  if (r.fd < 0 && reader_open(r) < 0) return -1;
  if (plat_ioctl(r.fd, req, rec) != 0) {
    report_failure(r, "report request failed on", errno);
    return -1;
  }
  r.failing = false;
  return 0;
}

// The 16-bit mask of a report; -1 on failure.
int reader_mask(reader& r, unsigned long req) {
  uint8_t rec[MICOM_REPORT_LEN];
  if (reader_request(r, req, rec) != 0) return -1;
  return rec[MICOM_REPORT_MASK_AT] | rec[MICOM_REPORT_MASK_AT + 1] << 8;
}

// Waits for a non-zero mask; -1 on failure.
int wait_nonzero(reader& r, unsigned long req) {
  for (;;) {
    const int m = reader_mask(r, req);
    if (m != 0) return m;
  }
}

// Bit of the fan check mask a /proc/partitions line names: the earliest of
// "hda", "hdb" (bit 0), "hdc", "hdd" (bit 1); 0 for none.
int ide_channel_bit(const char* line) {
  static const char* const kNames[] = {"hda", "hdb", "hdc", "hdd"};
  const char* first = nullptr;
  int bit = 0;
  for (int i = 0; i < 4; ++i) {
    const char* at = std::strstr(line, kNames[i]);
    if (at && (!first || at < first)) {
      first = at;
      bit = i < 2 ? 1 : 2;
    }
  }
  return bit;
}

}  // namespace

int alarm_dev_open() { return reader_open(s_alarm); }
int alarm_dev_close() { return reader_close(s_alarm); }
int alarm_wait_event() { return wait_nonzero(s_alarm, MICOM_IOC_ALARM); }

int md_dev_open() { return reader_open(s_motion); }
int md_dev_close() { return reader_close(s_motion); }
int md_wait_event() { return wait_nonzero(s_motion, MICOM_IOC_MOTION); }

int vloss_dev_open() { return reader_open(s_vloss); }
int vloss_dev_close() { return reader_close(s_vloss); }
int vloss_get_state() { return reader_mask(s_vloss, MICOM_IOC_VLOSS); }

int fan_check_mask(int flag) {
  s_fan_mask = kFanAlwaysChecked;
  plat_file f(plat_fopen(kPartitions, "re"));
  if (!f.ok()) return s_fan_mask;
  char line[100];
  int mask = kFanAlwaysChecked;
  while (std::fgets(line, sizeof line, f.get())) mask |= ide_channel_bit(line);
  f.reset();
  if (flag) mask &= ~2;
  std::printf("FAN CHECK mask = 0x%x\n", mask);
  s_fan_mask = mask;
  return mask;
}

int fan_dev_open(int flag) {
  const int fd = reader_open(s_fan);
  fan_check_mask(flag);
  return fd;
}

int fan_dev_close() { return reader_close(s_fan); }

int fan_wait_failure() {
  std::memset(s_fan_count, 0, sizeof s_fan_count);
  for (;;) {
    uint8_t rec[MICOM_REPORT_LEN];
    if (reader_request(s_fan, MICOM_IOC_FAN, rec) != 0) return -1;
    // The earlier build keeps no ready flag (it checks the microcontroller
    // through the video-loss reader at start-up).
    if (!dvr_build_is_earlier()) s_fan_ready = 1;
    const int m = rec[MICOM_REPORT_FAN_AT] & s_fan_mask;
    if (m == 0) {
      if (s_fan_good == 0) {
        s_fan_good = 1;
        return 1;
      }
      std::memset(s_fan_count, 0, sizeof s_fan_count);
      continue;
    }
    for (int bit = 0; bit < kFanBits; ++bit) {
      if (!(m & (1 << bit))) continue;
      // Counted up to the failure and no further while it is reported.
      if (s_fan_count[bit] < kFanFailReadings) ++s_fan_count[bit];
      if (s_fan_count[bit] >= kFanFailReadings && s_fan_good == 1) {
        s_fan_good = 0;
        return 0;
      }
    }
  }
}

int fan_status_ready() { return s_fan_ready; }

void fan_filter_reset() {
  s_fan_mask = kFanAlwaysChecked;
  std::memset(s_fan_count, 0, sizeof s_fan_count);
  s_fan_good = 1;
  s_fan_ready = 0;
}
