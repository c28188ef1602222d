#include "mid_fman_hdd_defect.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "main_msg.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_defect_testing.h"
#include "mid_util_variant.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "plat_thread.h"
#include "plat_wait.h"

namespace {

int s_prev_a[HDD_DEFECT_SLOTS];
int s_prev_b[HDD_DEFECT_SLOTS];
bool s_pending[HDD_DEFECT_SLOTS];
uint32_t s_reported;

std::atomic<bool> s_stop{false};
std::atomic<bool> s_running{false};
std::atomic<int> s_polls{0};

// The earlier build's absolute limits: a count this high flags the disk; a
// rise above the low limit flags it when the poll before rose too.
constexpr int kAbsoluteLimit = 5;
constexpr int kRiseLimit = 2;
// The earlier build reads at most this many characters of the line.
constexpr int kEarlierLineChars = 7;

struct polled_disk {
  std::string name;
  int bit;           // the disk's letter
  int slot;          // where its counts are kept
  std::string line;  // the file's first line
  int a, b;
};

// The mounted IDE disks whose defect file exists, with their counts.  The
// mounted-disk list is rebuilt only by the start-up disk check, before the
// watch starts.
std::vector<polled_disk> read_disks() {
  std::vector<polled_disk> out;
  // dvrcore keeps a disk's counts by its letter, the earlier build by its
  // position in the mounted-disk list.
  const bool earlier = dvr_build_is_earlier();
  int position = -1;
  for (const mounted_disk* m = hddman_mounted_disks(); m; m = m->next) {
    ++position;
    if (std::strstr(m->name, "sd")) continue;
    const int bit = std::strlen(m->name) > 2 ? m->name[2] - 'a' : -1;
    if (bit < 0 || bit >= HDD_DEFECT_SLOTS) continue;
    const int slot = earlier ? position : bit;
    if (slot >= HDD_DEFECT_SLOTS) continue;
    plat_file f(plat_fopen(("/proc/ide/" + std::string(m->name) + "/defect").c_str(), "r"));
    if (!f) continue;
    char line[64] = {};
    if (!std::fgets(line, earlier ? kEarlierLineChars + 1 : static_cast<int>(sizeof line), f.get())) line[0] = 0;
    f.reset();
    polled_disk d{m->name, bit, slot, line, 0, 0};
    d.a = std::atoi(line);
    if (const char* slash = std::strchr(line, '/')) d.b = std::atoi(slash + 1);
    if (!d.line.empty() && d.line.back() == '\n') d.line.pop_back();
    out.push_back(d);
  }
  return out;
}

void watch_thread() {
  plat_set_thread_name("hdd_defect");
  plat_sleep(5);
  if (!s_stop.load()) hdd_defect_baseline();
  while (!s_stop.load()) {
    hdd_defect_poll();
    s_polls.fetch_add(1);
    plat_sleep(60);
  }
  s_running.store(false);
}

}  // namespace

void read_defect_counts(int* count_a, int* count_b) {
  for (const polled_disk& d : read_disks()) {
    count_a[d.slot] = d.a;
    count_b[d.slot] = d.b;
  }
}

void hdd_defect_baseline() {
  std::memset(s_prev_a, 0, sizeof s_prev_a);
  std::memset(s_prev_b, 0, sizeof s_prev_b);
  std::memset(s_pending, 0, sizeof s_pending);
  // The earlier build takes no baseline: it judges absolute counts.
  if (!dvr_build_is_earlier()) read_defect_counts(s_prev_a, s_prev_b);
  s_reported = 0;
}

namespace {
// The earlier build's judgement of one disk: absolute counts, and a rise
// above the low limit right after another rise.
bool judge_absolute(const polled_disk& d, uint32_t reported) {
  const int i = d.slot;
  const bool rose = d.a > s_prev_a[i] || d.b > s_prev_b[i];
  bool flag = false;
  if (d.a >= kAbsoluteLimit || d.b >= kAbsoluteLimit ||
      (rose && (d.a > kRiseLimit || d.b > kRiseLimit) && s_pending[i])) {
    std::fprintf(stderr, "/proc/ide/hdx/defect: %u in %s %s\n", reported, d.name.c_str(), d.line.c_str());
    flag = true;
  }
  s_pending[i] = rose;
  s_prev_a[i] = d.a;
  s_prev_b[i] = d.b;
  return flag;
}
}  // namespace

uint32_t hdd_defect_poll() {
  uint32_t flagged = 0;
  const bool earlier = dvr_build_is_earlier();
  for (const polled_disk& d : read_disks()) {
    const int i = d.slot;
    const uint32_t bit = 1u << d.bit;
    if (earlier) {
      if (judge_absolute(d, s_reported)) flagged |= bit;
      continue;
    }
    if (d.a - s_prev_a[i] >= 10 || d.b - s_prev_b[i] >= 10) {
      std::fprintf(stderr, "BIG INC -> /proc/ide/hdx/defect: %u in %s %s\n", s_reported, d.name.c_str(),
                   d.line.c_str());
      flagged |= bit;
    } else if (d.a > s_prev_a[i] || d.b > s_prev_b[i]) {
      if (s_pending[i]) {
        std::fprintf(stderr, "2nd INC -> /proc/ide/hdx/defect: %u in %s %s\n", s_reported, d.name.c_str(),
                     d.line.c_str());
        flagged |= bit;
        s_pending[i] = false;
      } else {
        std::fprintf(stderr, "1st INC -> /proc/ide/hdx/defect: %u in %s %s\n", s_reported, d.name.c_str(),
                     d.line.c_str());
        s_pending[i] = true;
      }
    } else {
      s_pending[i] = false;
    }
    s_prev_a[i] = d.a;
    s_prev_b[i] = d.b;
  }
  // The announced mask follows every poll, so that a disk that dropped out
  // is announced again when it is flagged later.
  const uint32_t fresh = flagged & ~s_reported;
  if (fresh) {
    send_message(msg_hdd_defect, fresh, 0, 0, 1);
    std::fprintf(stderr, "Found defect: defect_flag=%u, flag=%u, changed=%u\n", s_reported, flagged, fresh);
  }
  s_reported = flagged;
  return flagged;
}

int hdd_defect_polls() { return s_polls.load(); }

void start_hdd_defect_watch() {
  s_polls.store(0);
  s_stop.store(false);
  s_running.store(true);
  // Nothing waits for the watch: a thread that cannot start is only traced.
  if (const int rc = plat_start_detached(watch_thread); rc != 0) {
    s_running.store(false);
    std::fprintf(stderr, "the disk defect watch cannot start (%s)\n", std::strerror(rc));
  }
}

int hdd_defect_watch_stop(int ms) {
  s_stop.store(true);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (s_running.load()) {
    if (std::chrono::steady_clock::now() > limit) return -1;
    plat_pause_ms(1);
  }
  return 0;
}
