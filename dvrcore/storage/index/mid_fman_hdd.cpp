/*
 * Keeps the list of recording disks and the list of mounted disks, and picks the disk to record to
 * or play from by the disks' recording times. hddman_start sets the start-up order. The mounted
 * list is read from /proc first, because hddman_install_hdd drops any disk it does not find there.
 * Entries are then inserted by name, sorted by start time and counted, and the segment lists are
 * built from them. Plugging or unplugging a disk rebuilds the segment lists while the
 * recording-disk lock is held, matching the lock order of mid_fman_eve_list.h. The storage-setup
 * calls turn the recording list and the USB devices into stoinfo rows, then apply usage changes
 * and erasures row by row.
 */
#include "mid_fman_hdd.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "log_sys.h"
#include "main_msg.h"
#include "mid_dbman_api.h"
#include "mid_fman_eve_files.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_hdd_defect.h"
#include "mid_fman_hdd_testing.h"
#include "mid_fman_storage_api.h"
#include "mid_util_list.h"
#include "mid_util_trace.h"
#include "mid_util_variant.h"
#include "plat_cmd.h"
#include "plat_exit.h"
#include "plat_fs.h"

namespace {

hdd_status s_hdd_status;

// Recursive because locked calls nest: plugin_rec_hdd holds it while calling hddman_view_hdd and
// hddman_setup_active_hdd_count, which take it again.
std::recursive_mutex s_list;
// Linked both ways through next and prev; both ends are null when no disk is listed.
hdd_entry* hard_disk_start_entry;
hdd_entry* hard_disk_last_entry;
// Entry count as of the last hddman_setup_active_hdd_count call; inserting or removing an entry
// does not change it by itself.
int s_active_count;
// Also counts devices later rejected for their usage, their mounting or an unreadable folder.
int s_rec_devices;  // recording devices found at start-up

// Mounted disks; rebuilt by check_mounted_hdds only.
std::mutex s_mounted_lock;
mounted_disk* s_mounted;
// Bit k stands for the IDE disk with letter 'a' + k that has a partition missing;
// s_unmounted_count counts those disks once each.
uint32_t s_unmounted_mask;
int s_unmounted_count;

using list_lock = std::lock_guard<std::recursive_mutex>;

// Running out of memory ends the process with status 255, so callers never see a null allocation.
[[noreturn]] void out_of_memory(int line) {
  std::fprintf(stderr, "[%s:%d]%s : error malloc() errno=%d\n", dvr_base_name(__FILE__), line, "hddman", errno);
  plat_exit(255);
}

// Device name of a disk name ("/mnt/hda3" gives "hda").
std::string device_of(const char* name) { return std::string(name).substr(5, 3); }

// Lets callers' entry pointers be checked against the list before their fields are used.
bool listed(const hdd_entry* e) {
  for (hdd_entry* p = hard_disk_start_entry; p; p = p->next)
    if (p == e) return true;
  return false;
}

bool recorded(const hdd_entry* e) { return e->start_time != HDD_NO_TIME && e->end_time != HDD_NO_TIME; }

// Takes at most 11 characters of the name, then adds the stream file name: "/mnt/hda3" gives
// "/mnt/hda3/MPEG_STREAM", cut to HDD_STREAM_PATH_MAX.
void stream_path(const hdd_entry* e, char* path) {
  std::snprintf(path, HDD_STREAM_PATH_MAX, "%.11s/%s", e->name, MPEG_STREAM);
}

// Runs the record-database converter (where the index kind has one); its
// status is only traced.
void run_converter(const plat_argv& argv) {
  if (!rec_index_has_converter()) return;
  TRACE2("start checking DB version in external HDD...\n");
  const int status = plat_run(argv);
  TRACE2("%s: status %d\n", plat_argv_text(argv).c_str(), status);
}

// Inserts before the first entry whose name is greater, else at the end.
void insert_by_name(hdd_entry* e) {
  hdd_entry* p = hard_disk_start_entry;
  while (p && std::strncmp(p->name, e->name, sizeof e->name) <= 0) p = p->next;
  list_insert_before(hard_disk_start_entry, hard_disk_last_entry, e, p);
}

void unlink_entry(hdd_entry* e) { list_unlink(hard_disk_start_entry, hard_disk_last_entry, e); }

// Orders the list by start time: each entry exchanges its fields (not the
// links) with every later entry that starts earlier.  Disks without
// recordings (HDD_NO_TIME) end up last.
void hddman_sort_by_start_time() {
  // Example with start times 300, 100 and 200. The first entry swaps with 100, giving 100, 300,
  // 200. The second entry then swaps with 200, giving 100, 200, 300. The links never change, only
  // the fields held in each node.
  for (hdd_entry* a = hard_disk_start_entry; a; a = a->next) {
    for (hdd_entry* b = a->next; b; b = b->next) {
      if (b->start_time >= a->start_time) continue;
      hdd_entry t = *a;
      std::memcpy(a->id, b->id, sizeof a->id);
      std::memcpy(a->name, b->name, sizeof a->name);
      a->total_size = b->total_size;
      a->start_time = b->start_time;
      a->end_time = b->end_time;
      a->kind = b->kind;
      a->usage = b->usage;
      std::memcpy(b->id, t.id, sizeof b->id);
      std::memcpy(b->name, t.name, sizeof b->name);
      b->total_size = t.total_size;
      b->start_time = t.start_time;
      b->end_time = t.end_time;
      b->kind = t.kind;
      b->usage = t.usage;
    }
  }
}

// A new entry for the device: id, name (the partition-3 mount path), kind.
// Null when the name does not fit the entry.
hdd_entry* new_entry(const uint8_t* id) {
  char name[STORAGE_TEXT] = {};
  get_stream_mount_path(id, name);
  // A name shorter than 9 characters cannot be a "/mnt/xxx3" path, and one that fills the field
  // would lose its terminator.
  if (std::strlen(name) < 9 || std::strlen(name) >= sizeof(hdd_entry::name)) {
    TRACE("bad stream folder name \"%.32s\"\n", name);
    return nullptr;
  }
  auto* e = static_cast<hdd_entry*>(std::calloc(1, sizeof(hdd_entry)));
  if (!e) out_of_memory(__LINE__);
  std::memcpy(e->id, id, sizeof e->id);
  std::memcpy(e->name, name, std::strlen(name) + 1);
  // Bus kind 0 is taken as internal and every other kind as USB.
  e->kind = get_hdd_bus_kind(id) == 0 ? HDD_KIND_INTERNAL : HDD_KIND_USB;
  e->start_time = e->end_time = HDD_NO_TIME;
  return e;
}

// Start and end time from the disk's partition-1 folder.  0 or -1.
int read_times(hdd_entry* e) {
  char folder[16];
  // Partition 1 of the same device, where the hour files lie: "/mnt/hda3" gives "/mnt/hda1".
  std::snprintf(folder, sizeof folder, "%.8s1", e->name);
  return hddman_get_start_end_time_of_hdd(folder, &e->start_time, &e->end_time);
}

// dev is the three-letter device name, compared in full with each mounted-disk name.
bool mounted_name(const std::string& dev) {
  std::lock_guard<std::mutex> lock(s_mounted_lock);
  for (const mounted_disk* m = s_mounted; m; m = m->next)
    if (dev == m->name) return true;
  return false;
}

// Empties the mounted-disk list and the unmounted mask and count (the
// mounted-disk lock held).
void free_mounted() {
  while (s_mounted) {
    mounted_disk* n = s_mounted->next;
    std::free(s_mounted);
    s_mounted = n;
  }
  s_unmounted_mask = 0;
  s_unmounted_count = 0;
}

// The row of the stoinfo record for a new group.
stoinfo_row* add_row(stoinfo* info) {
  // Null once all STOINFO_ROWS rows are in use; callers then skip the disk or stop.
  if (info->count >= STOINFO_ROWS) return nullptr;
  return &info->row[info->count++];
}

void add_id(stoinfo_row* row, const uint8_t* id) {
  // Devices past STOINFO_IDS are left out of the row without notice; each id is 12 bytes.
  if (row->num_dev >= STOINFO_IDS) return;
  std::memcpy(row->ids[row->num_dev++], id, 12);
}

}  // namespace

