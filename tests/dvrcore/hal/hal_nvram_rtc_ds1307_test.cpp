/*
 * Tests the DS1307 layer's named NVRAM settings and its clock against a simulated chip registered
 * in a test sandbox. Each test either writes or reads a setting through nvram_set_config and
 * nvram_get_config and checks the raw bytes the chip model holds at fixed offsets, or drives the
 * clock through /dev/rtc ioctls. The fixture registers a fresh chip model for every test and
 * closes the kept handle afterwards. restart() drops that handle and the device registrations, so
 * the next call reopens a new model that loads the state file the old one left.
 */
#include "hal_nvram_rtc_ds1307.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "mid_util_string.h"
#include "plat_dev.h"
#include "plat_fs.h"
#include "sim_rtc_ds1307.h"
#include "test_sandbox.h"

namespace {

class NvramTest : public ::testing::Test {
 protected:
  void SetUp() override { chip = sim_rtc_register(sb.root()); }
  void TearDown() override { rtc_close(); }

  // Copies the model's whole NVRAM image and returns len bytes from off, so off + len must stay
  // within kNvramSize.
  std::string nvram_bytes(int off, int len) {
    uint8_t m[sim_ds1307::kNvramSize];
    chip->nvram(m);
    return std::string(reinterpret_cast<char*>(m + off), len);
  }
  // The program restarts: the kept handle is gone and a new chip model reads
  // the state file the last one left.
  void restart() {
    rtc_close();
    plat_dev_clear();
    chip = sim_rtc_register(sb.root());
  }

  test_sandbox sb;
  std::shared_ptr<sim_ds1307> chip;
};

TEST_F(NvramTest, MacAddressIsStoredAsBytesAndReadBackInCapitals) {
  ASSERT_EQ(nvram_set_config("MAC_ADDRESS", "00:1a:2B:3c:4D:5e"), 0);
  // The MAC address takes the six bytes from offset 36, one byte per hexadecimal pair, in either
  // letter case.
  EXPECT_EQ(nvram_bytes(36, 6), std::string("\x00\x1A\x2B\x3C\x4D\x5E", 6));
  char text[NVRAM_TEXT_MAX] = {};
  ASSERT_EQ(nvram_get_config("MAC_ADDRESS", text), 0);
  EXPECT_STREQ(text, "00:1A:2B:3C:4D:5E");
  // Non-hexadecimal characters count as 0; separators are not looked at.
  ASSERT_EQ(nvram_set_config("MAC_ADDRESS", "zz-1g.2b 3c|4d_5e"), 0);
  // "zz" becomes 0x00, and "1g" becomes 0x10 because 'g' counts as 0.
  EXPECT_EQ(nvram_bytes(36, 6), std::string("\x00\x10\x2B\x3C\x4D\x5E", 6));
  // A text too short to hold six pairs is refused and changes nothing.
  EXPECT_EQ(nvram_set_config("MAC_ADDRESS", "00:11"), -1);
  EXPECT_EQ(nvram_bytes(36, 6), std::string("\x00\x10\x2B\x3C\x4D\x5E", 6));
}

TEST_F(NvramTest, DottedAddressesFollowTheGroupRules) {
  struct {
    const char* key;
    int offset;
    const char* text;
    uint8_t want[4];
  } cases[] = {
      {"IP_ADDRESS", 42, "192.168.1.10\n", {192, 168, 1, 10}},
      {"SERVER_ADDRESS", 30, "1.2.3.4.5", {1, 2, 3, 4}},
      {"NETMASK", 50, "300.1.1.1", {44, 1, 1, 1}},
      // 16 characters without an end: the last group is not stored.
      {"GATEWAY", 46, "10.20.30.4000000", {10, 20, 30, 0}},
  };
  // Each group keeps only its low byte: 300 is 256 + 44, so it is stored as 44. Groups after the
  // fourth are ignored, and the trailing newline ends the last group.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(nvram_set_config(c.key, c.text), 0);
    EXPECT_EQ(nvram_bytes(c.offset, 4), std::string(reinterpret_cast<const char*>(c.want), 4));
  }
  char text[NVRAM_TEXT_MAX] = {};
  ASSERT_EQ(nvram_get_config("NETMASK", text), 0);
  EXPECT_STREQ(text, "44.1.1.1");
}

