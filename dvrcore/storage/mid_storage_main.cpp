#include "mid_storage_main.h"
#include "mid_storage_main_testing.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devif_blk.h"
#include "mid_storage_probe.h"
#include "mid_storage_trace.h"
#include "plat_clock.h"
#include "plat_fs.h"

static_assert(SIGUSR1 == 10 && SIGUSR2 == 12, "the storage-change notice is numbered after the signals");
// The change notice runs in a signal handler.  On the board's ARMv5 the int
// atomics are calls into the kernel's compare-and-swap helper, lock-free but
// not "always" in the language's sense, so the weaker guarantee is checked.
static_assert(ATOMIC_INT_LOCK_FREE >= 1, "the change notice runs in a signal handler");

namespace {

// An IDE CD-ROM found by the IDE scan.  A drive driven through SCSI emulation
// shows up again in the CD/DVD scan as /dev/srN; its model ties the two.
struct ata_cdrom {
  char model[STORAGE_TEXT];
  uint32_t matched;
  char device_path[STORAGE_TEXT];
};

std::recursive_mutex s_ops;  // the storage-operations mutex
s_device_info s_table[MAX_STORAGE_DEVICE];
int s_device_count;
std::atomic<bool> s_initialised{false};
// "Scanned" flags of the three groups.  The change notice clears the CD/DVD
// and USB flags from any thread or a signal handler, so they are atomics and
// a scan takes each with an exchange: a notice arriving during the scan
// leaves the flag clear for the next one.
std::atomic<int> s_ide_scanned{0}, s_cd_scanned{0}, s_usb_scanned{0};
std::atomic<int> s_signal_note{0};  // a signal's notice, traced by the next scan
// Device counts of the last scan of each group: IDE records first, then the
// CD/DVD drives, then the USB disks.
int s_ide_count, s_cd_count, s_usb_count;
ata_cdrom s_ata_cd[MAX_STORAGE_DEVICE];
int s_ata_cd_count;

void storage_change_signal(int sig) {
  if (sig == SIGUSR1 || sig == SIGUSR2) {
    s_cd_scanned.store(0);
    s_usb_scanned.store(0);
  }
  s_signal_note.store(sig);
}

// "/dev/" followed by the three characters at `name`; false when they are
// not three printable characters.
bool set_node_path(char* path, const char* name) {
  for (int i = 0; i < 3; ++i)
    if (name[i] == 0 || name[i] == '\n' || name[i] == ' ' || name[i] == '\t') return false;
  std::snprintf(path, STORAGE_TEXT, "/dev/%.3s", name);
  return true;
}

// First line of a /proc file, without its newline.  False when it does not open.
bool read_first_line(const std::string& path, char* out, size_t size) {
  plat_file f(plat_fopen(path.c_str(), "r"));
  if (!f.ok()) return false;
  out[0] = 0;
  if (!std::fgets(out, static_cast<int>(size), f.get())) out[0] = 0;
  size_t n = std::strlen(out);
  if (n > 1 && out[n - 1] == '\n') out[n - 1] = 0;
  return true;
}

// Partition part of a record: slots, labels, sizes, counts (mount points and
// the mounted flag are left to mounting).
void clear_partition_part(s_device_info* info) {
  std::memset(info->file_system, 0, sizeof info->file_system);
  std::memset(info->label_name, 0, sizeof info->label_name);
  std::memset(info->total_size_in_mega, 0, sizeof info->total_size_in_mega);
  std::memset(info->free_size_in_mega, 0, sizeof info->free_size_in_mega);
  std::memset(info->mount_count, 0, sizeof info->mount_count);
  std::memset(info->max_mount_count, 0, sizeof info->max_mount_count);
  std::memset(info->partition_number, 0, sizeof info->partition_number);
  info->partition_count = 0;
  info->whole_device = 0;
}

// Forgets what a failed probe left in a slot, so the slot can hold the next
// partition.
void clear_slot(s_device_info* info, int slot) {
  info->file_system[slot] = STORAGE_FS_NONE;
  std::memset(info->label_name[slot], 0, STORAGE_TEXT);
  info->total_size_in_mega[slot] = 0;
  info->free_size_in_mega[slot] = 0;
  info->mount_count[slot] = 0;
  info->max_mount_count[slot] = 0;
  info->partition_number[slot] = 0;
}

// IDE devices, written from slot 0.  CD-ROMs go to the IDE CD-ROM side table.
int search_device_ata() {
  std::vector<std::string> names;
  {
    plat_dir dir(plat_opendir("/proc/ide"));
    if (!dir.ok()) {
      std::printf("device_info:ATA popen error");
      std::perror("device_info");
      return 0;
    }
    while (struct dirent* e = ::readdir(dir.get())) {
      if (std::strlen(e->d_name) == 3 && e->d_name[0] == 'h' && e->d_name[1] == 'd') names.push_back(e->d_name);
    }
  }
  std::sort(names.begin(), names.end());
  plat_sleep(1);

  int count = 0, read = 0;
  for (const auto& name : names) {
    if (read >= MAX_STORAGE_DEVICE || count >= MAX_STORAGE_DEVICE) break;
    s_device_info& r = s_table[count];
    std::memset(&r, 0, sizeof r);
    set_node_path(r.device_path, name.c_str());
    r.bus = STORAGE_BUS_IDE;

    std::string model_path = "/proc/ide/" + name + "/model";
    if (!read_first_line(model_path, r.model, sizeof r.model)) {
      std::printf("device_info:ATA %s open error\n", model_path.c_str());
      std::memset(&r, 0, sizeof r);
      continue;
    }
    char media[STORAGE_TEXT];
    std::string media_path = "/proc/ide/" + name + "/media";
    if (!read_first_line(media_path, media, sizeof media)) {
      std::printf("device_info:ATA %s open error\n", media_path.c_str());
      std::memset(&r, 0, sizeof r);
      continue;
    }
    ++read;
    if (std::strncmp(media, "disk", 4) == 0) {
      r.device_class = DEVICE_CLASS_DISK;
      ++count;
    } else if (std::strncmp(media, "cdrom", 5) == 0) {
      if (s_ata_cd_count < MAX_STORAGE_DEVICE) {
        ata_cdrom& cd = s_ata_cd[s_ata_cd_count++];
        std::memcpy(cd.model, r.model, sizeof cd.model);
        std::memcpy(cd.device_path, r.device_path, sizeof cd.device_path);
        cd.matched = 0;
      }
      std::memset(&r, 0, sizeof r);  // the next device takes the slot
    } else {
      r.device_class = DEVICE_CLASS_UNKNOWN;
      std::printf("device_info:ATA Un-Known\n");
      ++count;
    }
  }
  std::printf("device_info: ATA found %d\n", count);
  return count;
}

// CD/DVD drives of /proc/sys/dev/cdrom/info, written from slot `first`.
int search_device_cdrom(int first) {
  if (first >= MAX_STORAGE_DEVICE - 1) {
    std::printf("device_info:search_device_usb ata_count(%d) is max\n", first);
    return 0;
  }
  plat_file f(plat_fopen("/proc/sys/dev/cdrom/info", "r"));
  if (!f.ok()) {
    std::printf("device_info:cat /proc/partitions | grep  sd[a-z]$ error\n");
    std::perror("device_info");
    return 0;
  }
  plat_sleep(1);
  char line[1024];
  bool found = false;
  while (std::fgets(line, sizeof line, f.get())) {
    if (std::strncmp(line, "drive name:", 11) == 0) {
      found = true;
      break;
    }
  }
  int count = 0;
  if (found) {
    struct group {
      const char* prefix;
      uint32_t bus;
    };
    static const group kGroups[] = {{"sr", STORAGE_BUS_USB}, {"hd", STORAGE_BUS_IDE}};
    for (const group& g : kGroups) {
      for (const char* p = std::strstr(line, g.prefix); p; p = std::strstr(p + 2, g.prefix)) {
        if (first + count >= MAX_STORAGE_DEVICE) break;
        s_device_info& r = s_table[first + count];
        std::memset(&r, 0, sizeof r);
        if (!set_node_path(r.device_path, p)) continue;
        r.bus = g.bus;
        r.device_class = DEVICE_CLASS_CDROM;
        ++count;
      }
    }
  }
  std::printf("device_info: CD-ROM found %d\n", count);
  return count;
}

// USB and SCSI disks (sd[a-z] of /proc/partitions), written from slot `first`.
int search_device_usb(int first) {
  if (first >= MAX_STORAGE_DEVICE - 1) {
    std::printf("device_info:search_device_usb pre_count(%d) is max\n", first);
    return 0;
  }
  plat_file f(plat_fopen("/proc/partitions", "r"));
  if (!f.ok()) {
    std::printf("device_info:cat /proc/partitions | grep  sd[a-z]$ error\n");
    return 0;
  }
  plat_sleep(1);
  char line[1024];
  int count = 0;
  while (std::fgets(line, sizeof line, f.get())) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    // Whole disks only: the line ends in "sd" and one letter.
    if (n < 3 || line[n - 3] != 's' || line[n - 2] != 'd' || line[n - 1] < 'a' || line[n - 1] > 'z') continue;
    const char* p = std::strstr(line, "sd");
    if (!p || first + count >= MAX_STORAGE_DEVICE) continue;
    s_device_info& r = s_table[first + count];
    std::memset(&r, 0, sizeof r);
    if (!set_node_path(r.device_path, p)) continue;
    r.bus = STORAGE_BUS_USB;
    r.device_class = DEVICE_CLASS_DISK;
    ++count;
  }
  std::printf("device_info:USB found %d\n", count);
  return count;
}

