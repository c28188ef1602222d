/*
 * Holds the small shared helpers. Requests go to the clock chip through its device. A millisecond
 * interval clock takes its reference time on the first call, under a mutex. Calendar arithmetic
 * works on local time through mktime. Fixed-width texts are built with snprintf, then cut to the
 * caller's buffer with copy_bounded.
 */
#include "mid_util_string.h"
#include "mid_util_string_testing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_fs.h"

namespace {
std::mutex s_mclock_lock;
bool s_mclock_started = false;
uint64_t s_mclock_ref_us = 0;

// Copies at most size - 1 characters and the end mark.
void copy_bounded(char* out, const char* text, size_t size) {
  // strnlen stops at size - 1, so a longer text is cut and out still gets its end mark; size must
  // be at least 1.
  const size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}
}  // namespace

int rtc_set_time(time_t t) {
  plat_fd g(plat_open(RTC_DEV_PATH, O_RDONLY | O_CLOEXEC));
  if (g.get() < 0) return 0;
  struct tm tm;
  localtime_r(&t, &tm);
  rtc_clock_time rt = {tm.tm_sec,  tm.tm_min,  tm.tm_hour, tm.tm_mday, tm.tm_mon,
                       tm.tm_year, tm.tm_wday, tm.tm_yday, tm.tm_isdst};
  return plat_ioctl(g.get(), RTC_WRITE_TIME, &rt) == 0 ? 1 : 0;
}

int rtc_access_regs(int write, int first, int count, uint8_t* buf) {
  // The count is checked before any copy, since block.data holds only 98 bytes.
  if (count < 0 || count > RTC_REGS_MAX) return -1;
  plat_fd g(plat_open(RTC_DEV_PATH, O_RDONLY | O_CLOEXEC));
  if (g.get() < 0) {
    std::perror("open /dev/rtc");
    return -1;
  }
  rtc_regs_block block = {};
  block.reg = static_cast<uint8_t>(first);
  block.count = static_cast<uint8_t>(count);
  if (write) {
    std::memcpy(block.data, buf, static_cast<size_t>(count));
    return plat_ioctl(g.get(), RTC_NVRAM_WRITE, &block) == 0 ? 0 : -1;
  }
  // A failed read leaves the caller's buffer as it was.
  if (plat_ioctl(g.get(), RTC_NVRAM_READ, &block) != 0) return -1;
  std::memcpy(buf, block.data, static_cast<size_t>(count));
  return 0;
}

uint32_t mclock() {
  const uint64_t now = plat_mono_us();
  std::lock_guard<std::mutex> g(s_mclock_lock);
  if (!s_mclock_started) {
    s_mclock_started = true;
    s_mclock_ref_us = now;
    TRACE("mclock reference taken\n");
    return 0;
  }
  // Whole milliseconds since the reference, cut to 32 bits: 4,294,967,296 ms (about 49.7 days)
  // wraps to 0.
  return static_cast<uint32_t>((now - s_mclock_ref_us) / 1000);
}

void mclock_reset() {
  std::lock_guard<std::mutex> g(s_mclock_lock);
  s_mclock_started = false;
}

bool is_leap_year(int year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

int days_in_month(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2) return is_leap_year(year) ? 29 : 28;
  return kDays[month - 1];
}

int month_first_weekday(int year, int month) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = 1;
  // tm_isdst -1 lets mktime decide summer time itself; mktime then fills in tm_wday.
  tm.tm_isdst = -1;
  mktime(&tm);
  return tm.tm_wday;
}

int get_week_of_month(int year, int month, int day, int* week, int* wday, int* last) {
  constexpr int kLastWeek = 4;
  constexpr int kWeekDays = 7;
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  mktime(&tm);  // normalises the date; tm now holds it
  if (week) {
    // Integer division on the day as given: day 29 gives 4, day 36 gives 5 and is held to 4, and
    // day 0 gives 0.
    const int w = (day - 1) / kWeekDays;
    *week = w < 0 ? 0 : w > kLastWeek ? kLastWeek : w;
  }
  if (wday) *wday = tm.tm_wday;
  // Seven calendar days on, not 604800 seconds: across the end of summer
  // time a week of seconds falls an hour short and would stay in the month.
  if (last) *last = tm.tm_mday + kWeekDays > days_in_month(tm.tm_year + 1900, tm.tm_mon + 1) ? 1 : 0;
  return 1;
}

void mac_to_text(const uint8_t mac[6], char* out) {
  // 17 characters plus the end mark fill the 18 bytes.
  std::snprintf(out, 18, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

void ip_to_text(uint32_t a, uint32_t b, uint32_t c, uint32_t d, char* out) {
  char text[64];
  std::snprintf(text, sizeof text, "%03u.%03u.%03u.%03u ", a, b, c, d);
  copy_bounded(out, text, 17);
}

void midstr_normalized_size(int64_t used, int64_t total, char* str_buf) {
  DVR_ASSERT(str_buf);
  if (used < 0 || total < 0) {
    copy_bounded(str_buf, "-- / --", 32);
    return;
  }
  // Hundredths of a decimal unit (1 K = 1,000 bytes).
  auto scale = [](int64_t v, char* unit) -> int64_t {
    // Each unit is taken only above 900 of the one below: 1,500,000 bytes gives M with 150
    // hundredths, while 900 bytes stays unscaled as 90,000 hundredths.
    if (v > 900000000000LL) {
      *unit = 'T';
      return v / 10000000000LL;
    }
    if (v > 900000000LL) {
      *unit = 'G';
      return v / 10000000LL;
    }
    if (v > 900000LL) {
      *unit = 'M';
      return v / 10000LL;
    }
    if (v > 900LL) {
      *unit = 'K';
      return v / 10LL;
    }
    *unit = ' ';
    return v * 100;
  };
  char uu, tu;
  const int64_t u = scale(used, &uu);
  const int64_t t = scale(total, &tu);
  const long long uw = u / 100, uh = u % 100, tw = t / 100, th = t % 100;
  char text[96];
  // When both parts are whole, 0 and 900 print "0  / 900 "; otherwise both get two decimals, so
  // 1,500,000 and 80,000,000,000 print "1.50M/80.00G".
  if (uh == 0 && th == 0)
    std::snprintf(text, sizeof text, "%lld%c / %lld%c", uw, uu, tw, tu);
  else
    std::snprintf(text, sizeof text, "%lld.%02lld%c/%lld.%02lld%c", uw, uh, uu, tw, th, tu);
  copy_bounded(str_buf, text, 32);
}