TEST_F(NvramTest, VideoOutHostNameAndBootLoaderTexts) {
  char text[NVRAM_TEXT_MAX] = {};
  // Only the low byte is stored: 258 is 256 + 2, so the byte is 0x02 and it reads back as "2".
  ASSERT_EQ(nvram_set_config("VIDEO_OUT", "258"), 0);
  EXPECT_EQ(nvram_bytes(59, 1), std::string("\x02", 1));
  ASSERT_EQ(nvram_get_config("VIDEO_OUT", text), 0);
  EXPECT_STREQ(text, "2");

  ASSERT_EQ(nvram_set_config("HOST_NAME", "1"), 0);
  // The host name "1" occupies offset 34 followed by a zero byte.
  EXPECT_EQ(nvram_bytes(34, 2), std::string("1\0", 2));
  ASSERT_EQ(nvram_get_config("HOST_NAME", text), 0);
  EXPECT_STREQ(text, "1");

  const uint8_t bios[3] = {1, 5, 'a'};
  // The BIOS version is poked straight into the model at offset 9 and formatted as major.two-digit
  // minor plus letter: {1, 5, 'a'} gives "1.05a". The set call is then refused and leaves those
  // three bytes as they were.
  chip->poke(9, bios, 3);
  ASSERT_EQ(nvram_get_config("BIOS_VERSION", text), 0);
  EXPECT_STREQ(text, "1.05a");
  EXPECT_EQ(nvram_set_config("BIOS_VERSION", "9.99z"), -1);
  EXPECT_EQ(nvram_bytes(9, 3), std::string("\x01\x05"
                                           "a",
                                           3));
}

TEST_F(NvramTest, NamesMatchByPrefixAndBadCallsAreRefused) {
  char text[NVRAM_TEXT_MAX] = {};
  // "NETMASK_OF_LAN" is taken as NETMASK because names match by prefix, while "SERIAL" matches no
  // setting at all.
  EXPECT_EQ(nvram_set_config("NETMASK_OF_LAN", "255.255.0.0"), 0);
  EXPECT_EQ(nvram_bytes(50, 4), std::string("\xFF\xFF\x00\x00", 4));
  EXPECT_EQ(nvram_get_config("SERIAL", text), -1);
  EXPECT_EQ(nvram_set_config(nullptr, "x"), -1);
  EXPECT_EQ(nvram_get_config("VIDEO_OUT", nullptr), -1);
}

TEST_F(NvramTest, AFailedGetLeavesTheCallersTextAlone) {
  char text[NVRAM_TEXT_MAX] = "untouched";
  // With every chip request failing, the get returns -1 before it writes anything into text.
  chip->fail_requests(EIO);
  EXPECT_EQ(nvram_get_config("MAC_ADDRESS", text), -1);
  EXPECT_STREQ(text, "untouched");
  chip->fail_requests(0);
  // Closing the handle first means the next get must reopen /dev/rtc, which is now unregistered,
  // so that open fails.
  rtc_close();
  plat_dev_unregister("/dev/rtc");
  EXPECT_EQ(nvram_get_config("HOST_NAME", text), -1);
  EXPECT_STREQ(text, "untouched");
}

TEST_F(NvramTest, BlocksBeyondTheNvramAreRefused) {
  uint8_t block[RTC_NVRAM_BLOCK] = {};
  // A block ending exactly at 256 (200 + 56) is accepted. 250 + 10 runs past that end, and a
  // length of 255 is refused even when it starts at 0.
  EXPECT_EQ(rtc_read(block, 250, 10), -1);
  EXPECT_EQ(rtc_read(block, 0, 255), -1);
  EXPECT_EQ(rtc_read(block, 200, 56), 0);
}

