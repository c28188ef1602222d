// Backup media file lists on a USB stick of the simulated board: which files
// are listed, with which times and channels, the conversion check, and the
// search of a backup stream by time.  Index files are written by the test's
// own writer (test_rec_fixture.h).
#include <dirent.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mid_fman_backup_api.h"
#include "mid_fman_storage_api.h"
#include "mid_storage_fixture.h"
#include "plat_fs.h"
#include "sim_mounts.h"
#include "sim_storage.h"
#include "test_rec_fixture.h"
#include "test_tools.h"

namespace {

constexpr uint32_t T0 = 1'700'000'000;
constexpr uint32_t END = recfx::END_CHANNEL;

class BackupLists : public storage_ops_fixture {
 protected:
  // sdb: a FAT32 stick; `twin` holds its files while it is not mounted.
  void stick() {
    const std::string img = image_path("sdb");
    auto parts = make_disk(img, 64, "label: dos\n,,c\n");
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(mkfs_entry(img, parts[0], "fat32", "STICK"), 0);
    describe("sdb", "type=disk\nbus=usb\nhost=1 channel=0 id=0\n");
    scan();
    ASSERT_EQ(refresh_storage_devices(), 1);
    id = reinterpret_cast<const uint8_t*>(guid("/dev/sdb"));
  }

  // A stream file (its bytes do not matter) and, unless `items` is empty,
  // its index beside it.
  void backup_file(const std::string& rel, const std::vector<recfx::index_item>& items) {
    const std::string path = twin + "/" + rel;
    plat_mkdirs(path.substr(0, path.rfind('/')).c_str(), 0755);
    test_sandbox::write_file(plat_path(path), "stream");
    if (items.empty()) return;
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string stem = path.substr(0, path.rfind('/') + 1) + name.substr(0, name.find(".bu"));
    recfx::write_index(stem + ".db2", items);
  }

