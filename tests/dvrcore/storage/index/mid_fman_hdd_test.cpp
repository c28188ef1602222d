// The recording-disk list on the simulated board: disks prepared as the boot
// preparation leaves them, hour index files written through the record
// index, the choices of the next stream file and of the disk for a time, used
// sizes across the stream's wrap, the storage information rows and usage
// changes of a USB disk, erasing, the unmounted-disk report and the defect
// watch.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_sys.h"
#include "main_controller.h"
#include "main_controller_testing.h"
#include "mid_dbman_api.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_defect.h"
#include "mid_fman_hdd_defect_testing.h"
#include "mid_fman_hdd_testing.h"
#include "mid_fman_storage_api.h"
#include "mid_storage_main.h"
#include "mid_util_first_hdd.h"
#include "mid_util_variant_testing.h"
#include "plat_fs.h"
#include "recording_disks_fixture.h"
#include "sim_disks.h"
#include "sim_mounts.h"
#include "test_control_spy.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// Messages of an id that reached the controller.
std::vector<dvr_message> taken(uint32_t id) { return test_spy_taken(id); }

// A field of the packed storage information, copied out.
template <class T>
T field(T v) {
  return v;
}

class HddList : public recording_disks_fixture {
 protected:
  HddList() {
    first_hdd_init();
    test_spy_install("spy");
  }
  ~HddList() override {
    test_spy_remove();
    // Later tests of this program start without a first disk.
    plat_unlink("/root/first_hdd");
    first_hdd_init();
  }

  static std::vector<hdd_entry*> entries() {
    std::vector<hdd_entry*> out;
    expect_lists_hold();
    for (hdd_entry* e = hddmanager_get_first_entry(); e; e = e->next) out.push_back(e);
    return out;
  }
  static std::vector<std::string> names() {
    std::vector<std::string> out;
    for (hdd_entry* e : entries()) out.emplace_back(e->name);
    return out;
  }
  int64_t hddsize(const char* disk) { return std::atoll(test_sandbox::read_file(sb.host(disk) + "/HDDSIZE").c_str()); }
};

// Disks enter the list by name, then stand by their first recording; a disk
// without index files keeps "no time" and stands last.  Only hour files
// count ("<digits>.db2" with items).
TEST_F(HddList, InstallOrdersDisksByFirstRecording) {
  add_disk("hdb", 16);
  add_disk("hdc", 17);
  put_hour("/mnt/hda1", kHour + 7200, {{kHour + 7210, 0}, {kHour + 9000, 4096}});
  put_hour("/mnt/hdb1", kHour, {{kHour + 5, 0}, {kHour + 3000, 8192}});
  put_hour("/mnt/hdb1", kHour + 3600, {{kHour + 3601, 9000}});
  dvr_db_close(dvr_db_open("/mnt/hdc1", kHour + 3600, 1));  // an hour file without items
  test_sandbox::write_file(sb.host("/mnt/hdc1/notes.db2"), "not an index");
  sb.runner().clear();
  install();

  EXPECT_EQ(names(), (std::vector<std::string>{"/mnt/hdb3", "/mnt/hda3", "/mnt/hdc3"}));
  const auto e = entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0]->start_time, static_cast<int32_t>(kHour + 5));
  EXPECT_EQ(e[0]->end_time, static_cast<int32_t>(kHour + 3601));
  EXPECT_EQ(e[1]->start_time, static_cast<int32_t>(kHour + 7210));
  EXPECT_EQ(e[1]->end_time, static_cast<int32_t>(kHour + 9000));
  EXPECT_EQ(e[2]->start_time, HDD_NO_TIME);
  EXPECT_EQ(e[2]->end_time, HDD_NO_TIME);
  EXPECT_EQ(e[0]->total_size, 16 * kMiB);
  EXPECT_EQ(e[1]->total_size, static_cast<uint64_t>(hddsize("/mnt/hda3")));
  for (hdd_entry* d : e) {
    EXPECT_EQ(d->kind, HDD_KIND_INTERNAL);
    EXPECT_EQ(d->usage, INTER_USAGE);
    EXPECT_EQ(hddman_find_entry(d->id, nullptr), 0);
  }
  EXPECT_EQ(hddman_get_active_hdd_count(), 3);
  EXPECT_EQ(hddman_rec_device_count(), 3);
  EXPECT_EQ(hddman_first_start_time(), static_cast<int32_t>(kHour + 5));
  EXPECT_EQ(hddmanager_get_last_entry(), e[2]);
  char internal[16][12];
  EXPECT_EQ(list_internal_hdd_names(internal), 3);
  EXPECT_STREQ(internal[0], "/mnt/hdb3");
  EXPECT_EQ(sb.runner().log().front(), "DBconv +internal +external");

  std::vector<std::string> mounted;
  for (const mounted_disk* m = hddman_mounted_disks(); m; m = m->next) mounted.emplace_back(m->name);
  EXPECT_EQ(mounted, (std::vector<std::string>{"hda", "hdb", "hdc"}));
  EXPECT_EQ(hddman_unmounted_mask(), 0u);

  // All mounted: nothing reported, nothing logged.
  open_log_dbs();
  report_unmounted_hdds();
  EXPECT_TRUE(taken(msg_hdd_failure).empty());
  EXPECT_EQ(read_syslog_all(), 0);
  close_log_dbs();

  // The writer's updates: the end moves, the start only while there is none.
  EXPECT_EQ(hddman_update_recording_time(e[2], kHour + 20000), 0);
  expect_lists_hold();
  EXPECT_EQ(hddman_update_recording_time(e[2], kHour + 20100), 0);
  expect_lists_hold();
  EXPECT_EQ(e[2]->start_time, static_cast<int32_t>(kHour + 20000));
  EXPECT_EQ(e[2]->end_time, static_cast<int32_t>(kHour + 20100));
  EXPECT_EQ(hddman_update_recording_time(nullptr, 1), -1);
  expect_lists_hold();
  hdd_entry stranger{};
  EXPECT_EQ(hddman_update_recording_time(&stranger, 1), -1) << "not listed";
  expect_lists_hold();
  EXPECT_EQ(hddman_update_start_time("/mnt/hda1/1.eve", 77), 0);
  expect_lists_hold();
  EXPECT_EQ(e[1]->start_time, 77);
  EXPECT_EQ(hddman_update_start_time("/mnt/hdz3", 77), -1);
  expect_lists_hold();
}