TEST_F(NvramTest, SettingsAndClockSurviveARestart) {
  sb.fake_clock(1'700'000'000);
  ASSERT_EQ(nvram_set_config("VIDEO_OUT", "1"), 0);
  ASSERT_EQ(nvram_set_config("MAC_ADDRESS", "02:11:22:33:44:55"), 0);

  int fd = plat_open("/dev/rtc", O_RDWR);
  ASSERT_GE(fd, 0);
  rtc_clock_time t = {};
  t.tm_year = 124;  // 2024-02-29 12:34:56
  t.tm_mon = 1;
  t.tm_mday = 29;
  t.tm_hour = 12;
  t.tm_min = 34;
  t.tm_sec = 56;
  ASSERT_EQ(plat_ioctl(fd, RTC_WRITE_TIME, static_cast<void*>(&t)), 0);
  plat_close(fd);

  // Both the NVRAM bytes and the clock must come back from the state file, not from the old model.
  restart();
  char text[NVRAM_TEXT_MAX] = {};
  ASSERT_EQ(nvram_get_config("VIDEO_OUT", text), 0);
  EXPECT_STREQ(text, "1");
  ASSERT_EQ(nvram_get_config("MAC_ADDRESS", text), 0);
  EXPECT_STREQ(text, "02:11:22:33:44:55");

  fd = plat_open("/dev/rtc", O_RDONLY);
  ASSERT_GE(fd, 0);
  rtc_clock_time r = {};
  ASSERT_EQ(plat_ioctl(fd, RTC_READ_TIME, static_cast<void*>(&r)), 0);
  plat_close(fd);
  EXPECT_EQ(r.tm_year, 124);
  EXPECT_EQ(r.tm_mon, 1);
  EXPECT_EQ(r.tm_mday, 29);
  EXPECT_EQ(r.tm_hour, 12);
  EXPECT_EQ(r.tm_min, 34);
  EXPECT_EQ(r.tm_sec, 56);
}

TEST_F(NvramTest, TheClockRunsWithTheClockSeamAndNeverSetsTheMachine) {
  auto& clk = sb.fake_clock(1'700'000'000);
  int fd = plat_open("/dev/rtc", O_RDWR);
  ASSERT_GE(fd, 0);
  rtc_clock_time t = {};
  t.tm_year = 100;
  t.tm_mday = 1;
  // This writes 2000-01-01 00:00:00, since tm_year counts from 1900 and the unset fields stay
  // zero.
  ASSERT_EQ(plat_ioctl(fd, RTC_WRITE_TIME, static_cast<void*>(&t)), 0);
  clk.advance_ms(61'000);
  rtc_clock_time r = {};
  ASSERT_EQ(plat_ioctl(fd, RTC_READ_TIME, static_cast<void*>(&r)), 0);
  EXPECT_EQ(r.tm_year, 100);
  // The chip's clock follows the fake clock: 61,000 ms later it reads 00:01:01.
  EXPECT_EQ(r.tm_min, 1);
  EXPECT_EQ(r.tm_sec, 1);
  // A time the chip cannot hold is refused.
  t.tm_mon = 12;
  EXPECT_EQ(plat_ioctl(fd, RTC_WRITE_TIME, static_cast<void*>(&t)), -1);
  EXPECT_EQ(errno, EINVAL);
  plat_close(fd);
  // The fake clock has advanced by exactly the 61 s, which shows that writing the chip's time
  // never changed the machine's time.
  EXPECT_EQ(plat_time(), 1'700'000'061);
}

TEST_F(NvramTest, TimeSetThroughTheClockUtilityIsWhatTheChipReads) {
  sb.fake_clock(1'700'000'000);
  const time_t t = 1'234'567'890;
  // rtc_set_time returns 1 on success. The chip must then hold t as localtime_r breaks it down.
  ASSERT_EQ(rtc_set_time(t), 1);
  int fd = plat_open("/dev/rtc", O_RDONLY);
  ASSERT_GE(fd, 0);
  rtc_clock_time r = {};
  ASSERT_EQ(plat_ioctl(fd, RTC_READ_TIME, static_cast<void*>(&r)), 0);
  plat_close(fd);
  struct tm want;
  localtime_r(&t, &want);
  EXPECT_EQ(r.tm_year, want.tm_year);
  EXPECT_EQ(r.tm_mon, want.tm_mon);
  EXPECT_EQ(r.tm_mday, want.tm_mday);
  EXPECT_EQ(r.tm_hour, want.tm_hour);
  EXPECT_EQ(r.tm_min, want.tm_min);
  EXPECT_EQ(r.tm_sec, want.tm_sec);
}

}  // namespace
