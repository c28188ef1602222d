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
// Week of the month of the local date of `t`: (day - 1) / 7, at most 4.
// `wday` gets its weekday (0 Sunday) and `last_week` 1 when the same weekday
// a week later lies in the next month (the date is in its month's last
// week), else 0; either may be null.
int get_week_of_month(time_t t, int* wday, int* last_week);

// "%02X:%02X:%02X:%02X:%02X:%02X"; out has room for 18 bytes.
void mac_to_text(const uint8_t mac[6], char* out);
// "%03d.%03d.%03d.%03d " (16 characters); out has room for 17 bytes and
// values above 255 are cut to fit.
void ip_to_text(uint32_t a, uint32_t b, uint32_t c, uint32_t d, char* out);
// Used and total bytes with unit letters ("1.50M/80.00G", "0  / 900 ",
// "-- / --"); out has room for 32 bytes and must not be null.
void midstr_normalized_size(int64_t used, int64_t total, char* str_buf);