// The list checker is not blind: one recording time without the other, a
// link that disagrees and a disk listed twice are each named; undone, the
// list holds.
TEST_F(HddList, CheckerNamesABrokenRule) {
  add_disk("hdb", 16);
  install();
  std::vector<hdd_entry*> e = entries();
  ASSERT_EQ(e.size(), 2u);
  auto broken = [] {
    std::string why;
    const bool held = hddman_consistent(&why);
    EXPECT_TRUE(why.empty() == held) << why;
    return why;
  };
  const int32_t end = e[1]->end_time;
  e[1]->end_time = e[1]->start_time == HDD_NO_TIME ? 1 : HDD_NO_TIME;
  EXPECT_EQ(broken(), "one recording time only (" + std::string(e[1]->name) + ")");
  e[1]->end_time = end;
  EXPECT_EQ(broken(), "");
  e[1]->prev = nullptr;
  EXPECT_EQ(broken(), "links disagree (" + std::string(e[1]->name) + ")");
  e[1]->prev = e[0];
  char name[sizeof e[1]->name];
  std::memcpy(name, e[1]->name, sizeof name);
  std::memcpy(e[1]->name, e[0]->name, sizeof name);
  EXPECT_EQ(broken(), "a disk twice (" + std::string(e[0]->name) + ")");
  std::memcpy(e[1]->name, name, sizeof name);
  EXPECT_EQ(broken(), "");
}

// A disk with an unmounted partition is marked once, not listed, and reported
// with msg_hdd_failure and one "HDD Failure" entry.
TEST_F(HddList, UnmountedPartitionIsReportedOnceAndLeftOut) {
  add_disk("hdb", 16);
  ASSERT_EQ(sim_umount("/mnt/hdb2"), 0);
  ASSERT_EQ(sim_umount("/mnt/hdb3"), 0);
  install();
  EXPECT_EQ(hddman_unmounted_mask(), 0x2u);
  EXPECT_EQ(hddman_unmounted_count(), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"/mnt/hda3"}));

  open_log_dbs();
  report_unmounted_hdds();
  const auto msgs = taken(msg_hdd_failure);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].p1, 0x2u);
  EXPECT_EQ(msgs[0].p2, 1u);
  EXPECT_EQ(msgs[0].p3, 2u);  // recording devices
  ASSERT_EQ(read_syslog_all(), 1);
  EXPECT_EQ(get_syslog_entry(0)->code, 69u);
  close_log_dbs();
}