hdd_status* get_hdd_status() { return &s_hdd_status; }

std::recursive_mutex& hddman_list_mutex() { return s_list; }

void hddman_start() {
  // The earlier build forgets the defect markers of the last run first.
  if (dvr_build_is_earlier()) {
    plat_unlink("/root/hdd_defect_tmp");
    plat_unlink("/root/hdd_defect");
  }
  check_mounted_hdds();
  hddman_install_hdd();
  hddman_setup_active_hdd_count();
  hddman_view_hdd();
  // The searches walk the segment lists; they are built here so that the
  // recordings can be searched before the recorder starts writing.
  build_evelist();
  start_hdd_defect_watch();
}

// ------------------------------------------------------------ mounted disks

int check_mounted_hdds() {
  // The list is rebuilt from scratch on every call, under the mounted-disk lock.
  std::lock_guard<std::mutex> lock(s_mounted_lock);
  free_mounted();

  // Names of the mounted "hd" and "sd" devices, blank-separated.
  std::string mounted = " ";
  if (plat_file f{plat_fopen("/proc/mounts", "r")}) {
    char line[512];
    while (std::fgets(line, sizeof line, f.get())) {
      char dev[256];
      if (std::sscanf(line, "%255s", dev) != 1) continue;
      // Only first fields containing "hd" or "sd" are taken; the first five characters ("/dev/")
      // are cut off.
      if (!std::strstr(dev, "hd") && !std::strstr(dev, "sd")) continue;
      if (std::strlen(dev) > 5) mounted += std::string(dev + 5) + " ";
    }
    f.reset();
  }
  std::printf("check mounted hdd in %s\n", mounted.c_str());

  mounted_disk** tail = &s_mounted;
  auto append = [&](const std::string& dev) {
    auto* m = static_cast<mounted_disk*>(std::calloc(1, sizeof(mounted_disk)));
    if (!m) out_of_memory(__LINE__);
    std::snprintf(m->name, sizeof m->name, "%s", dev.c_str());
    m->partitions = 3;
    *tail = m;
    tail = &m->next;
  };
  auto has = [&](const std::string& dev, int part) {
    return mounted.find(" " + dev + std::to_string(part) + " ") != std::string::npos;
  };

  std::vector<std::string> ide;
  if (plat_dir d{plat_opendir("/proc/ide")}) {
    while (struct dirent* e = ::readdir(d.get()))
      if (std::strstr(e->d_name, "hd")) ide.emplace_back(e->d_name);
    d.reset();
  }
  // Sorted so that disks are appended in name order.
  std::sort(ide.begin(), ide.end());
  for (const std::string& dev : ide) {
    char media[32] = {};
    plat_file f(plat_fopen(("/proc/ide/" + dev + "/media").c_str(), "r"));
    if (!f) continue;
    // Only IDE entries whose media file begins with "disk" are checked.
    const bool disk = std::fgets(media, sizeof media, f.get()) && std::strncmp(media, "disk", 4) == 0;
    f.reset();
    if (!disk) continue;
    bool all = true;
    // Stops at the first missing partition, so each disk adds one to the count and sets its
    // letter's bit once: "hdc" without "hdc2" sets bit 2 (mask 4).
    for (int part = 1; part <= 3 && all; ++part) {
      if (has(dev, part)) continue;
      all = false;
      const int letter = dev.size() > 2 ? dev[2] - 'a' : -1;
      if (letter >= 0 && letter < 32) s_unmounted_mask |= 1u << letter;
      s_unmounted_count++;
      std::printf("*** %s is not mounted!\n", dev.c_str());
    }
    if (all) {
      append(dev);
      std::printf("*** add mounted %s!\n", dev.c_str());
    }
  }
  // Only sda and sdb are looked for among the SCSI names, and they are never counted as unmounted.
  for (const char* dev : {"sda", "sdb"})
    if (has(dev, 1) && has(dev, 2) && has(dev, 3)) append(dev);
  for (const mounted_disk* m = s_mounted; m; m = m->next) std::printf("Found: %s\n", m->name);
  return 0;
}

