// The CD/DVD drive test (menu_cd_test.h).  The outside programs run as
// argument vectors: one umount per mounted drive node, then cdrecord.
#include "menu_cd_test.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mid_fman_storage_api.h"
#include "mid_storage_main.h"
#include "mid_util_first_hdd.h"
#include "plat_clock.h"
#include "plat_cmd.h"
#include "plat_fs.h"

namespace {

constexpr const char* kUnit = "menu_cd_test.cpp";
constexpr const char* kTestFile = "/root/startup.sh";
constexpr const char* kDriveNodes = "/dev/sr";
constexpr const char* kDriveAddress = "dev=0,0,0";
constexpr int kLineMax = 128;           // a line read: at most 127 characters
constexpr size_t kCompared = 6;         // bytes of the two first lines compared
constexpr unsigned kSettleS = 1;        // after erasing and after burning
constexpr uint32_t kMediaChanged = 10;  // the storage-change notice after a tray move or a write

// The disc changed (tray closed, erased, burnt): the drive is read again.
void media_changed() {
  set_stoage_man_change(kMediaChanged);
  (void)refresh_storage_devices();
}

// The mounted drive nodes of the mount table.
std::vector<std::string> mounted_drives() {
  std::vector<std::string> out;
  plat_file f{plat_fopen("/proc/mounts", "r")};
  if (!f) return out;
  char line[512];
  while (std::fgets(line, sizeof line, f.get()) != nullptr) {
    char dev[256];
    if (std::sscanf(line, "%255s", dev) != 1) continue;
    if (std::strncmp(dev, kDriveNodes, std::strlen(kDriveNodes)) == 0) out.emplace_back(dev);
  }
  return out;
}

void tray(const char* option) {
  for (const std::string& dev : mounted_drives()) (void)plat_run({"umount", dev});
  // The drive the storage devices name (the board's ide-scsi address when
  // none is known).
  char address[32];
  if (get_cdrom_scsi_address(address, sizeof address) != 1) std::snprintf(address, sizeof address, "%s", kDriveAddress);
  const int rc = plat_run({"cdrecord", option, address});
  std::printf("[Eject] %d\n", rc);
}

// The first line of a file (at most 127 characters): 0, or -1.
int first_line(const char* path, char* line) {
  plat_file f{plat_fopen(path, "r")};
  if (!f) return -1;
  line[0] = '\0';
  if (std::fgets(line, kLineMax, f.get()) == nullptr) line[0] = '\0';
  return 0;
}

// The first CD or DVD drive among the backup devices: 1 with its id and
// kind, else 0.
int find_drive(uint8_t guid[12], int* kind) {
  uint8_t ids[MAX_STORAGE_DEVICE][12];
  const int n = scan_backup_storage(ids);
  for (int i = 0; i < n; ++i) {
    int k = 0;
    if (get_storage_devtype(ids[i], &k) != 1) continue;
    if (k == STORAGE_KIND_CD || k == STORAGE_KIND_DVD) {
      std::memcpy(guid, ids[i], 12);
      *kind = k;
      return 1;
    }
  }
  return 0;
}

int burn(const uint8_t guid[12], int kind) {
  if (kind == STORAGE_KIND_CD) {
    if (cd_write(guid) == -1) {
      std::printf("[%s:%d]:%s:Failed to write data on CD disk\n", kUnit, __LINE__, __func__);
      return -1;
    }
    return 0;
  }
  if (kind == STORAGE_KIND_DVD) {
    if (dvd_write(guid, 0, 0) == -1) {
      std::printf("[%s:%d]:%s:Failed to write data on DVD disk\n", kUnit, __LINE__, __func__);
      return -1;
    }
    return 0;
  }
  std::printf("[%s:%d]%s : Unknown device : %d\n", kUnit, __LINE__, __func__, kind);
  return -1;
}

}  // namespace

void cd_load() { tray("-load"); }
void cd_eject() { tray("-eject"); }

int checkcd() {
  cd_load();
  media_changed();
  uint8_t guid[12] = {};
  int kind = 0;
  if (find_drive(guid, &kind) == 0) {
    std::printf("[%s:%d]:%s:CD or DVD Not Found \n", kUnit, __LINE__, __func__);
    return 0;
  }
  if (check_erasable_storage(guid) == 1) {
    if (format_storage(guid) == -1) {
      std::printf("[%s:%d]:%s:Failed to format disk..", kUnit, __LINE__, __func__);
      return 0;
    }
    plat_sleep(kSettleS);
    media_changed();
  }
  char prefix[16] = {};
  if (get_first_hdd(prefix) == -1) {
    std::printf("[%s:%d]:%s:there'n no available HDD.", kUnit, __LINE__, __func__);
    return 0;
  }
  const std::string staging = std::string(prefix) + "1/cdbackup/";
  const std::string staged = staging + "startup.sh";
  (void)plat_mkdir(staging.c_str(), 0755);
  if (plat_copy_file(kTestFile, staged.c_str()) != 0)
    std::printf("[%s:%d]%s : copy of %s failed\n", kUnit, __LINE__, __func__, kTestFile);
  if (burn(guid, kind) != 0) return 0;
  plat_sleep(kSettleS);
  media_changed();

  char src[kLineMax] = {};
  if (first_line(staged.c_str(), src) != 0) {
    std::perror("fopen /mnt/hda1/cdbackup/startup.sh");
    std::printf("[%s:%d]%s : fopen error %s\n", kUnit, __LINE__, __func__, staged.c_str());
    return 0;
  }
  char mount[STORAGE_TEXT] = {};
  if (attach_storage(guid, mount) == -1) {
    std::printf("[%s:%d]:%s:attach error..\n", kUnit, __LINE__, __func__);
    return 0;
  }
  const std::string on_disc = std::string(mount) + "/startup.sh";
  char dst[kLineMax] = {};
  if (first_line(on_disc.c_str(), dst) != 0) {
    std::perror("fopen /mnt/cdr0/startup.sh");
    std::printf("[%s:%d]%s : fopen error %s \n", kUnit, __LINE__, __func__, on_disc.c_str());
    (void)detach_storage(guid);
    return 0;
  }
  (void)detach_storage(guid);
  if (std::strncmp(src, dst, kCompared) != 0) {
    std::printf("[%s:%d]%s : src: %s\n\tdst :%s\n", kUnit, __LINE__, __func__, src, dst);
    return 0;
  }
  cd_eject();
  return 1;
}