// The next stream file, the latest disk and the disk for a time over three
// disks whose times each case sets.
TEST_F(HddList, StreamFileChoices) {
  // Empty list: nothing to give, outputs untouched.
  hdd_entry* cur = nullptr;
  char path[HDD_STREAM_PATH_MAX] = "untouched";
  uint64_t size = 7;
  EXPECT_EQ(hddman_request_new_file(&cur, path, &size), -1);
  expect_lists_hold();
  EXPECT_STREQ(path, "untouched");
  EXPECT_EQ(hddman_latest_disk(path, &size), nullptr);
  EXPECT_EQ(hddman_disk_for_time(100, path), -1);

  add_disk("hdb", 16);
  add_disk("hdc", 17);
  install();
  const auto e = entries();  // all empty: by name
  ASSERT_EQ(e.size(), 3u);
  auto set = [&](int i, int32_t s, int32_t t) {
    e[i]->start_time = s;
    e[i]->end_time = t;
  };
  const int32_t N = HDD_NO_TIME;

  // Next file: empty disks follow with 0, recorded ones and the wrap with -1.
  set(0, 100, 200);
  set(1, N, N);
  set(2, N, N);
  cur = nullptr;
  EXPECT_EQ(hddman_request_new_file(&cur, path, &size), 0);
  expect_lists_hold();
  EXPECT_EQ(cur, e[0]);
  EXPECT_STREQ(path, "/mnt/hda3/MPEG_STREAM");
  EXPECT_EQ(hddman_request_new_file(&cur, path, &size), 0);
  expect_lists_hold();
  EXPECT_EQ(cur, e[1]);
  EXPECT_STREQ(path, "/mnt/hdb3/MPEG_STREAM");
  EXPECT_EQ(size, 16 * kMiB);
  set(2, 300, 400);
  EXPECT_EQ(hddman_request_new_file(&cur, path, &size), -1) << "hdc holds recordings";
  expect_lists_hold();
  EXPECT_EQ(cur, e[2]);
  EXPECT_EQ(size, 17 * kMiB);
  EXPECT_EQ(hddman_request_new_file(&cur, path, &size), -1) << "the list wraps";
  expect_lists_hold();
  EXPECT_EQ(cur, e[0]);
  hdd_entry gone{};
  cur = &gone;
  EXPECT_EQ(hddman_request_new_file(&cur, path, &size), 0) << "an unlisted entry counts as none";
  expect_lists_hold();
  EXPECT_EQ(cur, e[0]);

  struct row {
    int32_t s[3], t[3];  // start and end of hda, hdb, hdc
    int32_t time;
    const char* disk;  // expected, null: none
  };
  const row rows[] = {
      {{100, 300, 500}, {200, 400, 600}, 350, "hdb"},  // inside one span
      {{100, 150, N}, {300, 250, N}, 200, "hdb"},      // inside two: the later start
      {{100, 100, N}, {300, 250, N}, 200, "hdb"},      // equal starts: the second
      {{100, 300, 500}, {200, 400, 600}, 900, "hdc"},  // after all: the latest end
      {{100, 300, 500}, {200, 400, 600}, 600, "hdc"},  // at the latest end
      {{100, 300, 500}, {200, 400, 600}, 50, "hda"},   // before all: the nearest start after
      {{100, 300, 500}, {200, 400, 600}, 250, "hdb"},  // in a gap: the next start
      {{100, 300, N}, {200, 400, N}, 900, "hdb"},      // an empty disk is never chosen
      {{100, 300, N}, {200, 400, N}, 50, "hda"},      {{N, N, N}, {N, N, N}, 50, nullptr},
  };
  for (const row& r : rows) {
    for (int i = 0; i < 3; ++i) set(i, r.s[i], r.t[i]);
    std::strcpy(path, "untouched");
    const int rc = hddman_disk_for_time(r.time, path);
    if (!r.disk) {
      EXPECT_EQ(rc, -1) << r.time;
      continue;
    }
    EXPECT_EQ(rc, 0) << r.time;
    EXPECT_EQ(std::string(path), std::string("/mnt/") + r.disk + "3/MPEG_STREAM") << r.time << " " << r.s[0];
  }

  // Latest disk: the greatest end (the first of equal ones); none recorded: the first.
  set(0, 100, 600);
  set(1, 300, 600);
  set(2, N, N);
  EXPECT_EQ(hddman_latest_disk(path, &size), e[0]);
  EXPECT_STREQ(path, "/mnt/hda3/MPEG_STREAM");
  set(1, 300, 700);
  EXPECT_EQ(hddman_latest_disk(path, &size), e[1]);
  EXPECT_EQ(size, 16 * kMiB);
  for (int i = 0; i < 3; ++i) set(i, N, N);
  EXPECT_EQ(hddman_latest_disk(path, &size), e[0]);

  // Next disk for playback, either way round the list, passing over empty
  // disks; 0 when the hour's event list exists there.
  const int32_t t0 = static_cast<int32_t>(kHour);
  set(0, t0, t0 + 3000);
  set(1, N, N);
  set(2, t0 + 7200, t0 + 9000);
  test_sandbox::write_file(sb.host("/mnt/hdc1/" + std::to_string(kHour + 7200) + ".eve"), "");
  std::strcpy(path, "/mnt/hda3/MPEG_STREAM");
  EXPECT_EQ(hddman_req_nxt_file(path, 1, t0 + 7300), 0);
  EXPECT_STREQ(path, "/mnt/hdc3/MPEG_STREAM");
  EXPECT_EQ(hddman_req_nxt_file(path, 1, t0 + 100), 1) << "hda, but no event list for that hour";
  EXPECT_STREQ(path, "/mnt/hda3/MPEG_STREAM");
  EXPECT_EQ(hddman_req_nxt_file(path, 2, t0 + 8000), 0);
  EXPECT_STREQ(path, "/mnt/hdc3/MPEG_STREAM");
  EXPECT_EQ(hddman_req_nxt_file(path, 1, t0 + 99999), -1) << "nothing after";
  std::strcpy(path, "/mnt/hdz3/MPEG_STREAM");
  EXPECT_EQ(hddman_req_nxt_file(path, 1, t0), -1);
}

