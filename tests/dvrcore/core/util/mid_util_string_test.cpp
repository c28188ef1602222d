#include "mid_util_string.h"
#include "mid_util_string_testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plat_dev.h"
#include "test_sandbox.h"
#include "test_tools.h"

namespace {
TEST(Calendar, LeapYearsAndMonthLengths) {
  EXPECT_EQ(days_in_month(2000, 2), 29);
  EXPECT_EQ(days_in_month(1900, 2), 28);
  EXPECT_EQ(days_in_month(2004, 2), 29);
  EXPECT_EQ(days_in_month(2023, 2), 28);
  EXPECT_EQ(days_in_month(2100, 2), 28);
  EXPECT_EQ(days_in_month(2023, 4), 30);
  EXPECT_EQ(days_in_month(2023, 12), 31);
  // A month outside 1 to 12 has no days (and reads nothing outside the table).
  EXPECT_EQ(days_in_month(2023, 0), 0);
  EXPECT_EQ(days_in_month(2023, 13), 0);
  EXPECT_EQ(days_in_month(2023, -5), 0);
  EXPECT_EQ(is_leap_year(2400), 1);
  EXPECT_EQ(is_leap_year(2200), 0);
}

// Every month of 1970 to 2037 against python's calendar module.
TEST(Calendar, AgreesWithPythonCalendar) {
  test_local_zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const char* script =
      "python3 -c 'import calendar\n"
      "for y in range(1970, 2038):\n"
      "  for m in range(1, 13):\n"
      "    wd, n = calendar.monthrange(y, m)\n"
      "    print(y, m, n, (wd + 1) % 7, int(calendar.isleap(y)))'";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(script, "r"), pclose);
  ASSERT_TRUE(p);
  int y, m, n, wd, leap, rows = 0;
  while (std::fscanf(p.get(), "%d %d %d %d %d", &y, &m, &n, &wd, &leap) == 5) {
    ++rows;
    ASSERT_EQ(days_in_month(y, m), n) << y << "-" << m;
    ASSERT_EQ(month_first_weekday(y, m), wd) << y << "-" << m;
    ASSERT_EQ(is_leap_year(y), leap) << y;
  }
  EXPECT_EQ(rows, 68 * 12);
}

// The week of the month the holiday and summer-time rules use: the week by
// the day number passed in (week 4 is days 29 to 31), the weekday of the
// date, and "last" for the last seven days of the month, in months of 28,
// 29, 30 and 31 days; an out-of-range day is carried into the next month
// for the weekday and "last" but keeps its week by number.
TEST(Calendar, WeekOfMonth) {
  test_local_zone zone("CET-1");
  struct row {
    int y, m, d;
    int week, wday, last;
  };
  const row rows[] = {
      {2024, 3, 31, 4, 0, 1},
      {2024, 3, 24, 3, 0, 0},
      {2029, 3, 25, 3, 0, 1},
      {2024, 2, 29, 4, 4, 1},
      {2023, 2, 22, 3, 3, 1},
      {2023, 2, 21, 2, 2, 0},
      {2024, 11, 1, 0, 5, 0},
      {2024, 12, 31, 4, 2, 1},
      {2024, 3, 10, 1, 0, 0},
      // days 1, 7, 8, 28, 29, 31 of a 31-day month (January 2025 starts on a Wednesday)
      {2025, 1, 1, 0, 3, 0},
      {2025, 1, 7, 0, 2, 0},
      {2025, 1, 8, 1, 3, 0},
      {2025, 1, 24, 3, 5, 0},
      {2025, 1, 25, 3, 6, 1},
      {2025, 1, 28, 3, 2, 1},
      {2025, 1, 29, 4, 3, 1},
      {2025, 1, 31, 4, 5, 1},
      // 28 days: February 2025 (1st a Saturday): days 21 and 22 either side of the last week
      {2025, 2, 21, 2, 5, 0},
      {2025, 2, 22, 3, 6, 1},
      {2025, 2, 28, 3, 5, 1},
      // 29 days: February 2024 (1st a Thursday)
      {2024, 2, 22, 3, 4, 0},
      {2024, 2, 23, 3, 5, 1},
      // 30 days: April 2025 (1st a Tuesday)
      {2025, 4, 23, 3, 3, 0},
      {2025, 4, 24, 3, 4, 1},
      {2025, 4, 30, 4, 3, 1},
      // out of range: 31 February 2025 is 3 March (a Monday), 30 February 2024 is 1 March (a Friday)
      {2025, 2, 31, 4, 1, 0},
      {2024, 2, 30, 4, 5, 0},
      // summer time ends on 25 October 2026, the month's last Sunday: a
      // week of seconds from its midnight is still 31 October
      {2026, 10, 25, 3, 0, 1},
  };
  for (const row& r : rows) {
    int week = -1, wday = -1, last = -1;
    EXPECT_EQ(get_week_of_month(r.y, r.m, r.d, &week, &wday, &last), 1);
    EXPECT_EQ(week, r.week) << r.y << "-" << r.m << "-" << r.d;
    EXPECT_EQ(wday, r.wday) << r.y << "-" << r.m << "-" << r.d;
    EXPECT_EQ(last, r.last) << r.y << "-" << r.m << "-" << r.d;
    week = -1;
    EXPECT_EQ(get_week_of_month(r.y, r.m, r.d, &week, nullptr, nullptr), 1);
    EXPECT_EQ(week, r.week);
  }
}