int report_unmounted_hdds() {
  uint32_t mask;
  int count;
  {
    std::lock_guard<std::mutex> lock(s_mounted_lock);
    mask = s_unmounted_mask;
    count = s_unmounted_count;
  }
  const int devices = s_rec_devices;
  // A report goes out when any IDE disk lacks a partition or when no recording device was found at
  // all. The mask and count are copied under the lock and sent as they are.
  if (mask == 0 && devices > 0) {
    std::printf("send_msg %d: All hdds (%d) are mounted! flag -> %u\n", static_cast<int>(msg_hdd_failure), devices,
                mask);
    return 0;
  }
  send_message(msg_hdd_failure, mask, static_cast<uintptr_t>(count), static_cast<uintptr_t>(devices), 1);
  std::printf("send_msg %d: umounted hdds exist! flag -> %u total hdd -> %d\n", static_cast<int>(msg_hdd_failure), mask,
              devices);
  write_syslog(SYSLOG_HDD_FAILURE);
  return 0;
}

const mounted_disk* hddman_mounted_disks() { return s_mounted; }
uint32_t hddman_unmounted_mask() { return s_unmounted_mask; }
int hddman_unmounted_count() { return s_unmounted_count; }
int hddman_rec_device_count() { return s_rec_devices; }

// ------------------------------------------------------------------- list

