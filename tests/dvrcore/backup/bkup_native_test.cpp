// The native backup format: running numbers, the writer fed packet by
// packet (index items and their keys, the split at the file limit, the day
// folder after midnight, failures of the index and of a later file), and
// whole backups of the copy loop read back by the recorder's own backup
// readers and by an independent checker written from the format.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bkup_control.h"
#include "bkup_control_testing.h"
#include "bkup_copy_fixture.h"
#include "bkup_data.h"
#include "bkup_data_testing.h"
#include "bkup_native.h"
#include "mid_fman_backup_api.h"
#include "mid_fman_storage_api.h"
#include "plat_fs.h"
#include "plat_fs_testing.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"
#include "test_tools.h"

namespace {

const std::string kCheckerBkupNative = "tests/dvrcore/backup/bu_check.py";

TEST(BackupNative, RunningNumbers) {
  struct row {
    int32_t n;
    const char* text;
  };
  const row rows[] = {{0, "0000"},     {7, "0007"},     {1234, "1234"},  {9999, "9999"},   {10000, "a000"},
                      {10001, "a001"}, {12345, "c345"}, {35999, "z999"}, {36000, nullptr}, {-1, nullptr}};
  for (const row& r : rows) {
    char out[5] = "xxxx";
    EXPECT_EQ(bkup_running_number(r.n, out), r.text != nullptr) << r.n;
    if (r.text) {
      EXPECT_STREQ(out, r.text) << r.n;
    }
  }
}

// The writer fed packet by packet, as the copy loop feeds it.
class NativeWriter : public ::testing::Test {
 protected:
  NativeWriter() {
    bkup_test_stop_task();
    bi = get_backup_info();
    std::snprintf(bi->b_path, sizeof bi->b_path, "/bk");
    std::snprintf(bi->para.file_name, sizeof bi->para.file_name, "N");
    std::snprintf(bi->para.dir_name, sizeof bi->para.dir_name, "20231114");
    bi->file_limit = 1LL << 40;
    plat_mkdirs("/bk", 0755);
    bi->buffer = buffer_.data();
  }
  ~NativeWriter() override {
    plat_fs_clear_faults();
    bi->buffer = nullptr;
    bkup_test_stop_task();
  }

  // Writes one packet of camera `ch`: 'A' audio, 'I', 'P'.
  int put(int ch, char kind, uint32_t sec, uint32_t usec = 100000, uint32_t len = 1000) {
    recfx::packet p;
    p.channel = static_cast<uint8_t>(ch);
    p.audio = kind == 'A';
    p.picture_type = kind == 'I' ? 1 : 2;
    p.length = len;
    p.time = sec;
    p.usec = usec;
    std::vector<uint8_t> b = recfx::packet_bytes(p);
    b.resize((b.size() + 31) / 32 * 32, 0);
    const recfx::header_fields h = recfx::decode_header(b.data());
    std::memcpy(bi->header, b.data(), 32);
    std::memcpy(bi->buffer, b.data() + 32, b.size() - 32);
    bi->start_code = h.start_code;
    bi->length = static_cast<uint32_t>(b.size());
    bi->picture_type = h.picture_type;
    bi->time = static_cast<int32_t>(sec);
    written_.push_back(b);
    return bkup_native_write(bi);
  }
  void finish() {
    bkup_native_finish(bi);
    bkup_native_close(bi);
  }
  std::vector<uint8_t> file(const std::string& board_path) {
    const std::string s = test_sandbox::read_file(sb_.host(board_path));
    return std::vector<uint8_t>(s.begin(), s.end());
  }

  test_sandbox sb_{false};
  backup_info* bi = nullptr;
  std::vector<std::vector<uint8_t>> written_;

