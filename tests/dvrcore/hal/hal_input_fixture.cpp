/*
 * Serves scripted records to a micom reader: read pops one key record, first moving the fake clock
 * by its step, and ioctl pops one fan status into a four-byte report; either returns -ENODATA once
 * its queue is empty.
 */
#include "hal_input_fixture.h"

#include <cerrno>
#include <cstring>

#include "devif_micom.h"

ssize_t scripted_micom::read(plat_dev_file&, void* buf, size_t n) {
  // A buffer shorter than one record is refused before any script entry is consumed.
  if (n < MICOM_KEY_RECORD_LEN) return -EINVAL;
  if (keys_.empty()) return -ENODATA;
  const key k = keys_.front();
  keys_.pop_front();
  clock_->advance_ms(k.step_ms);
  const uint8_t rec[MICOM_KEY_RECORD_LEN] = {k.type, k.code, k.arg};
  std::memcpy(buf, rec, sizeof rec);
  return MICOM_KEY_RECORD_LEN;
}

int scripted_micom::ioctl(plat_dev_file&, unsigned long req, unsigned long arg) {
  if (req != MICOM_IOC_FAN) return -ENOTTY;
  if (fan_.empty()) return -ENODATA;
  uint8_t rec[MICOM_REPORT_LEN] = {0, fan_.front(), 0, 0};
  fan_.pop_front();
  ++fan_taken_;
  std::memcpy(reinterpret_cast<void*>(arg), rec, sizeof rec);
  return 0;
}

std::shared_ptr<scripted_micom> scripted_micom_install(plat_fake_clock* clock) {
  auto d = std::make_shared<scripted_micom>(clock);
  plat_dev_register("/dev/micom", d);
  return d;
}