int hddman_install_hdd() {
  // The database converter runs before the devices are scanned.
  run_converter({"DBconv", "+internal", "+external"});
  refresh_storage_devices();
  uint8_t ids[MAX_STORAGE_DEVICE][12];
  const int n = scan_rechdd_storage(ids);
  s_rec_devices = n;
  list_lock lock(s_list);
  for (int i = 0; i < n; ++i) {
    hdd_entry* e = new_entry(ids[i]);
    if (!e) continue;
    // USB disks are attached here and report their own usage; every other disk is taken as an
    // internal recording disk.
    if (e->kind == HDD_KIND_USB) {
      char mp[STORAGE_TEXT];
      if (attach_storage(ids[i], mp) < 0) TRACE("cannot mount %s\n", e->name);
      e->usage = get_storage_usage(ids[i]);
    } else {
      e->usage = INTER_USAGE;
    }
    // Only recording usages stay; a USB disk with any other usage is detached again.
    if (e->usage != INTER_USAGE && e->usage != EXTER_USAGE) {
      detach_storage(ids[i]);
      TRACE("Invalid usage %d\n", e->usage);
      std::free(e);
      continue;
    }
    // Checked against the list made by check_mounted_hdds, so that call must come first.
    if (!mounted_name(device_of(e->name))) {
      TRACE("%s is not mounted correctly\n", e->name);
      std::free(e);
      continue;
    }
    e->total_size = static_cast<uint64_t>(get_hdd_total_size(e->name));
    // A partition-1 folder that does not open drops the disk.
    if (read_times(e) != 0) {
      std::free(e);
      continue;
    }
    insert_by_name(e);
  }
  hddman_view_hdd();
  // Entries go in by name, and the list is reordered by start time once every disk is in.
  hddman_sort_by_start_time();
  return 0;
}

// Unlike the start-up install, this checks neither the mounted list nor the usage. Times are read
// only for EXTER_USAGE; other disks keep HDD_NO_TIME. The result is -1 only for a bad name or an
// unreadable folder.
int plugin_rec_hdd(const uint8_t* id) {
  run_converter({"DBconv", "+external"});
  hdd_entry* e = new_entry(id);
  if (!e) return -1;
  e->usage = get_storage_usage(id);
  e->total_size = static_cast<uint64_t>(get_hdd_total_size(e->name));
  if (e->usage == EXTER_USAGE) {
    TRACE("DEVICE(%s) is EXTEND_USAGE\n", e->name);
    if (read_times(e) != 0) {
      std::free(e);
      return -1;
    }
  }
  list_lock lock(s_list);
  insert_by_name(e);
  hddman_view_hdd();
  hddman_sort_by_start_time();
  hddman_setup_active_hdd_count();
  hddman_view_hdd();
  // The segment lists are rebuilt while the recording-disk lock is held, which is the order the
  // segment list requires.
  build_evelist();
  return 0;
}

// Removes the first entry with this id. The count and the segment lists are redone even when no
// entry matched, and the result is 3 in every case.
int unplug_rec_hdd(const uint8_t* id) {
  list_lock lock(s_list);
  for (hdd_entry* e = hard_disk_start_entry; e; e = e->next) {
    if (std::memcmp(e->id, id, sizeof e->id) != 0) continue;
    unlink_entry(e);
    std::free(e);
    break;
  }
  hddman_setup_active_hdd_count();
  hddman_view_hdd();
  build_evelist();
  return 3;
}

int hddman_setup_active_hdd_count() {
  list_lock lock(s_list);
  int n = 0;
  for (hdd_entry* e = hard_disk_start_entry; e; e = e->next) n++;
  s_active_count = n;
  return n;
}

int hddman_get_active_hdd_count() {
  list_lock lock(s_list);
  return s_active_count;
}

void hddman_view_hdd() {
  list_lock lock(s_list);
  std::fprintf(stderr, "==============INTERNAL & EXTEND HDD List==============\n");
  for (hdd_entry* e = hard_disk_start_entry; e; e = e->next)
    std::fprintf(stderr, "%s: kind %d usage %d size %" PRIu64 " time %d - %d\n", e->name, e->kind, e->usage,
                 e->total_size, e->start_time, e->end_time);
  std::fprintf(stderr, "==============INTERNAL & EXTEND HDD List==============\n");
}

int64_t get_hdd_total_size(const char* name) {
  char path[STORAGE_TEXT];
  // Reads a decimal size from "<name>/HDDSIZE". A missing or empty file gives 0, and so does text
  // that strtoll cannot read.
  std::snprintf(path, sizeof path, "%s/HDDSIZE", name);
  plat_file f(plat_fopen(path, "r"));
  if (!f) {
    TRACE("error fopen(%s)\n", path);
    return 0;
  }
  char line[32] = {};
  const bool read = std::fgets(line, sizeof line, f.get()) != nullptr;
  return read ? std::strtoll(line, nullptr, 10) : 0;
}