TEST(Texts, SizesWithUnits) {
  struct row {
    int64_t used, total;
    const char* text;
  };
  const row rows[] = {
      {1500000, 80000000000LL, "1.50M/80.00G"},
      {0, 900, "0  / 900 "},
      {901, 2000, "0.90K/2.00K"},
      {2000, 3000, "2K / 3K"},
      {900000, 900001, "900.00K/0.90M"},
      {900000000, 900000001, "900.00M/0.90G"},
      {1000000000000LL, 5000000000000LL, "1T / 5T"},
      {INT64_MAX, INT64_MAX, "9223372.03T/9223372.03T"},
      {-1, 5, "-- / --"},
      {5, -1, "-- / --"},
  };
  for (const row& r : rows) {
    char out[32];
    std::memset(out, 'z', sizeof out);
    midstr_normalized_size(r.used, r.total, out);
    EXPECT_STREQ(out, r.text) << r.used << " " << r.total;
  }
}

TEST(TextsDeathTest, SizeNeedsAnOutput) { EXPECT_DEATH(midstr_normalized_size(1, 2, nullptr), "str_buf"); }

TEST(Texts, AddressesAreBounded) {
  char ip[17];
  ip_to_text(192, 168, 0, 5, ip);
  EXPECT_STREQ(ip, "192.168.000.005 ");
  char wide[32];
  std::memset(wide, 'z', sizeof wide);
  ip_to_text(4000000000u, 2, 3, 4, wide);
  EXPECT_EQ(std::strlen(wide), 16u);  // never more than the 16 characters of the form
  EXPECT_EQ(wide[17], 'z');
  const uint8_t mac[6] = {0x00, 0x1a, 0xff, 0x09, 0xab, 0xc0};
  char text[18];
  mac_to_text(mac, text);
  EXPECT_STREQ(text, "00:1A:FF:09:AB:C0");
}

TEST(Mclock, MillisecondsOnTheSteadyClock) {
  test_sandbox sb;
  plat_fake_clock& clock = sb.fake_clock();
  mclock_reset();
  EXPECT_EQ(mclock(), 0u);
  clock.advance_ms(1000);
  EXPECT_EQ(mclock(), 1000u);
  clock.advance_us(999);
  EXPECT_EQ(mclock(), 1000u);
  clock.advance_us(1);
  EXPECT_EQ(mclock(), 1001u);
  // Setting the time of day does not move it.
  struct timeval tv = {1000, 0};
  plat_settimeofday(&tv);
  EXPECT_EQ(mclock(), 1001u);
  // It wraps after 2^32 ms.
  clock.advance_ms(4294967296ULL + 5);
  EXPECT_EQ(mclock(), 1006u);
}