bool is_drive(const s_device_info& r) {
  return r.device_class == DEVICE_CLASS_CDROM || r.device_class == DEVICE_CLASS_DVD;
}

// Models of SCSI-side devices from /proc/scsi/scsi: disks in slot order,
// drives by the model they already have.
int find_scsi_model(int n) {
  if (n <= 0) return 0;
  plat_file f(plat_fopen("/proc/scsi/scsi", "r"));
  if (!f.ok()) return 0;
  plat_sleep(1);
  char line[1024], next[1024];
  int lines = 0;
  while (lines < 1024 && std::fgets(line, sizeof line, f.get())) {
    ++lines;
    const char* m = std::strstr(line, "Model: ");
    if (!m) continue;
    if (lines >= 1024 || !std::fgets(next, sizeof next, f.get())) break;
    ++lines;
    const char* text = m + 7;
    char model16[17] = {};
    for (int i = 0; i < 16 && text[i] && text[i] != '\n'; ++i) model16[i] = text[i];

    if (std::strstr(next, "  Type:   Direct-Access")) {
      for (int i = 0; i < n; ++i) {
        s_device_info& r = s_table[i];
        if (r.bus != STORAGE_BUS_IDE && r.device_class == DEVICE_CLASS_DISK && r.model[0] == 0) {
          std::memcpy(r.model, model16, sizeof model16);
          break;
        }
      }
    } else if (std::strstr(next, "  Type:   CD-ROM")) {
      bool known = false;
      for (int i = n - 1; i >= 0 && !known; --i) {
        const s_device_info& r = s_table[i];
        size_t len = strnlen(r.model, STORAGE_TEXT);
        if (is_drive(r) && len > 0 && std::strncmp(r.model, text, len) == 0) known = true;
      }
      if (!known) {
        for (int i = n - 1; i >= 0; --i) {
          s_device_info& r = s_table[i];
          if (is_drive(r) && r.model[0] == 0) {
            std::memcpy(r.model, model16, sizeof model16);
            break;
          }
        }
      }
    } else {
      std::printf("device_info: not support Type in find model [%s]\n", next);
    }
  }
  return 0;
}

