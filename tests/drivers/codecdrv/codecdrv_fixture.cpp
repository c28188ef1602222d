/*
 * Implements the codec driver test fixture. SetUp resets the kernel shim, installs the simulated
 * codec, keeps chips 0 and 1 and opens the device node, and TearDown undoes these steps in
 * reverse. The helpers issue ioctls on that descriptor, and dev and masked mask chip interrupts so
 * the handler cannot write a record mid-read.
 */
#include "codecdrv_fixture.h"

#include <fcntl.h>

#include <thread>

#include "plat_fs.h"
#include "sim_codec.h"
#include "test_wait.h"

void codecdrv_test::SetUp() {
  kshim_reset();
  ASSERT_EQ(sim_codec_install(), 0);
  chip0_ = sim_codec_chip(0);
  chip1_ = sim_codec_chip(1);
  fd_ = plat_open("/dev/at2041", O_RDWR);
  ASSERT_GE(fd_, 0);
}

void codecdrv_test::TearDown() {
  // fd_ stays -1 when a fatal assertion ends SetUp before the open, so nothing is closed then.
  if (fd_ >= 0) plat_close(fd_);
  fd_ = -1;
  chip0_.reset();
  chip1_.reset();
  sim_codec_remove();
  kshim_reset();
}

int codecdrv_test::ioc(unsigned long code, uint16_t* word) { return plat_ioctl(fd_, code, static_cast<void*>(word)); }

int codecdrv_test::ioc_value(unsigned long code, unsigned long value) { return plat_ioctl(fd_, code, value); }

void codecdrv_test::send(const std::vector<uint16_t>& words) {
  // A failed queue call returns from send before the flush is sent.
  for (uint16_t w : words) ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &w), 0);
  ASSERT_EQ(ioc_value(AT2041_IOC_FLUSH_CMD, 0), 0);
}

uint16_t codecdrv_test::boot() {
  uint16_t w = 0;
  EXPECT_EQ(ioc(AT2041_IOC_INIT_CHIP, &w), 0);
  w = 2;
  EXPECT_EQ(ioc(AT2041_IOC_CTRL_A, &w), 0);
  // The boot words go between the CTRL_A writes of 2 and 1.
  for (uint32_t v : sim_at2041_boot_words(16)) EXPECT_EQ(ioc_value(AT2041_IOC_BOOT_WORD, v), 0);
  w = 1;
  EXPECT_EQ(ioc(AT2041_IOC_CTRL_A, &w), 0);
  // 0xFFFF shows whether the ioctl wrote an answer.
  uint16_t ready = 0xFFFF;
  EXPECT_EQ(ioc(AT2041_IOC_READY, &ready), 0);
  return ready;
}

bool codecdrv_test::wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  return test_eventually(cond, limit, std::chrono::milliseconds(1));
}

bool codecdrv_test::logged(const std::string& text) { return count_logged(text) > 0; }

int codecdrv_test::count_logged(const std::string& text) {
  int n = 0;
  for (const auto& l : kshim_log())
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

struct at2041 codecdrv_test::dev(int chip) {
  ks_disable_irq(at2041_irq[chip]);
  struct at2041 copy = at2041_dev[chip];
  ks_enable_irq(at2041_irq[chip]);
  return copy;
}

void codecdrv_test::masked(const std::function<void()>& f) {
  ks_disable_irq(at2041_irq[0]);
  ks_disable_irq(at2041_irq[1]);
  f();
  // Interrupts are unmasked in the reverse order of masking.
  ks_enable_irq(at2041_irq[1]);
  ks_enable_irq(at2041_irq[0]);
}