// Used size: newest minus oldest offset, across the wrap total - first + last.
TEST_F(HddList, UsedSizeCountsAcrossTheStreamWrap) {
  test_sandbox::write_file(sb.host("/mnt/hda3/HDDSIZE"), std::to_string(1000 * kMiB) + "\n");
  install();
  hdd_entry* e = hddmanager_get_first_entry();
  ASSERT_NE(e, nullptr);
  uint64_t used = 1, total = 0;
  ASSERT_EQ(get_rec_hdd_size(e, &used, &total), 0);
  EXPECT_EQ(used, 0u) << "no recordings";
  EXPECT_EQ(total, 1000 * kMiB);

  put_segment("/mnt/hda1", kHour, {{kHour + 1, 100 * kMiB}, {kHour + 10, 150 * kMiB}});
  put_segment("/mnt/hda1", kHour + 3600, {{kHour + 3601, 300 * kMiB}});
  e->start_time = kHour + 1;
  e->end_time = kHour + 3601;
  ASSERT_EQ(build_evelist(), 0);
  expect_lists_hold();
  ASSERT_EQ(get_rec_hdd_size(e, &used, &total), 0);
  EXPECT_EQ(used, 200 * kMiB);

  // The oldest hour now starts at 800 MB, the newest ends at 200 MB.
  put_segment("/mnt/hda1", kHour - 3600, {{kHour - 3000, 800 * kMiB}});
  put_segment("/mnt/hda1", kHour + 7200, {{kHour + 7300, 200 * kMiB}});
  ASSERT_EQ(build_evelist(), 0);
  expect_lists_hold();
  ASSERT_EQ(get_rec_hdd_size(e, &used, &total), 0);
  EXPECT_EQ(used, 400 * kMiB);

  stoinfo info;
  ASSERT_EQ(get_stoinfo(&info), 0);
  ASSERT_EQ(info.count, 1u);
  EXPECT_EQ(field(info.row[0].used), 400 * kMiB);
  EXPECT_EQ(field(info.row[0].total), 1000 * kMiB);
  hdd_entry stranger{};
  EXPECT_EQ(get_rec_hdd_size(&stranger, &used, &total), -1);
}