// A clock device that keeps what it is told.
class fake_rtc : public plat_device {
 public:
  std::vector<unsigned long> requests;
  rtc_clock_time set = {};
  uint8_t regs[256] = {};
  int fail = 0;  // a negative errno every request fails with
  int ioctl(plat_dev_file&, unsigned long req, unsigned long arg) override {
    requests.push_back(req);
    if (fail) return fail;
    if (req == RTC_WRITE_TIME) std::memcpy(&set, reinterpret_cast<void*>(arg), sizeof set);
    auto* b = reinterpret_cast<rtc_regs_block*>(arg);
    if (req == RTC_NVRAM_WRITE) std::memcpy(regs + b->reg, b->data, b->count);
    if (req == RTC_NVRAM_READ) std::memcpy(b->data, regs + b->reg, b->count);
    return 0;
  }
};

TEST(Rtc, SetTimeWritesLocalCalendarTime) {
  test_local_zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  test_sandbox sb;
  EXPECT_EQ(rtc_set_time(1700000000), 0);  // no device
  auto rtc = std::make_shared<fake_rtc>();
  plat_dev_register("/dev/rtc", rtc);
  EXPECT_EQ(rtc_set_time(1700000000), 1);  // 2023-11-14 23:13:20 CET
  ASSERT_EQ(rtc->requests, std::vector<unsigned long>{RTC_WRITE_TIME});
  EXPECT_EQ(rtc->set.tm_sec, 20);
  EXPECT_EQ(rtc->set.tm_min, 13);
  EXPECT_EQ(rtc->set.tm_hour, 23);
  EXPECT_EQ(rtc->set.tm_mday, 14);
  EXPECT_EQ(rtc->set.tm_mon, 10);
  EXPECT_EQ(rtc->set.tm_year, 123);
  EXPECT_EQ(rtc->set.tm_wday, 2);
}

TEST(Rtc, RegisterBlocksAreBounded) {
  test_sandbox sb;
  uint8_t buf[120];
  EXPECT_EQ(rtc_access_regs(0, 8, 4, buf), -1);  // no device
  auto rtc = std::make_shared<fake_rtc>();
  plat_dev_register("/dev/rtc", rtc);
  for (int i = 0; i < 98; ++i) buf[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(rtc_access_regs(1, 8, 98, buf), 0);
  EXPECT_EQ(rtc->regs[8], 1);
  EXPECT_EQ(rtc->regs[8 + 97], 98);
  uint8_t back[98] = {};
  EXPECT_EQ(rtc_access_regs(0, 8, 98, back), 0);
  EXPECT_EQ(std::memcmp(back, buf, 98), 0);
  // More than the block holds is refused before the device is asked.
  EXPECT_EQ(rtc_access_regs(1, 8, 99, buf), -1);
  EXPECT_EQ(rtc_access_regs(0, 8, -1, buf), -1);
  EXPECT_EQ(rtc->requests, (std::vector<unsigned long>{RTC_NVRAM_WRITE, RTC_NVRAM_READ}));
}

TEST(Rtc, RefusedRequestsAreReportedAndLeaveTheBufferAlone) {
  test_sandbox sb;
  auto rtc = std::make_shared<fake_rtc>();
  rtc->fail = -EIO;
  plat_dev_register("/dev/rtc", rtc);
  EXPECT_EQ(rtc_set_time(1700000000), 0);
  uint8_t buf[4] = {0xA5, 0xA5, 0xA5, 0xA5};
  EXPECT_EQ(rtc_access_regs(1, 8, 4, buf), -1);
  EXPECT_EQ(rtc_access_regs(0, 8, 4, buf), -1);
  EXPECT_EQ(buf[0], 0xA5);
  EXPECT_EQ(buf[3], 0xA5);
  EXPECT_EQ(rtc->requests.size(), 3u);
}
}  // namespace