// Ties drives of the CD/DVD scan to the IDE CD-ROMs they emulate: such a
// drive is an IDE device (bus 0) whose id still carries the SCSI bus.
void match_ata_cdroms(int n, int cd_count) {
  int matched = 0;
  for (int j = 0; j < s_ata_cd_count; ++j) matched += s_ata_cd[j].matched ? 1 : 0;
  int tmp = 0;
  for (int i = 0; i < n && matched < s_ata_cd_count; ++i) {
    s_device_info& r = s_table[i];
    if (r.bus == STORAGE_BUS_IDE || !is_drive(r) || r.model[0] == 0) continue;
    for (int j = 0; j < s_ata_cd_count; ++j) {
      ata_cdrom& cd = s_ata_cd[j];
      if (cd.matched || !std::strstr(cd.model, r.model)) continue;
      cd.matched = 1;
      ++matched;
      ++tmp;
      r.bus = STORAGE_BUS_IDE;
      STO_GREEN("found ata cd-rom %s", r.device_path);
      break;
    }
  }
  STO_GREEN("tmp %d s_ata_cd_count %d cd_count %d", tmp, s_ata_cd_count, cd_count);
}

}  // namespace

void storage_man_sig_register(void) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = storage_change_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGUSR1, SIGUSR2}) {
    if (::sigaction(sig, &sa, nullptr) != 0) {
      TRACE_ERR("signal register error %c", '\n');
      std::perror("mi_storage");
    }
  }
}