 private:
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(BACKUP_PACKET_BUFFER);
};

// Items: one per video I-frame at its offset (the first one after audio and
// another camera's picture), orders 0, 10,000, 20,000 within one second.
TEST_F(NativeWriter, IndexItemsAndTheirKeys) {
  ASSERT_EQ(bkup_native_open(bi), 0);
  const uint32_t t = 1'700'000'100;
  ASSERT_EQ(put(0, 'A', t, 1000, 100), 0);
  ASSERT_EQ(put(2, 'P', t, 2000), 0);
  ASSERT_EQ(put(0, 'I', t, 100000), 0);
  ASSERT_EQ(put(1, 'I', t, 101000), 0);
  ASSERT_EQ(put(2, 'I', t, 102000), 0);
  ASSERT_EQ(put(0, 'P', t, 200000), 0);
  ASSERT_EQ(put(0, 'I', t + 1, 100000), 0);
  finish();
  const std::vector<recfx::index_item> items = recfx::read_index("/bk/20231114/N0000.db2");
  const uint64_t first = 128 + 1024;  // the audio block and the P-picture, whole 32-byte units
  const std::vector<recfx::index_item> want = {
      {t, 0, 0, 0, first},
      {t, 10000, 1, 0, first + 1024},
      {t, 20000, 2, 0, first + 2048},
      {t + 1, 0, 0, 0, first + 3 * 1024 + 1024},
  };
  EXPECT_EQ(items, want);
  std::vector<uint8_t> all;
  for (const auto& b : written_) all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), recfx::END_CODE, recfx::END_CODE + 4);
  EXPECT_TRUE(file("/bk/20231114/N0000.bu") == all);
  EXPECT_EQ(bi->b_cur_aszie, static_cast<int64_t>(all.size() - 4));
  const std::string checked =
      test_python(kCheckerBkupNative, {"index", sb_.host("/bk/20231114/N0000.bu"), sb_.host("/bk/20231114/N0000.db2")});
  EXPECT_EQ(checked, "items 4\n");
}

// A file that holds more than the limit ends at the next video I-frame:
// the audio and P-pictures before it stay, the I-frame begins the next file
// at offset 0 with its item; a day change moves the next files into the new
// day's folder, numbered from 1.
TEST_F(NativeWriter, SplitAtTheLimitAndAfterMidnight) {
  bi->file_limit = 2500;
  ASSERT_EQ(bkup_native_open(bi), 0);
  const uint32_t t = 1'700'006'398;      // 23:59:58
  ASSERT_EQ(put(0, 'I', t), 0);          // 0000: 0
  ASSERT_EQ(put(0, 'P', t, 200000), 0);  // 1024
  ASSERT_EQ(put(0, 'P', t, 300000), 0);  // 2048: now 3072 > 2500
  ASSERT_EQ(put(1, 'A', t, 400000, 200), 0);
  ASSERT_EQ(put(2, 'P', t, 500000), 0);
  ASSERT_EQ(put(2, 'I', t + 1, 100000), 0);  // 0001 begins
  ASSERT_EQ(put(2, 'P', t + 1, 200000), 0);
  ASSERT_EQ(put(2, 'P', t + 1, 300000), 0);
  ASSERT_EQ(put(2, 'P', t + 1, 400000), 0);  // the file holds 4096 at midnight
  ASSERT_EQ(put(0, 'A', t + 2, 100000, 100), 0);
  ASSERT_EQ(put(0, 'I', t + 2, 200000), 0);  // 00:00:00: 20231115/N0001
  ASSERT_EQ(put(0, 'P', t + 2, 300000), 0);
  finish();
  auto bytes = [&](std::initializer_list<size_t> idx) {
    std::vector<uint8_t> out;
    for (size_t i : idx) out.insert(out.end(), written_[i].begin(), written_[i].end());
    out.insert(out.end(), recfx::END_CODE, recfx::END_CODE + 4);
    return out;
  };
  EXPECT_TRUE(file("/bk/20231114/N0000.bu") == bytes({0, 1, 2, 3, 4}));
  EXPECT_TRUE(file("/bk/20231114/N0001.bu") == bytes({5, 6, 7, 8, 9}));
  EXPECT_TRUE(file("/bk/20231115/N0001.bu") == bytes({10, 11}));
  EXPECT_FALSE(plat_exists("/bk/20231115/N0000.bu"));
  EXPECT_STREQ(bi->para.dir_name, "20231115");
  using items = std::vector<recfx::index_item>;
  EXPECT_EQ(recfx::read_index("/bk/20231114/N0000.db2"), (items{{t, 0, 0, 0, 0}}));
  EXPECT_EQ(recfx::read_index("/bk/20231114/N0001.db2"), (items{{t + 1, 0, 2, 0, 0}}));
  EXPECT_EQ(recfx::read_index("/bk/20231115/N0001.db2"), (items{{t + 2, 0, 0, 0, 0}}));
}