int hddman_get_start_end_time_of_hdd(const char* folder, int32_t* start, int32_t* end) {
  // Example: 3600.db2 holding records 3605 to 7100 and 7200.db2 holding 7210 to 9000 give start
  // 3605 and end 9000. A folder with no readable, non-empty index gives HDD_NO_TIME for both and
  // still returns 0.
  plat_dir d(plat_opendir(folder));
  if (!d) {
    TRACE("error opendir(%s) errno(%d)\n", folder, errno);
    *start = *end = -1;
    return -1;
  }
  int32_t first = HDD_NO_TIME, last = HDD_NO_TIME;
  bool any = false;
  while (struct dirent* de = ::readdir(d.get())) {
    const char* n = de->d_name;
    // Hour index files only: "<hour>.db2" (the index kind's names).
    if (n[0] < '0' || n[0] > '9' || !is_db_file_name(n)) continue;
    const std::string path = std::string(folder) + "/" + n;
    dbcursor* c = dvr_db_rdopen(path.c_str());
    if (!c) continue;
    rec_index_key k;
    if (dvr_db_get_first_record(c, &k, nullptr) == 0) {
      const int32_t t = static_cast<int32_t>(k.sec);
      if (!any || t < first) first = t;
      // The end is updated only for a file whose first record was found.
      if (dvr_db_get_last_record(c, &k, nullptr) == 0) {
        const int32_t u = static_cast<int32_t>(k.sec);
        if (!any || u > last) last = u;
      }
      any = true;
    }
    dvr_db_close(c);
  }
  d.reset();
  *start = first;
  *end = last;
  return 0;
}

// -------------------------------------------------- recording and playback

int hddman_request_new_file(hdd_entry** current, char* path, uint64_t* size) {
  // Steps to the next disk in list order. An unknown or unlisted current disk starts at the first
  // disk with 0. From the last disk the choice wraps to the first with -1. Otherwise the next disk
  // gives 0 only when it has no start time, else -1.
  hddman_view_hdd();
  list_lock lock(s_list);
  if (!hard_disk_start_entry) {
    TRACE("no recording disk\n");
    return -1;
  }
  hdd_entry* cur = current && listed(*current) ? *current : nullptr;
  hdd_entry* next;
  int ret;
  if (!cur) {
    next = hard_disk_start_entry;
    ret = 0;
  } else if (!cur->next) {
    next = hard_disk_start_entry;
    ret = -1;
  } else {
    next = cur->next;
    ret = next->start_time != HDD_NO_TIME ? -1 : 0;
  }
  if (current) *current = next;
  char p[HDD_STREAM_PATH_MAX];
  stream_path(next, p);
  // path receives the full HDD_STREAM_PATH_MAX bytes, so its buffer must be at least that long.
  if (path) std::memcpy(path, p, sizeof p);
  if (size) *size = next->total_size;
  TRACE("Next stream file : %s,(ret:%d)\n", p, ret);
  return ret;
}

hdd_entry* hddman_latest_disk(char* path, uint64_t* size) {
  list_lock lock(s_list);
  hdd_entry* best = nullptr;
  for (hdd_entry* e = hard_disk_start_entry; e; e = e->next)
    if (e->end_time != HDD_NO_TIME && (!best || e->end_time > best->end_time)) best = e;
  // Falls back to the first entry when no disk has an end time; the result is null only for an
  // empty list.
  if (!best) best = hard_disk_start_entry;
  if (!best) return nullptr;
  if (path) stream_path(best, path);
  if (size) *size = best->total_size;
  return best;
}

int hddman_disk_for_time(int32_t time, char* path) {
  list_lock lock(s_list);
  // Example with disks A (100 to 500) and B (800 to 900). Time 300 picks A. Time 600 lies in
  // neither and is before B's end 900, so it picks B, the earliest start after it. Time 950 picks
  // B as the latest end. Time 50 picks A.
  hdd_entry* in[2] = {};
  int found = 0;
  for (hdd_entry* e = hard_disk_start_entry; e && found < 2; e = e->next)
    if (recorded(e) && e->start_time <= time && time <= e->end_time) in[found++] = e;
  hdd_entry* pick = nullptr;
  if (found == 2) {
    // When two disks hold the time, the one that started later wins; on a tie, the second in list
    // order wins.
    pick = in[1]->start_time >= in[0]->start_time ? in[1] : in[0];
  } else if (found == 1) {
    pick = in[0];
  } else {
    hdd_entry* after = nullptr;   // smallest start at or after the time
    hdd_entry* latest = nullptr;  // greatest end
    for (hdd_entry* e = hard_disk_start_entry; e; e = e->next) {
      if (!recorded(e)) continue;
      if (e->start_time >= time && (!after || e->start_time < after->start_time)) after = e;
      if (!latest || e->end_time > latest->end_time) latest = e;
    }
    if (latest && time >= latest->end_time)
      pick = latest;
    else
      pick = after;
  }
  if (!pick) return -1;
  if (path) stream_path(pick, path);
  return 0;
}