void set_stoage_man_change(uint32_t storage_man_change) {
  if (storage_man_change == SIGUSR1 || storage_man_change == SIGUSR2) {
    s_cd_scanned.store(0);
    s_usb_scanned.store(0);
  }
  STO_GREEN("storage_man_change 0x%x", storage_man_change);
}

void storage_device_guid(const s_device_info* info, uint32_t guid[3]) {
  uint32_t sum = 0;
  for (int i = 0; i < STORAGE_TEXT; ++i) sum += static_cast<uint8_t>(info->model[i]);
  const auto* path = reinterpret_cast<const uint8_t*>(info->device_path);
  guid[0] = info->bus * 16 + info->device_class;
  guid[1] = sum;
  guid[2] = static_cast<uint32_t>(path[5]) << 16 | static_cast<uint32_t>(path[6]) << 8 | path[7];
}

int storage_partition_number(const s_device_info* info, int slot) {
  if (slot < 0 || slot >= MAX_PARTITION) return slot + 1;
  uint32_t n = info->partition_number[slot];
  return n >= 1 && n <= MAX_PARTITION ? static_cast<int>(n) : slot + 1;
}

namespace {

// The table of the last scan, kept for what is not read afresh (the whole
// table is cleared for the new one); whether a device of it is mounted.
// The first scan starts every group afresh and keeps nothing.
bool keep_last_table(s_device_info* kept) {
  bool any_mounted = false;
  if (!s_initialised.load()) {
    s_initialised.store(true);
    s_ide_scanned.store(0);
    s_cd_scanned.store(0);
    s_usb_scanned.store(0);
    s_ide_count = s_cd_count = s_usb_count = 0;
  } else {
    std::memcpy(kept, s_table, sizeof s_table);
    for (int i = 0; i < MAX_STORAGE_DEVICE; ++i)
      if (kept[i].mounted) {
        if (!any_mounted) std::printf("device_info: use  %s\n", kept[i].device_path);
        any_mounted = true;
      }
  }
  std::memset(s_table, 0, sizeof s_table);
  return any_mounted;
}

// Lists the IDE disks, the CD/DVD drives and the USB devices, in that order:
// a group not yet scanned is read afresh (its records marked in `fresh`), a
// scanned one is copied from where it lay in the kept table.  The count.
int list_device_groups(const s_device_info* kept, bool* fresh) {
  // Where each group lay in the kept table.
  const int old_cd_at = s_ide_count, old_cd = s_cd_count;
  const int old_usb_at = s_ide_count + s_cd_count, old_usb = s_usb_count;
  auto restore = [&](int from, int count, int to) {
    count = std::max(0, std::min(count, MAX_STORAGE_DEVICE - to));
    if (count > 0) std::memcpy(&s_table[to], &kept[from], sizeof(s_device_info) * static_cast<size_t>(count));
    return count;
  };
  auto mark_fresh = [&](int from, int count) {
    for (int i = from; i < from + count && i < MAX_STORAGE_DEVICE; ++i) fresh[i] = true;
  };

  if (!s_ide_scanned.exchange(1)) {
    std::memset(s_ata_cd, 0, sizeof s_ata_cd);
    s_ata_cd_count = 0;
    s_ide_count = search_device_ata();
    mark_fresh(0, s_ide_count);
  } else {
    s_ide_count = restore(0, s_ide_count, 0);
  }
  int n = s_ide_count;

  if (!s_cd_scanned.exchange(1)) {
    // The drives are read afresh, so they are tied to the IDE CD-ROMs afresh.
    for (int j = 0; j < s_ata_cd_count; ++j) s_ata_cd[j].matched = 0;
    s_cd_count = search_device_cdrom(n);
    mark_fresh(n, s_cd_count);
  } else {
    s_cd_count = restore(old_cd_at, old_cd, n);
  }
  n += s_cd_count;

  if (!s_usb_scanned.exchange(1)) {
    s_usb_count = search_device_usb(n);
    mark_fresh(n, s_usb_count);
  } else {
    s_usb_count = restore(old_usb_at, old_usb, n);
  }
  return n + s_usb_count;
}

// Reads what the listed devices hold: the drives' media, the SCSI models,
// the partitions of disks read afresh, their ids, the SCSI addresses, and
// which IDE CD-ROM each drive is.
void probe_listed_devices(int n, const bool* fresh) {
  for (int i = 0; i < n; ++i) {
    s_device_info& r = s_table[i];
    if (!is_drive(r)) continue;
    get_media_info(&r);
    if (r.total_size_in_mega[0] == 0 && r.free_size_in_mega[0] == 0 && r.file_system[0] == STORAGE_FS_NONE)
      r.media_code = MEDIA_NONE;
  }
  find_scsi_model(n);
  for (int i = 0; i < n; ++i)
    if (s_table[i].device_class == DEVICE_CLASS_DISK && fresh[i]) get_partition(&s_table[i]);

  // Ids are made when a record is read afresh, before an emulated IDE CD-ROM
  // is moved to bus 0, and a kept record keeps its id, so a device's id never
  // changes between scans.
  for (int i = 0; i < n; ++i)
    if (fresh[i]) storage_device_guid(&s_table[i], s_table[i].guid);
  s_device_count = n;
  for (int i = 0; i < n; ++i) {
    s_device_info& r = s_table[i];
    if ((r.bus == STORAGE_BUS_USB || r.bus == STORAGE_BUS_SCSI) && get_scsi_info(&r) < 0)
      TRACE_ERR("%s is error , get scsi info\n", r.device_path);
  }
  match_ata_cdroms(n, s_cd_count);
}

// A mounted device keeps its mount points, flag and partition data.
void keep_mounted_records(int n, const s_device_info* kept) {
  for (int k = 0; k < MAX_STORAGE_DEVICE; ++k) {
    if (!kept[k].mounted) continue;
    for (int i = 0; i < n; ++i)
      if (std::memcmp(s_table[i].guid, kept[k].guid, sizeof kept[k].guid) == 0) s_table[i] = kept[k];
  }
}

}  // namespace