// The first stream file takes the first free number from the one the last
// backup left; the later ones the first free numbers from 1; past z999
// nothing can be named.
TEST_F(NativeWriter, FreeNumbers) {
  plat_mkdirs("/bk/20231114", 0755);
  for (const char* n : {"N0000.bu", "N0001.bu", "N0002.bu", "N0004.bu"})
    test_sandbox::write_file(sb_.host(std::string("/bk/20231114/") + n), "x");
  ASSERT_EQ(bkup_native_open(bi), 0);
  EXPECT_EQ(std::string(bi->dst_path), "/bk/20231114/N0003.bu");
  bi->file_number = 0;  // the copy loop's limit set-up
  bi->file_limit = 100;
  const uint32_t t = 1'700'000'100;
  ASSERT_EQ(put(0, 'I', t), 0);
  ASSERT_EQ(put(0, 'I', t + 1), 0);
  EXPECT_EQ(std::string(bi->dst_path), "/bk/20231114/N0005.bu") << "0001 to 0004 are taken";
  ASSERT_EQ(put(0, 'I', t + 2), 0);
  EXPECT_EQ(std::string(bi->dst_path), "/bk/20231114/N0006.bu");
  bi->file_number = BACKUP_MAX_FILE_NUMBER - 1;
  EXPECT_EQ(put(0, 'I', t + 3), -1) << "no number after z999";
  EXPECT_EQ(bi->dst_fd, -1);
  finish();
}

// The index cannot be opened: nothing is left; an item's write fails:
// "DB Put Failure", the packet is written all the same; a later stream file
// cannot be made: -1, the earlier pair is complete.
TEST_F(NativeWriter, IndexAndFileFailures) {
  {
    plat_fs_fault_scope faults;
    plat_fs_add_fault({plat_fs_op::open, "/bk/20231114/N0000.db2", 1, 5, true});
    EXPECT_EQ(bkup_native_open(bi), -1);
    EXPECT_EQ(bi->dst_fd, -1);
    EXPECT_FALSE(plat_exists("/bk/20231114/N0000.bu")) << "no stream file without its index";
  }
  const uint32_t t = 1'700'000'100;
  {
    plat_fs_fault_scope faults;
    ASSERT_EQ(bkup_native_open(bi), 0);
    plat_fs_add_fault({plat_fs_op::write, "/bk/20231114/N0000.db2", 1, 5, false});
    ASSERT_EQ(put(0, 'I', t), 0);
    ASSERT_EQ(put(1, 'I', t), 0);
  }
  bi->file_limit = 1000;
  {
    plat_fs_fault_scope faults;
    plat_fs_add_fault({plat_fs_op::open, "/bk/20231114/N0001.bu", 1, 28, true});
    testing::internal::CaptureStderr();
    EXPECT_EQ(put(0, 'I', t + 2), -1);
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("can not open /bk/20231114/N0001.bu"), std::string::npos) << trace;
  }
  finish();
  std::vector<uint8_t> want = written_[0];
  want.insert(want.end(), written_[1].begin(), written_[1].end());
  want.insert(want.end(), recfx::END_CODE, recfx::END_CODE + 4);
  EXPECT_TRUE(file("/bk/20231114/N0000.bu") == want) << "the stream file is complete";
  // The index kept the item whose write-out failed and wrote it with the
  // next one; the keys stay distinct.
  const std::string checked =
      test_python(kCheckerBkupNative, {"index", sb_.host("/bk/20231114/N0000.bu"), sb_.host("/bk/20231114/N0000.db2")});
  EXPECT_EQ(checked, "items 2\n");
}