int hddman_req_nxt_file(char* path, int direction, int32_t time) {
  if (!path || (direction != 1 && direction != 2)) return -1;
  list_lock lock(s_list);
  hdd_entry* start = nullptr;
  for (hdd_entry* e = hard_disk_start_entry; e; e = e->next)
    if (std::strncmp(e->name, path, 8) == 0) {
      start = e;
      break;
    }
  if (!start) return -1;
  hdd_entry* e = start;
  for (;;) {
    // Circles forward (1) or backward (2) with wrap-around and skips disks without an end time.
    // Forward stops at a disk ending at or after the time, backward at one starting at or before
    // it.
    e = direction == 1 ? (e->next ? e->next : hard_disk_start_entry) : (e->prev ? e->prev : hard_disk_last_entry);
    if (e == start) {
      TRACE2("no more available hdd");
      return -1;
    }
    if (e->end_time == HDD_NO_TIME) continue;
    if (direction == 1 ? time <= e->end_time : time >= e->start_time) break;
  }
  char eve[64];
  // Example: time 7300 on "/mnt/hdb3" looks for "/mnt/hdb1/7200.eve". The result is 0 when it
  // exists and 1 when it does not; either way path becomes that disk's stream path.
  std::snprintf(eve, sizeof eve, "%.8s1/%d.eve", e->name, time - time % 3600);
  const int ret = plat_exists(eve) ? 0 : 1;
  stream_path(e, path);
  TRACE("next hdd  is %s\n", path);
  return ret;
}

int hddman_update_recording_time(hdd_entry* entry, int32_t time) {
  list_lock lock(s_list);
  if (!entry || !listed(entry)) {
    TRACE2("entry == NULL\n");
    return -1;
  }
  entry->end_time = time;
  // The first recorded time also becomes the start time.
  if (entry->start_time == HDD_NO_TIME) entry->start_time = time;
  return 0;
}

int hddman_update_start_time(const char* name, int32_t time) {
  list_lock lock(s_list);
  for (hdd_entry* e = hard_disk_start_entry; e; e = e->next)
    if (name && std::strncmp(e->name, name, 8) == 0) {
      e->start_time = time;
      return 0;
    }
  TRACE2("hard_disk_start_entry == NULL\n");
  return -1;
}

hdd_entry* hddmanager_get_first_entry() {
  list_lock lock(s_list);
  return hard_disk_start_entry;
}

hdd_entry* hddmanager_get_last_entry() {
  list_lock lock(s_list);
  return hard_disk_last_entry;
}

int32_t hddman_first_start_time() {
  list_lock lock(s_list);
  return hard_disk_start_entry ? hard_disk_start_entry->start_time : HDD_NO_TIME;
}

int hddman_find_entry(const uint8_t* id, hdd_entry** out) {
  list_lock lock(s_list);
  for (hdd_entry* e = hard_disk_start_entry; e; e = e->next)
    if (id && std::memcmp(e->id, id, sizeof e->id) == 0) {
      if (out) *out = e;
      return 0;
    }
  return -1;
}

int list_internal_hdd_names(char (*out)[12]) {
  list_lock lock(s_list);
  int n = 0;
  // Copies the names of internal-usage disks only, at most MAX_STORAGE_DEVICE of them, and returns
  // how many.
  for (hdd_entry* e = hard_disk_start_entry; e && n < MAX_STORAGE_DEVICE; e = e->next)
    if (e->usage == INTER_USAGE) std::memcpy(out[n++], e->name, sizeof e->name);
  return n;
}

int get_rec_hdd_size(const hdd_entry* entry, uint64_t* used, uint64_t* total) {
  list_lock lock(s_list);
  if (!entry || !listed(entry)) return -1;
  const int64_t size = get_hdd_total_size(entry->name);
  int64_t u = 0;
  // A disk with neither time set reports 0 used.
  if (entry->start_time != HDD_NO_TIME || entry->end_time != HDD_NO_TIME) {
    uint64_t first = 0, last = 0;
    if (get_hdd_first_item(0xFFFF, entry->name, nullptr, &first) != 0) first = 0;
    if (get_hdd_last_item(0xFFFF, entry->name, nullptr, &last) != 0) last = 0;
    u = static_cast<int64_t>(last) - static_cast<int64_t>(first);
    // Example: size 1000, first 800, last 200. The difference is -600, so used becomes 1000 - 800
    // + 200 = 400.
    if (u < 0) u = size - static_cast<int64_t>(first) + static_cast<int64_t>(last);  // the stream wrapped
  }
  TRACE("[%s] Total File Size = %" PRId64 " : Used File Size = %" PRId64 "\n", entry->name, size, u);
  if (used) *used = static_cast<uint64_t>(u);
  if (total) *total = static_cast<uint64_t>(size);
  return 0;
}

// ---------------------------------------------------------- storage setup