int search_device_info(s_device_info* pinfo) {
  if (!pinfo) {
    std::printf("device_info: search_device_info pinfo is NULL\n");
    return -1;
  }
  const time_t started = plat_time();
  bool fresh[MAX_STORAGE_DEVICE] = {};
  std::lock_guard<std::recursive_mutex> lock(s_ops);
  if (int sig = s_signal_note.exchange(0)) STO_GREEN("storage_man_change 0x%x", sig);

  std::unique_ptr<s_device_info[]> kept(new s_device_info[MAX_STORAGE_DEVICE]);
  const bool any_mounted = keep_last_table(kept.get());
  const int n = list_device_groups(kept.get(), fresh);
  probe_listed_devices(n, fresh);
  if (any_mounted) keep_mounted_records(n, kept.get());

  std::memcpy(pinfo, s_table, sizeof s_table);
  std::printf("%d sec\n", static_cast<int>(plat_time() - started));
  return n;
}

int get_device_record(const uint32_t* guid, s_device_info* out) {
  if (!guid || !out) return -1;
  std::lock_guard<std::recursive_mutex> lock(s_ops);
  for (int i = 0; i < s_device_count; ++i) {
    if (std::memcmp(s_table[i].guid, guid, sizeof s_table[i].guid) == 0) {
      *out = s_table[i];
      return i;
    }
  }
  return s_device_count;
}

