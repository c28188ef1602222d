// Interface of the board's clock driver behind "/dev/rtc" (a DS1307 clock
// chip with 256 bytes of battery-backed NVRAM), shared by the firmware and
// the simulated board.
//
// The NVRAM is reached with two block requests whose argument is a 256-byte
// access block: byte 0 the NVRAM offset, byte 1 the length, bytes 2.. the
// data (filled by a read, taken by a write).  The clock itself is read and
// set with the kernel's two clock requests and their nine-word time record.
#pragma once

#include <cstdint>

constexpr const char* RTC_DEV_PATH = "/dev/rtc";

constexpr unsigned long RTC_NVRAM_READ = 0x7011;
constexpr unsigned long RTC_NVRAM_WRITE = 0x7012;
constexpr int RTC_NVRAM_BLOCK = 256;  // bytes of the access block
constexpr int RTC_NVRAM_SIZE = 256;   // bytes of the NVRAM

// The kernel's clock time record (struct tm's first nine fields, 32 bits each).
struct rtc_clock_time {
  int32_t tm_sec;
  int32_t tm_min;
  int32_t tm_hour;
  int32_t tm_mday;
  int32_t tm_mon;   // 0 to 11
  int32_t tm_year;  // since 1900
  int32_t tm_wday;
  int32_t tm_yday;
  int32_t tm_isdst;
};
static_assert(sizeof(rtc_clock_time) == 36, "clock time record is nine words");

constexpr unsigned long RTC_READ_TIME = 0x80247009;   // read the clock into an rtc_clock_time
constexpr unsigned long RTC_WRITE_TIME = 0x4024700a;  // set the clock from an rtc_clock_time