int get_stoinfo(stoinfo* info) {
  // A null info returns 0 with nothing filled.
  if (!info) return 0;
  std::memset(info, 0, sizeof *info);
  refresh_storage_devices();
  {
    list_lock lock(s_list);
    // All internal disks share one row, made when the first one is met; every other recording disk
    // gets a row of its own.
    stoinfo_row* internal = nullptr;
    for (hdd_entry* e = hard_disk_start_entry; e; e = e->next) {
      stoinfo_row* row;
      if (e->usage == INTER_USAGE) {
        if (!internal) internal = add_row(info);
        row = internal;
      } else {
        row = add_row(info);
      }
      if (!row) continue;
      int bus = 0;
      get_storage_bus(e->id, &bus);
      row->bus = static_cast<uint32_t>(bus);
      row->kind = STORAGE_KIND_USB_HDD;
      row->usage = static_cast<uint32_t>(e->usage);
      uint64_t used = 0, total = 0;
      get_rec_hdd_size(e, &used, &total);
      add_id(row, e->id);
      row->used += used;
      row->total += total;
    }
  }
  uint8_t ids[MAX_STORAGE_DEVICE][12];
  const int n = scan_usb_storage(ids);
  for (int i = 0; i < n; ++i) {
    int bus = -1, kind = -1;
    get_storage_bus(ids[i], &bus);
    get_storage_devtype(ids[i], &kind);
    // Only USB devices that are neither CD nor DVD and not already listed as recording disks are
    // added.
    if (bus != STORAGE_BUS_USB || kind == STORAGE_KIND_CD || kind == STORAGE_KIND_DVD) continue;
    if (hddman_find_entry(ids[i], nullptr) == 0) continue;  // listed above
    int64_t total = get_storage_totalsize(ids[i]);
    int64_t used = total - get_storage_freesize(ids[i]);
    // Less than 1 MiB used counts as none.
    if (used < (1 << 20)) used = 0;
    int usage = get_storage_usage(ids[i]);
    // An extended-usage candidate is plugged in as a recording disk here, and its sizes are then
    // taken from the recording list instead of the file system.
    if (usage == EXTER_USAGE) {
      if (check_ext_hdd_candidate(ids[i]) != 1) {
        TRACE2("uncorrect extended hdd candidate\n");
        continue;
      }
      TRACE2("extended hdd candidate\n");
      char mp[STORAGE_TEXT];
      if (attach_storage(ids[i], mp) < 0) TRACE("cannot mount the extended disk\n");
      plugin_rec_hdd(ids[i]);
      hdd_entry* e = nullptr;
      uint64_t u = 0, t = 0;
      if (hddman_find_entry(ids[i], &e) == 0) get_rec_hdd_size(e, &u, &t);
      used = static_cast<int64_t>(u);
      total = static_cast<int64_t>(t);
    } else {
      // Any other usage is shown as backup.
      usage = BACKUP_USAGE;
    }
    stoinfo_row* row = add_row(info);
    if (!row) break;
    row->bus = static_cast<uint32_t>(bus);
    row->kind = static_cast<uint32_t>(kind);
    row->usage = static_cast<uint32_t>(usage);
    add_id(row, ids[i]);
    row->used = static_cast<uint64_t>(used < 0 ? 0 : used);
    row->total = static_cast<uint64_t>(total < 0 ? 0 : total);
  }
  return 0;
}

uint32_t apply_storage_setup(const int* old_usage, const int* new_usage, int* erase, stoinfo* info, int rows) {
  uint32_t failed = 0;
  if (!old_usage || !new_usage || !erase || !info) return 0;
  // Returns the rows whose usage change failed as a bit mask: failures in rows 0 and 2 give 0x5.
  for (int i = 0; i < rows && i < STOINFO_ROWS; ++i) {
    TRACE("usage[%d] = %d  --> %d\n", i, old_usage[i], new_usage[i]);
    if (old_usage[i] != new_usage[i]) {
      // A successful change replaces the erase, so the row's erase flag is cleared.
      if (setup_ext_hdd(info, i, new_usage[i]) != 0)
        failed |= 1u << i;
      else
        erase[i] = 0;
    }
    TRACE("ease[%d] = %d\n", i, erase[i]);
    if (erase[i] == 1) erase_stoinfo_row(info, i);
  }
  return failed;
}

int setup_ext_hdd(stoinfo* info, int row, int usage) {
  if (!info || row < 0 || row >= STOINFO_ROWS) return -1;
  stoinfo_row& r = info->row[row];
  if (static_cast<int>(r.usage) == usage) {
    TRACE("no need to chage usage...(%d)\n", usage);
    return 0;
  }
  const int n = std::min<int>(static_cast<int>(r.num_dev), STOINFO_IDS);
  // A row leaving EXTER_USAGE first has every device erased and removed from the recording list.
  if (r.usage == EXTER_USAGE) {
    for (int i = 0; i < n; ++i) {
      erase_rec_hdd(r.ids[i], EXTER_USAGE);
      unplug_rec_hdd(r.ids[i]);
    }
  }
  int rc = 0;
  for (int i = 0; i < n; ++i) {
    // Extended usage is set only for USB hard-disk rows. Any other pair of usage and kind, apart
    // from backup, ends the call with -1 at the first device.
    if (usage == EXTER_USAGE && r.kind == STORAGE_KIND_USB_HDD) {
      if (prepare_rechdd(r.ids[i], EXTER_USAGE) != 0 || plugin_rec_hdd(r.ids[i]) != 0) rc = -1;
    } else if (usage == BACKUP_USAGE) {
      if (format_storage(r.ids[i]) != 0) rc = -1;
    } else {
      TRACE("Invalid usage : %d\n", usage);
      return -1;
    }
  }
  return rc;
}

