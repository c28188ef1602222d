#include "mid_fman_storage_api.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "mid_storage_main.h"
#include "mid_util_trace.h"
#include "plat_cmd.h"

namespace {
// The first CD/DVD drive on the IDE bus in a fresh scan of the device table;
// false when there is none.
bool first_ide_cdrom(s_device_info* out) {
  std::unique_ptr<s_device_info[]> table(new s_device_info[MAX_STORAGE_DEVICE]);
  const int n = search_device_info(table.get());
  for (int i = 0; i < n && i < MAX_STORAGE_DEVICE; ++i) {
    const s_device_info& d = table[i];
    if ((d.device_class == DEVICE_CLASS_CDROM || d.device_class == DEVICE_CLASS_DVD) && d.bus == STORAGE_BUS_IDE) {
      *out = d;
      return true;
    }
  }
  return false;
}
}  // namespace

int scan_backup_storage(uint8_t (*ids)[12]) {
  (void)ids;
  return 0;
}
int get_storage_devtype(const uint8_t* guid, int* kind) {
  (void)guid;
  (void)kind;
  return -1;
}
int get_storage_bus(const uint8_t* guid, int* bus) {
  (void)guid;
  (void)bus;
  return -1;
}

int get_cdrom_info(char* path) {
  path[0] = '\0';
  s_device_info d;
  if (!first_ide_cdrom(&d)) return 0;
  std::memcpy(path, d.device_path, STORAGE_TEXT);
  path[STORAGE_TEXT - 1] = '\0';
  return 1;
}

void open_cdrom() {
  s_device_info d;
  if (!first_ide_cdrom(&d)) {
    TRACE2("error: can not find CDROM\n");
    return;
  }
  std::printf("%s : %s class %u bus %u\n", __func__, d.device_path, d.device_class, d.bus);
  std::printf("%s : dev=%u,%u,%u\n", __func__, d.scsi_host, d.scsi_channel, d.scsi_id);
  const std::string dev =
      "dev=" + std::to_string(d.scsi_host) + "," + std::to_string(d.scsi_channel) + "," + std::to_string(d.scsi_id);
  plat_run({"cdrecord", "-eject", dev});
}
