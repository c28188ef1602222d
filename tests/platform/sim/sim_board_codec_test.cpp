// The simulated board comes up with the codec driver loaded and its boot
// image in place, so the recorder can open /dev/at2041 and boot the chip.
#include <fcntl.h>

#include <gtest/gtest.h>

#include "at2041_multi.h"
#include "kshim.h"
#include "plat_fs.h"
#include "sim_board.h"
#include "test_sandbox.h"

TEST(SimBoardCodec, BoardComesUpWithTheCodecDriverAndItsBootImage) {
  test_sandbox sb;
  kshim_reset();
  ASSERT_EQ(sim_board_install(sb.root()), 0);
  std::string log = test_sandbox::read_file(sb.host("/sim/kernel.log"));
  EXPECT_NE(log.find(" at2041 driver loaded.."), std::string::npos);

  // Boot as the recorder does: the image as 32-bit little-endian words,
  // eight zero words after it, framed by control A = 2 and 1.
  FILE* img = plat_fopen("/root/at2041.bin", "rb");
  ASSERT_NE(img, nullptr);
  int fd = plat_open("/dev/at2041", O_RDWR);
  ASSERT_GE(fd, 0);
  uint16_t w = 0;
  ASSERT_EQ(plat_ioctl(fd, AT2041_IOC_INIT_CHIP, &w), 0);
  w = 2;
  ASSERT_EQ(plat_ioctl(fd, AT2041_IOC_CTRL_A, &w), 0);
  unsigned char b[4];
  int words = 0;
  while (std::fread(b, 1, 4, img) == 4) {
    uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    ASSERT_EQ(plat_ioctl(fd, AT2041_IOC_BOOT_WORD, static_cast<unsigned long>(v)), 0);
    ++words;
  }
  std::fclose(img);
  EXPECT_EQ(words, 1024);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(plat_ioctl(fd, AT2041_IOC_BOOT_WORD, 0ul), 0);
  w = 1;
  ASSERT_EQ(plat_ioctl(fd, AT2041_IOC_CTRL_A, &w), 0);
  uint16_t ready = 0;
  ASSERT_EQ(plat_ioctl(fd, AT2041_IOC_READY, &ready), 0);
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(plat_ioctl(fd, 0x20ul), 0);
  EXPECT_EQ(plat_close(fd), 0);

  sim_board_shutdown();
  kshim_usage u = kshim_usage_now();
  EXPECT_EQ(u.chrdevs, 0);
  EXPECT_EQ(u.allocations, 0);
  EXPECT_EQ(u.irqs, 0);
  EXPECT_FALSE(plat_exists("/dev/at2041"));
  kshim_set_log_file("");
}