int get_partition(s_device_info* info) {
  if (!info) return -1;
  uint8_t mbr[512];
  {
    plat_fd fd(plat_open(info->device_path, O_RDONLY));
    if (fd.get() < 0) {
      std::printf("device_info:get_partition %s open error(0x%x)\n", info->device_path, errno);
      std::perror("device_info");
      return -1;
    }
    ssize_t r = plat_read(fd.get(), mbr, sizeof mbr);
    if (r != static_cast<ssize_t>(sizeof mbr)) {
      std::printf("device_info:get_partition read error(0x%x)\n", r < 0 ? errno : 0);
      std::perror("device_info");
      return -1;
    }
  }
  clear_partition_part(info);
  if (mbr[510] != 0x55 || mbr[511] != 0xAA) {
    std::printf("device_info:get_partition is not Master Boot Record %x %x %x %s\n", mbr[510], mbr[511], mbr[446 + 4],
                info->device_path);
    get_physical_info_from_storage(info);
    return -1;
  }

  // Entry k of the table is partition k: each used entry is probed through
  // its own node and, when its file system is recognised, takes the next slot.
  for (int k = 0; k < MAX_PARTITION; ++k) {
    const uint8_t type = mbr[446 + 16 * k + 4];
    if (type == 0) continue;
    const int slot = info->partition_count;
    info->partition_count = slot + 1;
    info->partition_number[slot] = static_cast<uint32_t>(k + 1);
    bool ok;
    if (type == 0x83) {
      ok = is_ext3_file_system(info, 0) == 0 || is_dovrin_file_system(info, 0) == 0;
      if (!ok) std::printf("device_info:get_partition invalid ext3 or ext2 file system\n");
    } else if (type < 4 || type > 30) {
      ok = false;
      std::printf("device_info:partition un-support partition id (0x%x)n %s\n", type, info->device_path);
    } else {
      ok = is_fat32_file_system(info, 0) == 0;
      if (!ok) std::printf("device_info:get_partition invalid fat file system %x\n", type);
    }
    if (!ok) {
      clear_slot(info, slot);
      info->partition_count = slot;
    }
  }

  // No usable entry: a file system on the whole device (a stick formatted
  // without a partition table), else partition 1 as FAT.
  if (info->partition_count == 0 && is_fat32_file_system(info, 1) != 0) {
    clear_slot(info, 0);
    info->partition_count = 0;
  }
  if (info->partition_count == 0 && is_ext3_file_system(info, 1) != 0) {
    clear_slot(info, 0);
    info->partition_count = 0;
  }
  if (info->partition_count == 0) {
    info->partition_count = 1;
    info->partition_number[0] = 1;
    if (is_fat32_file_system(info, 0) != 0) {
      clear_slot(info, 0);
      info->partition_count = 0;
    }
  }

  const int whole = info->partition_count;
  int64_t total = 0, free_mb = 0;
  for (int i = 0; i < whole; ++i) {
    total += info->total_size_in_mega[i];
    free_mb += info->free_size_in_mega[i];
  }
  info->total_size_in_mega[whole] =
      static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, total)));
  info->free_size_in_mega[whole] =
      static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, free_mb)));
  get_physical_info_from_storage(info);
  return 0;
}

