// Small shared helpers: the battery-backed clock, a millisecond clock for
// intervals, calendar functions, and the texts of MAC and IPv4 addresses and
// storage sizes.
#pragma once

#include <cstdint>
#include <ctime>

#include "devif_rtc.h"  // the clock device's time record and requests

// Raw register blocks of the clock chip (its NVRAM included), read and
// written with the NVRAM requests; a shorter access block than the NVRAM
// helpers' (the driver goes by the length byte).
constexpr int RTC_REGS_MAX = 98;
struct rtc_regs_block {
  uint8_t reg;
  uint8_t count;
  uint8_t data[RTC_REGS_MAX];
};
static_assert(sizeof(rtc_regs_block) == 100, "register block");

// Sets the clock chip to `t` (local calendar time).  1 when the chip took
// the time, 0 when the device does not open or refuses it.
int rtc_set_time(time_t t);
// Reads (write 0) or writes (write 1) `count` registers from `first`.  0, or
// -1 when the device does not open or fails the request (a read then leaves
// `buf` as it was), or count is outside 0 to 98.
int rtc_access_regs(int write, int first, int count, uint8_t* buf);

// Milliseconds since the first call (which returns 0), on the steady clock;
// wraps after about 49.7 days.
uint32_t mclock();

bool is_leap_year(int year);
// Days of a month 1 to 12 (0 for any other month).
int days_in_month(int year, int month);
// Weekday (0 Sunday) of the month's first day at 00:00 local time.
int month_first_weekday(int year, int month);
// Where the local date year-month-day (month 1-12, day 1-31; out-of-range
// days are carried over by the calendar, e.g. 31 February is 2 or 3 March)
// lies in its month, as the holiday rules and the summer-time rules count:
//   *week: by the day number given, 0 for days 1-7, 1 for 8-14, 2 for 15-21,
//          3 for 22-28, 4 for 29-31 (held to 0-4 for any other number);
//   *wday: the weekday of the date at 00:00, 0 Sunday to 6 Saturday;
//   *last: 1 when the date seven calendar days later lies in another month,
//          i.e. the date is in the last seven days of its month, else 0.
// Any out pointer may be null.  Result 1.
int get_week_of_month(int year, int month, int day, int* week, int* wday, int* last);

// "%02X:%02X:%02X:%02X:%02X:%02X"; out has room for 18 bytes.
void mac_to_text(const uint8_t mac[6], char* out);
// "%03d.%03d.%03d.%03d " (16 characters); out has room for 17 bytes and
// values above 255 are cut to fit.
void ip_to_text(uint32_t a, uint32_t b, uint32_t c, uint32_t d, char* out);
// Used and total bytes with unit letters ("1.50M/80.00G", "0  / 900 ",
// "-- / --"); out has room for 32 bytes and must not be null.
void midstr_normalized_size(int64_t used, int64_t total, char* str_buf);