// The put failure's trace.
TEST_F(NativeWriter, PutFailureIsTraced) {
  plat_fs_fault_scope faults;
  ASSERT_EQ(bkup_native_open(bi), 0);
  plat_fs_add_fault({plat_fs_op::write, "/bk/20231114/N0000.db2", 1, 5, false});
  testing::internal::CaptureStderr();
  ASSERT_EQ(put(0, 'I', 1'700'000'100), 0);
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("DB Put Failure"), std::string::npos) << trace;
  EXPECT_EQ(plat_fs_fault_hits(), 1);
  finish();
}

using bkcopy::copy_fixture;
using bkcopy::kH0;
using bkcopy::kH1;
using bkcopy::kMiB;

class NativeBackup : public copy_fixture {
 protected:
  // The stick's files (while it is not mounted), relative names.
  std::set<std::string> stick_names(const std::string& folder) {
    std::set<std::string> out;
    plat_dir d(plat_opendir((stick_files() + "/" + folder).c_str()));
    if (!d) return out;
    while (struct dirent* e = ::readdir(d.get()))
      if (e->d_name[0] != '.') out.insert(e->d_name);
    return out;
  }
  std::string on_stick(const std::string& rel) { return host(stick_files() + "/" + rel); }
  std::string check(const plat_argv& args) { return test_python(kCheckerBkupNative, args); }
  bool mounted_stick() { return test_sandbox::read_file(host("/proc/mounts")).find("/dev/sdb1 ") != std::string::npos; }
  // "<folder>/<stem>" of each stream file in the folder, in name order.
  std::vector<std::string> stems(const std::string& folder) {
    std::vector<std::string> out;
    for (const std::string& n : stick_names(folder))
      if (n.size() > 3 && n.compare(n.size() - 3, 3, ".bu") == 0)
        out.push_back(folder + "/" + n.substr(0, n.size() - 3));
    return out;
  }
};

// A backup of several files (a small file limit) across midnight: the
// files begun after it lie in the new day's folder from 0001; every pair
// passes the checker; the files joined are the span; the recorder's backup
// readers list them with their times and cameras and find every item.
TEST_F(NativeBackup, FilesAcrossMidnightReadBack) {
  record();
  install();
  bkup_test_set_limits(-1, 400 * 1024);
  const uint32_t mask = 0x5, from = kH0 + 3570, to = kH1 + 30;
  const std::vector<uint8_t> stick = device("/dev/sdb");
  ASSERT_EQ(run_backup(stick, STORAGE_KIND_USB_MEM, mask, from, to, 4 * kMiB), BACKUP_OK);
  const std::vector<std::string> old_day = stems("20231114"), new_day = stems("20231115");
  ASSERT_GE(old_day.size(), 3u);
  ASSERT_GE(new_day.size(), 3u);
  EXPECT_EQ(new_day.front(), "20231115/BK0001") << "numbered from 1 in the new day";
  std::vector<std::string> stems = old_day;
  stems.insert(stems.end(), new_day.begin(), new_day.end());
  std::vector<uint8_t> joined;
  for (const std::string& stem : stems) {
    SCOPED_TRACE(stem);
    const std::string bu = on_stick(stem + ".bu"), db2 = on_stick(stem + ".db2");
    EXPECT_EQ(check({"index", bu, db2}).rfind("items ", 0), 0u) << check({"index", bu, db2});
    const std::vector<uint8_t> b = read_bytes(bu);
    std::vector<bkcopy::file_packet> walked;
    ASSERT_TRUE(walk(b, &walked));
    const uint32_t first = walked.front().time;
    EXPECT_EQ(first >= kH1, stem.rfind("20231115", 0) == 0) << "the day of the file's beginning";
    EXPECT_EQ(walked.front().type, 1) << "a file begins with an I-frame";
    joined.insert(joined.end(), b.begin(), b.end() - 4);
  }
  EXPECT_TRUE(joined == bytes_of(expected_packets(mask, from, to)));

  bk_file_entry* list = nullptr;
  const int n = get_bksearch_file_list(stick.data(), &list);
  EXPECT_EQ(n, static_cast<int>(stems.size()));
  std::set<std::string> listed;
  for (bk_file_entry* e = list; e; e = e->next) {
    listed.insert(e->name);
    const std::vector<recfx::index_item> items = recfx::read_index(stick_files() + "/" + e->name + ".db2");
    ASSERT_FALSE(items.empty()) << e->name;
    EXPECT_EQ(e->first_time, static_cast<int32_t>(items.front().sec)) << e->name;
    uint32_t channels = 0;
    for (const recfx::index_item& it : items) channels |= 1u << it.channel;
    EXPECT_EQ(e->channels, channels) << e->name;
  }
  free_backup_file_list(list);
  EXPECT_EQ(listed, std::set<std::string>(stems.begin(), stems.end()));

  // Every item found by the search the player uses (the stick mounted, as
  // the player mounts it).
  char mp[STORAGE_TEXT] = {};
  ASSERT_GE(attach_storage(stick.data(), mp), 0);
  // Each second's first item is found from that second.
  for (const std::string& stem : stems) {
    const std::vector<recfx::index_item> items = recfx::read_index(std::string(mp) + "/" + stem + ".db2");
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0 && items[i].sec == items[i - 1].sec) continue;
      stream_pos pos{};
      const std::string bu = std::string(mp) + "/" + stem + ".bu";
      ASSERT_LT(bu.size(), sizeof pos.path);
      std::memcpy(pos.path, bu.c_str(), bu.size() + 1);
      const search_query q{0xFFFF, 0, items[i].sec};
      ASSERT_EQ(search_backup_stream(&q, &pos), 0) << stem << " " << items[i].sec;
      EXPECT_EQ(pos.key.sec, items[i].sec);
      EXPECT_EQ(pos.key.usec, items[i].usec);
      EXPECT_EQ(pos.offset, items[i].offset);
    }
  }
  detach_storage(stick.data());
}