// Erasing the internal disks removes every index file, event list and the
// overwrite marker, nothing else, and leaves the disks without times.
TEST_F(HddList, EraseRemovesTheRecordFilesOnly) {
  add_disk("hdb", 16);
  put_hour("/mnt/hda1", kHour, {{kHour + 1, 0}});
  put_hour("/mnt/hdb1", kHour + 3600, {{kHour + 3601, 0}});
  for (const char* f :
       {"/mnt/hda1/1700002800.eve", "/mnt/hda1/overwrite", "/mnt/hdb1/1700006400.eve", "/mnt/hda1/keep.txt"})
    test_sandbox::write_file(sb.host(f), "x");
  install();
  stoinfo info;
  ASSERT_EQ(get_stoinfo(&info), 0);
  ASSERT_EQ(info.count, 1u);
  EXPECT_EQ(field(info.row[0].num_dev), 2u);
  EXPECT_EQ(field(info.row[0].usage), 1u);
  EXPECT_EQ(field(info.row[0].kind), 5u);
  EXPECT_EQ(field(info.row[0].bus), 0u);
  EXPECT_EQ(field(info.row[0].total), static_cast<uint64_t>(hddsize("/mnt/hda3")) + 16 * kMiB);

  int old_usage[1] = {1}, new_usage[1] = {1}, erase[1] = {1};
  EXPECT_EQ(apply_storage_setup(old_usage, new_usage, erase, &info, 1), 0u);
  expect_lists_hold();
  for (const char* f : {"/mnt/hda1/1700002800.eve", "/mnt/hda1/1700002800.db2", "/mnt/hda1/overwrite",
                        "/mnt/hdb1/1700006400.eve", "/mnt/hdb1/1700006400.db2"})
    EXPECT_FALSE(plat_exists(f)) << f;
  EXPECT_TRUE(plat_exists("/mnt/hda1/keep.txt"));
  EXPECT_TRUE(plat_exists("/mnt/hda1/log"));
  for (hdd_entry* e : entries()) {
    EXPECT_EQ(e->start_time, HDD_NO_TIME);
    EXPECT_EQ(e->end_time, HDD_NO_TIME);
  }
}

// USB devices in the storage information: a stick and a large blank disk are
// shown as backup media; the disk made an extended recording disk joins the
// list with a row of its own, and leaves it again when made a backup disk.
TEST_F(HddList, UsbDiskBecomesAnExtendedRecordingDiskAndBack) {
  DVR_REQUIRE_HOST_TOOL("mkfs.ext3");
  sim_disk_spec stick;
  stick.node = "sda";
  stick.bytes = 64 * kMiB;
  stick.fs = "fat32";
  ASSERT_EQ(sim_disk_add(stick), 0);
  sim_disk_spec big;
  big.node = "sdb";
  big.bytes = 21ull << 30;
  big.fs = "blank";
  ASSERT_EQ(sim_disk_add(big), 0);
  install();
  ASSERT_EQ(names(), (std::vector<std::string>{"/mnt/hda3"}));

  stoinfo info;
  ASSERT_EQ(get_stoinfo(&info), 0);
  ASSERT_EQ(info.count, 3u);
  EXPECT_EQ(field(info.row[0].usage), 1u);
  EXPECT_EQ(field(info.row[1].usage), 2u);  // the stick
  EXPECT_EQ(field(info.row[1].kind), 6u);
  EXPECT_EQ(field(info.row[1].bus), 1u);
  EXPECT_LE(field(info.row[1].used), kMiB) << "a fresh stick";
  EXPECT_GT(field(info.row[1].total), 60 * kMiB);
  EXPECT_EQ(field(info.row[2].usage), 2u);  // the blank disk
  EXPECT_EQ(field(info.row[2].kind), 5u);

  int old_usage[3] = {1, 2, 2}, new_usage[3] = {1, 2, 3}, erase[3] = {0, 0, 1};
  sb.runner().clear();
  EXPECT_EQ(apply_storage_setup(old_usage, new_usage, erase, &info, 3), 0u);
  expect_lists_hold();
  EXPECT_EQ(erase[2], 0) << "a changed row is not erased";
  EXPECT_EQ(names(), (std::vector<std::string>{"/mnt/hda3", "/mnt/sdb3"}));
  hdd_entry* ext = entries()[1];
  EXPECT_EQ(ext->kind, HDD_KIND_USB);
  EXPECT_EQ(ext->usage, EXTER_USAGE);
  EXPECT_EQ(ext->start_time, HDD_NO_TIME);
  EXPECT_EQ(static_cast<int64_t>(ext->total_size), hddsize("/mnt/sdb3"));
  bool converter = false;
  for (const std::string& c : sb.runner().log()) converter |= c == "DBconv +external";
  EXPECT_TRUE(converter);

  ASSERT_EQ(get_stoinfo(&info), 0);
  ASSERT_EQ(info.count, 3u);
  EXPECT_EQ(field(info.row[1].usage), 3u);
  EXPECT_EQ(field(info.row[1].num_dev), 1u);
  EXPECT_EQ(field(info.row[1].bus), 1u);
  EXPECT_EQ(field(info.row[1].kind), 5u);
  EXPECT_EQ(std::memcmp(info.row[1].ids[0], ext->id, 12), 0);
  EXPECT_EQ(field(info.row[2].usage), 2u);  // the stick, after the recording rows

  // Back to backup: its record files go, it leaves the list, FAT32 again.
  put_hour("/mnt/sdb1", kHour, {{kHour + 1, 0}});
  int old2[3] = {1, 3, 2}, new2[3] = {1, 2, 2}, erase2[3] = {0, 0, 0};
  EXPECT_EQ(apply_storage_setup(old2, new2, erase2, &info, 3), 0u);
  expect_lists_hold();
  EXPECT_EQ(names(), (std::vector<std::string>{"/mnt/hda3"}));
  refresh_storage_devices();
  uint8_t id[12];
  std::memcpy(id, info.row[1].ids[0], 12);
  EXPECT_EQ(get_storage_usage(id), BACKUP_USAGE);

  // Usage 3 is refused for a small USB disk.
  info.row[2].usage = 2;
  EXPECT_EQ(setup_ext_hdd(&info, 2, 3), -1);
  EXPECT_EQ(setup_ext_hdd(&info, 2, 2), 0) << "unchanged";
}