  // Every file under the twin, as relative paths.
  std::set<std::string> files(const std::string& dir = "") {
    std::set<std::string> out;
    DIR* d = plat_opendir((twin + dir).c_str());
    if (!d) return out;
    while (struct dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      struct stat st;
      if (plat_stat((twin + dir + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        for (const auto& f : files(dir + "/" + n)) out.insert(f);
      } else {
        out.insert(dir + "/" + n);
      }
    }
    ::closedir(d);
    return out;
  }

  struct listed {
    std::string name;
    int32_t first, last;
    uint32_t channels;
    bool operator<(const listed& o) const { return name < o.name; }
    bool operator==(const listed& o) const {
      return name == o.name && first == o.first && last == o.last && channels == o.channels;
    }
  };
  static std::vector<listed> entries(bk_file_entry* list) {
    std::vector<listed> out;
    for (bk_file_entry* e = list; e; e = e->next) out.push_back({e->name, e->first_time, e->last_time, e->channels});
    std::sort(out.begin(), out.end());  // the list keeps the folders' own order
    return out;
  }
  int dbconv_runs() {
    int n = 0;
    for (const auto& c : commands()) n += c == "DBconv +backup" ? 1 : 0;
    return n;
  }

  const std::string twin = "/sim/storage/sdb1.files";
  const uint8_t* id = nullptr;
};

}  // namespace

// Exactly the valid entries: a .bu with an index holding items of some
// channel, in a folder of the root, with a name that fits.
TEST_F(BackupLists, ListsTheValidFilesOfEveryFolder) {
  stick();
  if (HasFatalFailure()) return;
  backup_file(
      "BK1/ABCD.bu",
      {{T0 + 10, 0, 0, 100, 0}, {T0 + 20, 5, 3, 200, 4096}, {T0 + 30, 0, 0, 300, 8192}, {T0 + 31, 0, END, 0, 12288}});
  backup_file("BK1/NODB.bu", {});                         // no index
  backup_file("BK1/ENDONLY.bu", {{T0, 0, END, 0, 0}});    // only the end item
  backup_file("BK1/.HIDDEN.bu", {{T0, 0, 1, 0, 0}});      // a dot name
  backup_file("BK1/ODD.bu", {{T0, 0, 0x120, 0, 0}});      // no channel 0 to 15
  backup_file("ROOT.bu", {{T0, 0, 1, 0, 0}});             // in the root
  backup_file("BK2/SUB/DEEP.bu", {{T0, 0, 1, 0, 0}});     // two levels down
  backup_file("BK2/EFGH.bu", {{T0 + 1, 0, END, 0, 0},     // the end item first
                              {T0 + 2, 0, 0x10F, 0, 64},  // channel 15 (low byte)
                              {T0 + 9, 0, END, 0, 96}});
  backup_file(".BK3/ABCD.bu", {{T0, 0, 1, 0, 0}});                         // a dot folder
  backup_file("BK4/" + std::string(41, 'L') + ".bu", {{T0, 0, 1, 0, 0}});  // 4 + 41 = 45 + ".bu" fits
  backup_file("BK4/" + std::string(44, 'N') + ".bu", {{T0, 0, 1, 0, 0}});  // BK4/ + 44 = 48: too long
  backup_file("BK4/CAM.bu.1", {{T0 + 5, 0, 2, 0, 0}});                     // stem before the first ".bu"
  const std::set<std::string> before = files();
  clear_commands();

  bk_file_entry* list = nullptr;
  const int n = get_bksearch_file_list(id, &list);
  const std::vector<listed> want = {
      {"BK1/ABCD", static_cast<int32_t>(T0 + 10), static_cast<int32_t>(T0 + 30), 0x9},
      {"BK2/EFGH", static_cast<int32_t>(T0 + 2), static_cast<int32_t>(T0 + 2), 0x8000},
      {"BK4/CAM.bu", static_cast<int32_t>(T0 + 5), static_cast<int32_t>(T0 + 5), 0x4},
      {"BK4/" + std::string(41, 'L'), static_cast<int32_t>(T0), static_cast<int32_t>(T0), 0x2},
  };
  EXPECT_EQ(n, 4);
  EXPECT_EQ(entries(list), want);
  free_backup_file_list(list);

  // Nothing was written to the medium: no index made, no marker left; the
  // converter ran once; the medium is unmounted again.
  EXPECT_EQ(files(), before);
  EXPECT_EQ(dbconv_runs(), 1);
  EXPECT_TRUE(sim_mounts_list().empty());
  EXPECT_EQ(has_backup_files(id), 1);
  EXPECT_EQ(dbconv_runs(), 2) << "once per listing";

  // A converted medium is listed without the converter.
  test_sandbox::write_file(plat_path(twin + "/convflg"), "");
  clear_commands();
  list = nullptr;
  EXPECT_EQ(get_bksearch_file_list(id, &list), 4);
  free_backup_file_list(list);
  EXPECT_EQ(dbconv_runs(), 0);
  EXPECT_TRUE(plat_exists((twin + "/convflg").c_str()));
}

TEST_F(BackupLists, MediaWithoutBackups) {
  stick();
  if (HasFatalFailure()) return;
  backup_file("BK1/NODB.bu", {});
  backup_file("README.bu", {{T0, 0, 1, 0, 0}});
  EXPECT_EQ(has_backup_files(id), 0);
  bk_file_entry* list = reinterpret_cast<bk_file_entry*>(1);
  EXPECT_EQ(get_bksearch_file_list(id, &list), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_TRUE(sim_mounts_list().empty());

  // A medium that does not mount.
  describe("sdc", "type=disk\nbus=usb\nhost=2 channel=0 id=0\nsectors=32768\n");
  set_stoage_man_change(10);
  scan();
  refresh_storage_devices();
  list = reinterpret_cast<bk_file_entry*>(1);
  EXPECT_EQ(get_bksearch_file_list(reinterpret_cast<const uint8_t*>(guid("/dev/sdc")), &list), -1);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(has_backup_files(reinterpret_cast<const uint8_t*>(guid("/dev/sdc"))), 0);
}

// A read-only medium without the marker cannot be converted: no entries,
// and it is unmounted again.
TEST_F(BackupLists, ReadOnlyMediumWithoutMarker) {
  describe("hdc", "type=cdrom\nscsi=sr0\nhost=0 channel=0 id=2\nproduct=DVD+-RW SIMDRIVE\n");
  ASSERT_EQ(sim_storage_set_medium("hdc", "state=written\nprofile=0x0009\nlast_lba=999\n"), 0);
  scan();
  ASSERT_EQ(refresh_storage_devices(), 1);
  const std::string disc = sim_storage_twin("/dev/sr0");
  ASSERT_EQ(plat_mkdirs("/sim/storage/sr0.files/BK1", 0755), 0);
  recfx::write_index("/sim/storage/sr0.files/BK1/ABCD.db2", {{T0, 0, 1, 0, 0}});
  test_sandbox::write_file(disc + "/BK1/ABCD.bu", "stream");
  clear_commands();
  bk_file_entry* list = nullptr;
  EXPECT_EQ(get_bksearch_file_list(reinterpret_cast<const uint8_t*>(guid("/dev/sr0")), &list), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(dbconv_runs(), 0);
  EXPECT_TRUE(sim_mounts_list().empty());
  EXPECT_FALSE(plat_exists("/sim/storage/sr0.files/convflg"));
}

// The first I-frame of any channel at or after a time in one backup file:
// the first I-frame of a second (order 0) is found from that second, and an
// order past a million stays in its own second.
TEST_F(BackupLists, SearchesABackupStreamByTime) {
  stick();
  if (HasFatalFailure()) return;
  backup_file("BK1/ABCD.bu", {{T0 + 10, 0, 0, 100, 0},
                              {T0 + 15, 1200000, 1, 150, 2048},
                              {T0 + 20, 5, 3, 200, 4096},
                              {T0 + 20, 9, 7, 250, 0x100000000ull},
                              {T0 + 31, 0, END, 0, 0x100001000ull}});
  backup_file("BK1/EFGH.bu", {{T0 + 3, 0, 12, 0, 777}, {T0 + 4, 0, END, 0, 999}});
  char dir[STORAGE_TEXT];
  ASSERT_EQ(attach_storage(id, dir), 0);
  struct row {
    uint32_t time;
    int result;
    uint32_t sec, usec;
    uint64_t offset;
  };
  for (const row& r :
       {row{T0, 0, T0 + 10, 0, 0}, row{T0 + 10, 0, T0 + 10, 0, 0}, row{T0 + 11, 0, T0 + 15, 1200000, 2048},
        row{T0 + 15, 0, T0 + 15, 1200000, 2048}, row{T0 + 16, 0, T0 + 20, 5, 4096}, row{T0 + 20, 0, T0 + 20, 5, 4096},
        row{T0 + 21, -1, 0, 0, 0}, row{T0 + 40, -1, 0, 0, 0}}) {
    search_query q{0xFFFF, 0, r.time};
    stream_pos pos{};
    std::snprintf(pos.path, sizeof pos.path, "%.63s", (std::string(dir) + "/BK1/ABCD.bu").c_str());
    EXPECT_EQ(search_backup_stream(&q, &pos), r.result) << r.time;
    EXPECT_EQ(pos.key.sec, r.sec) << r.time;
    EXPECT_EQ(pos.key.usec, r.usec) << r.time;
    EXPECT_EQ(pos.offset, r.offset) << r.time;
  }
  // Another file of the folder answers from its own index.
  search_query q{0xFFFF, 0, T0};
  stream_pos pos{};
  std::snprintf(pos.path, sizeof pos.path, "%.63s", (std::string(dir) + "/BK1/EFGH.bu").c_str());
  ASSERT_EQ(search_backup_stream(&q, &pos), 0);
  EXPECT_EQ(pos.key.sec, T0 + 3);
  EXPECT_EQ(pos.offset, 777u);
  std::snprintf(pos.path, sizeof pos.path, "%.63s", (std::string(dir) + "/BK1/NONE.bu").c_str());
  EXPECT_EQ(search_backup_stream(&q, &pos), -1);
  EXPECT_FALSE(plat_exists("/mnt/sdb1/BK1/NONE.db2"));

  bk_file_entry e;
  EXPECT_EQ(get_db_file_info("/mnt/sdb1/BK1/NONE.db2", &e), -1);
  EXPECT_FALSE(plat_exists("/mnt/sdb1/BK1/NONE.db2"));
  ASSERT_EQ(get_db_file_info("/mnt/sdb1/BK1/ABCD.db2", &e), 0);
  EXPECT_EQ(e.first_time, static_cast<int32_t>(T0 + 10));
  EXPECT_EQ(e.last_time, static_cast<int32_t>(T0 + 20));
  EXPECT_EQ(e.channels, 0x8Bu);
  ASSERT_EQ(detach_storage(id), 0);
}