// A medium holding 0000 to 0002 of the same name: the backup begins with
// 0003 and its later files take the first free numbers from 1.
TEST_F(NativeBackup, NumbersOnAMediumInUse) {
  record();
  install();
  ASSERT_EQ(plat_mkdirs((stick_files() + "/20231114").c_str(), 0755), 0);
  for (const char* n : {"BK0000", "BK0001", "BK0002"})
    test_sandbox::write_file(on_stick(std::string("20231114/") + n + ".bu"), "old");
  bkup_test_set_limits(-1, 300 * 1024);
  ASSERT_EQ(run_backup(device("/dev/sdb"), STORAGE_KIND_USB_MEM, 0x5, kH0 + 3510, kH0 + 3540, 4 * kMiB), BACKUP_OK);
  const std::set<std::string> names = stick_names("20231114");
  for (const char* n : {"BK0003.bu", "BK0003.db2", "BK0004.bu", "BK0005.bu"}) EXPECT_EQ(names.count(n), 1u) << n;
  EXPECT_EQ(test_sandbox::read_file(on_stick("20231114/BK0000.bu")), "old");
  const std::vector<uint8_t> third = read_bytes(on_stick("20231114/BK0003.bu"));
  std::vector<bkcopy::file_packet> walked;
  ASSERT_TRUE(walk(third, &walked));
  EXPECT_EQ(walked.front().time, kH0 + 3510) << "the first file holds the start";
}

// The index of the first file cannot be made: 9, nothing on the stick but
// the folder; an item's write fails: "DB Put Failure", the backup goes on,
// its stream file complete and its index's keys distinct; a later file
// cannot be made: 9.
TEST_F(NativeBackup, FaultsOfTheIndexAndOfALaterFile) {
  record();
  install();
  const std::vector<uint8_t> stick = device("/dev/sdb");
  const uint32_t mask = 0x5, from = kH0 + 3510, to = kH0 + 3540;
  const std::vector<uint8_t> all = bytes_of(expected_packets(mask, from, to));
  {
    plat_fs_fault_scope faults;
    plat_fs_add_fault({plat_fs_op::open, "/mnt/sdb1/20231114/BK0000.db2", 1, 5, true});
    EXPECT_EQ(run_backup(stick, STORAGE_KIND_USB_MEM, mask, from, to, 4 * kMiB), BACKUP_FAIL);
    EXPECT_TRUE(stick_names("20231114").empty());
  }
  {
    plat_fs_fault_scope faults;
    plat_fs_add_fault({plat_fs_op::write, "/mnt/sdb1/20231114/BK0000.db2", 3, 5, false});
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_backup(stick, STORAGE_KIND_USB_MEM, mask, from, to, 4 * kMiB), BACKUP_OK);
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("DB Put Failure"), std::string::npos);
    std::vector<uint8_t> want = all;
    want.insert(want.end(), recfx::END_CODE, recfx::END_CODE + 4);
    EXPECT_TRUE(read_bytes(on_stick("20231114/BK0000.bu")) == want);
    const std::string checked = check({"index", on_stick("20231114/BK0000.bu"), on_stick("20231114/BK0000.db2")});
    EXPECT_EQ(checked.rfind("items ", 0), 0u) << "keys stay distinct: " << checked;
  }
  ASSERT_EQ(plat_remove_all((stick_files() + "/20231114").c_str()), 0);
  {
    plat_fs_fault_scope faults;
    bkup_test_set_limits(-1, 300 * 1024);
    plat_fs_add_fault({plat_fs_op::open, "/mnt/sdb1/20231114/BK0002.bu", 1, 28, true});
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_backup(stick, STORAGE_KIND_USB_MEM, mask, from, to, 4 * kMiB), BACKUP_FAIL);
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("can not open /mnt/sdb1/20231114/BK0002.bu"), std::string::npos);
    for (const char* stem : {"20231114/BK0000", "20231114/BK0001"}) {
      const std::string got =
          check({"index", on_stick(std::string(stem) + ".bu"), on_stick(std::string(stem) + ".db2")});
      EXPECT_EQ(got.rfind("items ", 0), 0u) << stem << ": " << got;
    }
    EXPECT_FALSE(mounted_stick());
  }
}

}  // namespace