// ------------------------------------------------------------ defect watch

class DefectWatch : public HddList {
 protected:
  ~DefectWatch() override {
    if (!started_) return;
    clock_->release();
    EXPECT_EQ(hdd_defect_watch_stop(20000), 0);
  }
  plat_fake_clock* clock_ = nullptr;
  bool started_ = false;

  void set(const char* disk, const std::string& line) {
    test_sandbox::write_file(sb.host(std::string("/proc/ide/") + disk + "/defect"), line + "\n");
  }
};

// Poll sequences: a rise of 10 flags at once, two rises in a row flag at the
// second, a flat poll clears the pending rise; a disk is announced when it is
// newly flagged only.  Disks without the file are not read.
TEST_F(DefectWatch, PollsFlagAndAnnounce) {
  add_disk("hdb", 16);
  add_disk("hdc", 16);
  ASSERT_EQ(::unlink(sb.host("/proc/ide/hdc/defect").c_str()), 0);
  set("hda", "5/5");
  set("hdb", "0/0");
  check_mounted_hdds();
  hdd_defect_baseline();

  struct poll {
    const char* hda;
    const char* hdb;
    uint32_t flagged;
    uint32_t announced;  // p1 of the message, 0: none
  };
  const poll polls[] = {
      {"8/5", "0/0", 0x0, 0},      // hda +3: pending
      {"8/5", "0/0", 0x0, 0},      // flat: pending cleared
      {"11/5", "0/0", 0x0, 0},     // +3: pending again
      {"11/7", "0/0", 0x1, 0x1},   // +2 in B: second rise, flagged and announced
      {"11/7", "0/10", 0x2, 0x2},  // hdb +10 at once; hda dropped out
      {"11/7", "0/25", 0x2, 0},    // hdb again: not announced twice
      {"30/7", "0/25", 0x1, 0x1},  // hda back after dropping out: announced again
      {"30/7", "0/25", 0x0, 0},
  };
  for (size_t i = 0; i < sizeof polls / sizeof polls[0]; ++i) {
    const poll& p = polls[i];
    set("hda", p.hda);
    set("hdb", p.hdb);
    test_spy_seen().clear();
    EXPECT_EQ(hdd_defect_poll(), p.flagged) << "poll " << i;
    const auto msgs = taken(msg_hdd_defect);
    if (p.announced == 0) {
      EXPECT_TRUE(msgs.empty()) << "poll " << i;
    } else {
      ASSERT_EQ(msgs.size(), 1u) << "poll " << i;
      EXPECT_EQ(msgs[0].p1, p.announced) << "poll " << i;
      EXPECT_EQ(msgs[0].p2, 0u);
    }
  }
}