int erase_stoinfo_row(stoinfo* info, int row) {
  if (!info || row < 0 || row >= STOINFO_ROWS) return 0;
  stoinfo_row& r = info->row[row];
  const int n = std::min<int>(static_cast<int>(r.num_dev), STOINFO_IDS);
  // Recording rows lose their record files. Backup rows are formatted device by device, and a
  // format failure is only traced.
  if (r.usage == INTER_USAGE || r.usage == EXTER_USAGE) {
    for (int i = 0; i < n; ++i) erase_rec_hdd(r.ids[i], static_cast<int>(r.usage));
  } else if (r.usage == BACKUP_USAGE) {
    for (int i = 0; i < n; ++i)
      if (format_storage(r.ids[i]) != 0) TRACE("format of backup device %d failed\n", i);
    set_stoage_man_change(10);
  }
  return 0;
}

int erase_rec_hdd(const uint8_t* id, int usage) {
  list_lock lock(s_list);
  TRACE("hddmanager_get_first_entry()=%s\n", hard_disk_start_entry ? hard_disk_start_entry->name : "(null)");
  for (hdd_entry* e = hard_disk_start_entry; e; e = e->next) {
    if (e->usage != usage) continue;
    // For INTER_USAGE the id is ignored and every internal disk is erased; for EXTER_USAGE only
    // the disk with this id is erased.
    if (usage == EXTER_USAGE && (!id || std::memcmp(e->id, id, sizeof e->id) != 0)) continue;
    TRACE("erase hdd %s\n", e->name);
    char folder[16];
    std::snprintf(folder, sizeof folder, "%.8s1", e->name);
    if (plat_dir d{plat_opendir(folder)}) {
      // Names are gathered first and deleted after the directory is closed, so the listing is not
      // read while it changes.
      std::vector<std::string> doomed;
      while (struct dirent* de = ::readdir(d.get()))
        if (std::strstr(de->d_name, ".eve") || rec_index_owns_file(de->d_name))
          doomed.push_back(std::string(folder) + "/" + de->d_name);
      d.reset();
      for (const std::string& p : doomed) {
        TRACE("rm %s\n", p.c_str());
        plat_unlink(p.c_str());
      }
    }
    plat_unlink((std::string(folder) + "/overwrite").c_str());
    // Called with the recording-disk lock held, which the segment list's lock order allows.
    clear_hdd_eve_list(e->name);
    e->start_time = e->end_time = HDD_NO_TIME;
  }
  return 0;
}

bool hddman_consistent(std::string* why) {
  // Reports the rule with the entry's name, read up to the field size, in *why and returns false.
  auto broken = [why](const std::string& rule, const hdd_entry* e) {
    if (why) *why = e ? rule + " (" + std::string(e->name, strnlen(e->name, sizeof e->name)) + ")" : rule;
    return false;
  };
  list_lock lock(s_list);
  constexpr int kMaxDisks = 1000;  // more can only be a loop
  int n = 0;
  const hdd_entry* before = nullptr;
  for (const hdd_entry* e = hard_disk_start_entry; e; e = e->next) {
    if (++n > kMaxDisks) return broken("the list does not end", before);
    if (e->prev != before) return broken("links disagree", e);
    // A name must be exactly 9 characters of the form "/mnt/xxx3".
    if (strnlen(e->name, sizeof e->name) != 9 || std::strncmp(e->name, "/mnt/", 5) != 0 || e->name[8] != '3')
      return broken("not a partition-3 mount path", e);
    if (e->kind != HDD_KIND_INTERNAL && e->kind != HDD_KIND_USB) return broken("no disk kind", e);
    if ((e->start_time == HDD_NO_TIME) != (e->end_time == HDD_NO_TIME)) return broken("one recording time only", e);
    for (const hdd_entry* o = hard_disk_start_entry; o != e; o = o->next)
      if (std::strncmp(o->name, e->name, sizeof e->name) == 0) return broken("a disk twice", e);
    before = e;
  }
  if (hard_disk_last_entry != before) return broken("the last pointer is not the last entry", hard_disk_last_entry);
  return true;
}

void hddman_reset() {
  {
    list_lock lock(s_list);
    while (hard_disk_start_entry) {
      hdd_entry* e = hard_disk_start_entry;
      unlink_entry(e);
      std::free(e);
    }
    s_active_count = 0;
    s_rec_devices = 0;
  }
  // The list lock is released before the mounted-disk lock is taken, so the two are never held
  // together.
  std::lock_guard<std::mutex> lock(s_mounted_lock);
  free_mounted();
}
