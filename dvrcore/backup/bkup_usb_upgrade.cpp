#include "bkup_usb_upgrade.h"

#include <cstdio>

#include "bkup_swupgrade.h"
#include "mid_fman_storage_api.h"
#include "mid_storage_main.h"

namespace {
// Mounts the first USB memory, runs `fn` on its mount point and releases the
// memory again.  `none` when there is
// none or it does not mount.
template <typename F>
int with_usb_memory(F fn, int none) {
  uint8_t guid[12] = {};
  char mount_point[STORAGE_TEXT] = {};
  if (find_storage_by_type(guid, STORAGE_KIND_USB_MEM) != 1) {
    std::printf("Can't Find USB Memory\n");
    return none;
  }
  if (attach_storage(guid, mount_point) < 0) return none;
  const int rc = fn(mount_point);
  detach_storage(guid);
  return rc;
}
}  // namespace

int usb_upgrade_version(char* text) {
  text[0] = '\0';
  return with_usb_memory([&](const char* mp) { return swupgrade_get_version(mp, text); }, -1);
}

int usb_upgrade_run() {
  return with_usb_memory([](const char* mp) { return swupgrade_from_usb(mp); }, -2);
}