// The earlier build: no baseline, absolute counts (A or B at 5 flags; a rise
// above 2 flags when the poll before rose too), counts kept by the disk's
// position in the list (hdc is second), at most 7 characters of the line.
TEST_F(DefectWatch, EarlierBuildJudgesAbsoluteCounts) {
  dvr_build_set_for_test(dvr_build_kind::earlier);
  add_disk("hdc", 16);
  set("hda", "1/1");
  set("hdc", "0/0");
  check_mounted_hdds();
  hdd_defect_baseline();
  struct poll {
    const char* hda;
    const char* hdc;
    uint32_t flagged;
    uint32_t announced;
  };
  const poll polls[] = {
      {"3/0", "0/0", 0x0, 0},         // a first rise (no baseline: from 0/0), pending
      {"4/0", "0/0", 0x1, 0x1},       // a second rise above 2: flagged
      {"4/0", "0/0", 0x0, 0},         // flat, below 5: dropped out, pending cleared
      {"4/0", "0/6", 0x4, 0x4},       // B at 5 or more flags at once
      {"4/0", "0/6", 0x4, 0},         // still flagged, not announced twice
      {"5/0", "0/6", 0x5, 0x1},       // A at 5
      {"1/2", "0/0", 0x0, 0},         // a rise, but neither count above 2
      {"2/3", "0/0", 0x1, 0x1},       // a rise after a rise, B above 2
      {"00000001/9", "0/0", 0x0, 0},  // seven characters: 0/0
  };
  testing::internal::CaptureStderr();
  for (size_t i = 0; i < sizeof polls / sizeof polls[0]; ++i) {
    const poll& p = polls[i];
    set("hda", p.hda);
    set("hdc", p.hdc);
    test_spy_seen().clear();
    EXPECT_EQ(hdd_defect_poll(), p.flagged) << "poll " << i;
    const auto msgs = taken(msg_hdd_defect);
    ASSERT_EQ(msgs.size(), p.announced ? 1u : 0u) << "poll " << i;
    if (p.announced) {
      EXPECT_EQ(msgs[0].p1, p.announced) << "poll " << i;
    }
  }
  const std::string err = testing::internal::GetCapturedStderr();
  dvr_build_set_for_test(dvr_build_linked());
  EXPECT_EQ(test_count(err, "/proc/ide/hdx/defect: 0 in hda 4/0\n"), 1) << err;
  EXPECT_EQ(test_count(err, "/proc/ide/hdx/defect: 0 in hdc 0/6\n"), 1) << err;
  EXPECT_EQ(test_count(err, "INC"), 0) << err;
}

// The thread: five seconds, the baseline, then a poll a minute.
TEST_F(DefectWatch, ThreadPollsOnceAMinute) {
  clock_ = &sb.fake_clock(kHour, plat_fake_clock::mode::manual);
  set("hda", "1/1");
  check_mounted_hdds();
  start_hdd_defect_watch();
  started_ = true;
  // Waits until the thread made `polls` polls and sleeps again.
  auto settled = [&](int polls) {
    for (int i = 0; i < 20000; ++i) {
      if (hdd_defect_polls() == polls && clock_->sleepers() == 1) return true;
      ::usleep(1000);
    }
    return false;
  };
  ASSERT_TRUE(settled(0));
  set("hda", "40/1");  // before the baseline: no rise
  clock_->advance_ms(5000);
  ASSERT_TRUE(settled(1));
  set("hda", "60/1");
  clock_->advance_ms(59000);
  ::usleep(20000);
  EXPECT_EQ(hdd_defect_polls(), 1) << "not yet a minute";
  EXPECT_TRUE(taken(msg_hdd_defect).empty());
  clock_->advance_ms(1000);
  ASSERT_TRUE(settled(2));
  const auto msgs = taken(msg_hdd_defect);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].p1, 0x1u);
}

}  // namespace
