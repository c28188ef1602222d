/*
 * Turns each video packet's header into a base time, its wall-clock second minus the stamp's
 * duration, and keeps a ring of bases with the stamp range seen under each. add_vft extends the
 * current entry or advances the ring, and get_vftime adds the decoder's current stamp to the
 * newest entry whose range holds it. vft_snapshot copies the ring and the index for tests.
 */
#include "hal_codec_at2041_vft.h"
#include "hal_codec_at2041_vft_testing.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "hal_codec_at2041_api.h"
#include "mid_util_avpacket.h"
#include "mid_util_trace.h"

namespace {

constexpr int64_t kTicks = 90000;         // 90 kHz stamp ticks per second
constexpr int64_t kSameBaseUs = 2000000;  // bases this close are one recording run
constexpr int64_t kFarUs = 0x7FFFFFFF;
constexpr int64_t kFarSec = 2147;

std::mutex s_lock;
vft_entry s_table[VFT_ENTRIES];
int s_cur = 0;
std::atomic<bool> s_inited{false};

void clear_locked() {
  std::memset(s_table, 0, sizeof s_table);
  s_cur = 0;
}

int64_t distance_us(const vft_entry& a, int64_t sec, int64_t usec) {
  const int64_t ds = int64_t(a.base_sec) - sec;
  if (ds > kFarSec || ds < -kFarSec) return kFarUs;
  const int64_t d = ds * 1000000 + (int64_t(a.base_usec) - usec);
  return d < 0 ? -d : d;
}

}  // namespace

int vft_init() {
  std::lock_guard<std::mutex> g(s_lock);
  if (s_inited.load()) return 0;
  clear_locked();
  s_inited.store(true);
  return 0;
}

int vft_reset() {
  std::lock_guard<std::mutex> g(s_lock);
  clear_locked();
  return 0;
}

int add_vft(const uint8_t* packet) {
  const int64_t stamp = static_cast<int64_t>(pkt_pts(packet)) & ~int64_t(0xF);
  const uint32_t s = pkt_time_sec(packet);
  // Example: second 1000 with stamp 45000 (0.5 s) gives base 999 s and 500000 us; stamp 180000
  // gives 997 s and 1000000 us, which is carried below to 998 s and 0.
  int64_t sec = int64_t(s) - 1 - stamp / kTicks;
  int64_t usec = ((kTicks - stamp % kTicks) * 100) / 9;
  if (usec > 999999) {
    ++sec;
    usec = 0;
  }
  std::lock_guard<std::mutex> g(s_lock);
  vft_entry& cur = s_table[s_cur];
  // A zeroed entry is far from any real base, so the first packet after a clear opens index 1, not
  // 0.
  if (distance_us(cur, sec, usec) <= kSameBaseUs) {
    if (stamp < cur.low) cur.low = stamp;
    if (stamp > cur.high) cur.high = stamp;
    return 0;
  }
  const vft_entry old = cur;
  s_cur = (s_cur + 1) % VFT_ENTRIES;
  TRACE("  %d:(%d:%d,%d:%d),pts=%lld,sec=%d\n", s_cur, old.base_sec, old.base_usec, static_cast<int>(sec),
        static_cast<int>(usec), static_cast<long long>(stamp), static_cast<int>(s));
  vft_entry& e = s_table[s_cur];
  e.base_sec = static_cast<int32_t>(sec);
  e.base_usec = static_cast<int32_t>(usec);
  e.low = stamp;
  e.high = stamp;
  return 0;
}

uint32_t get_vftime() {
  const int64_t stamp = read_time_stamp(0, 1);
  if (stamp < 0) return 0;
  std::lock_guard<std::mutex> g(s_lock);
  for (int j = 0; j < VFT_ENTRIES; ++j) {
    // Newest entry first: s_cur, then backwards around the ring.
    const vft_entry& e = s_table[(s_cur - j + VFT_ENTRIES) % VFT_ENTRIES];
    if (e.low <= stamp && stamp <= e.high) {
      // Base 999 s 500000 us with stamp 45000 gives 999 s and 1000000 us, which is carried to
      // 1000.
      int64_t sec = e.base_sec + stamp / kTicks;
      const int64_t usec = e.base_usec + ((stamp % kTicks) * 100) / 9;
      if (usec > 999999) ++sec;
      return static_cast<uint32_t>(sec);
    }
  }
  TRACE("pts=%lld\n", static_cast<long long>(stamp));
  for (int i = 0; i < VFT_ENTRIES; ++i)
    TRACE("[%d]:%lld-%lld\n", i, static_cast<long long>(s_table[i].low), static_cast<long long>(s_table[i].high));
  return 0;
}

int vft_snapshot(vft_entry out[VFT_ENTRIES]) {
  std::lock_guard<std::mutex> g(s_lock);
  std::memcpy(out, s_table, sizeof s_table);
  return s_cur;
}