int get_physical_info_from_storage(s_device_info* info) {
  if (!info || info->partition_count < 0 || info->partition_count > MAX_PARTITION) return -1;
  // Asking the size needs no write access.
  plat_fd fd(plat_open(info->device_path, O_RDONLY));
  if (fd.get() < 0) {
    TRACE_ERR("open error(0x%x)\n", errno);
    std::perror("device_info");
    return -1;
  }
  unsigned long sectors = 0;
  if (plat_ioctl(fd.get(), BLKGETSIZE, &sectors) < 0) {
    TRACE_ERR("ioctl BLKETSIZE error(0x%x)\n", errno);
    std::perror("device_info");
    return -1;
  }
  if (plat_close(fd.release()) < 0) {
    TRACE_ERR("close error(0x%x)\n", errno);
    std::perror("device_info");
    return -1;
  }
  const unsigned long mb = sectors / 2048;
  info->total_size_in_mega[info->partition_count] = mb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(mb);
  return 0;
}

int get_scsi_info(s_device_info* info) {
  if (!info) return -1;
  plat_fd fd(plat_open(info->device_path, O_RDONLY | O_NONBLOCK));
  if (fd.get() < 0) {
    TRACE_ERR("open error 0x%x\n", errno);
    return -1;
  }
  plat_scsi_idlun idlun;
  std::memset(&idlun, 0, sizeof idlun);
  if (plat_ioctl(fd.get(), SCSI_IOCTL_GET_IDLUN, &idlun) < 0) {
    TRACE_ERR("SCSI_IOCTL_GET_IDLUN error 0x%x\n", errno);
    return -1;
  }
  int host = 0;
  if (plat_ioctl(fd.get(), SCSI_IOCTL_GET_BUS_NUMBER, &host) < 0) {
    TRACE_ERR("SCSI_IOCTL_GET_BUS_NUMBER error 0x%x\n", errno);
    return -1;
  }
  info->scsi_host = static_cast<uint32_t>(host);
  info->scsi_channel = (idlun.dev_id >> 16) & 255;
  info->scsi_id = idlun.dev_id & 255;
  STO_GREEN("%s host %d channel %d id %d \n", info->device_path, static_cast<int>(info->scsi_host),
            static_cast<int>(info->scsi_channel), static_cast<int>(info->scsi_id));
  return 0;
}

std::recursive_mutex& storage_ops_mutex() { return s_ops; }

bool storage_table_initialised(void) { return s_initialised.load(); }

s_device_info* storage_table_find(const uint32_t* guid) {
  if (!guid) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(s_ops);
  for (int i = 0; i < s_device_count; ++i)
    if (std::memcmp(s_table[i].guid, guid, sizeof s_table[i].guid) == 0) return &s_table[i];
  return nullptr;
}

int storage_table_slot(const s_device_info* record) {
  return record >= s_table && record < s_table + MAX_STORAGE_DEVICE ? static_cast<int>(record - s_table) : -1;
}

void storage_set_scanned(uint32_t bus) {
  if (bus == STORAGE_BUS_IDE)
    s_ide_scanned.store(1);
  else
    s_usb_scanned.store(1);
}

void storage_table_reset(void) {
  std::lock_guard<std::recursive_mutex> lock(s_ops);
  std::memset(s_table, 0, sizeof s_table);
  std::memset(s_ata_cd, 0, sizeof s_ata_cd);
  s_device_count = s_ide_count = s_cd_count = s_usb_count = s_ata_cd_count = 0;
  s_initialised.store(false);
  s_ide_scanned.store(0);
  s_cd_scanned.store(0);
  s_usb_scanned.store(0);
  s_signal_note.store(0);
}
