// The hourly record index of dvrcore_bdb (dvrcore/bdb/bdb_index.cpp), on
// index files made in a temporary sandbox: the key order, the searches
// across hour files and disks, backup indexes, the file in the way, trimming,
// the size and recorded-time sums (against a python model), what Berkeley
// DB's own tools read from the files, media checks, and parity with
// dvrcore's index (the parity program built both ways).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mid_dbman_api.h"
#include "mid_fman_backup_api.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_fman_storage_api.h"
#include "mid_storage_main.h"
#include "mid_storage_main_testing.h"
#include "plat_fs.h"
#include "plat_fs_testing.h"
#include "sim_disks.h"
#include "sim_storage_cmds.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

constexpr uint32_t H0 = 1'700'002'800;  // an hour's start
static_assert(H0 % 3600 == 0, "H0 starts an hour");

struct item {
  uint32_t sec, usec, channel, accu;
  uint64_t offset;
};

// Writes an hour (or the file at `path` when hour is 0) through the layer.
void put(const std::string& where, uint32_t hour, const std::vector<item>& items) {
  dbcursor* c = dvr_db_open(where.c_str(), hour, 1);
  ASSERT_NE(c, nullptr) << where;
  for (const item& it : items) {
    const rec_index_key k{it.sec, it.usec};
    const rec_index_record r{it.channel, it.accu, it.offset};
    ASSERT_EQ(db_insert_record(c, &k, &r), 0);
  }
  EXPECT_EQ(dvr_db_close(c), 0);
}

// An hour and its event list, as the writer leaves a recorded hour.
void put_segment(const std::string& folder, uint32_t hour, const std::vector<item>& items) {
  put(folder, hour, items);
  uint32_t mask = 0;
  for (const item& it : items) mask |= 1u << (it.channel & 0xF);
  char line[64];
  std::snprintf(line, sizeof line, "S N %04X0000000000000000 %010u\n", mask, items.empty() ? hour : items[0].sec);
  test_sandbox::write_file(plat_path(folder + "/" + std::to_string(hour) + ".eve"), line);
}

// Every item of a file, in the file's order, read through the layer.
std::vector<item> read_all(const std::string& path) {
  std::vector<item> v;
  dbcursor* c = dvr_db_rdopen(path.c_str());
  if (!c) return v;
  rec_index_key k;
  rec_index_record r;
  for (int rc = dvr_db_get_first_record(c, &k, &r); rc == 0; rc = dvr_db_get_next_record(c, &k, &r))
    v.push_back({k.sec, k.usec, r.channel, r.accu_size, r.offset});
  dvr_db_close(c);
  return v;
}

// Opens of files under `prefix` fail with `err`: the next one, or every one.
void fail_opens(const char* prefix, int err, bool every) {
  plat_fs_fault f;
  f.op = plat_fs_op::open;
  f.prefix = prefix;
  f.err = err;
  f.sticky = every;
  plat_fs_add_fault(f);
}

std::vector<dbkey> iframes(uint32_t mask, const char* prefix, uint32_t sec, uint32_t usec, int dir, int max) {
  std::vector<dbkey> out(static_cast<size_t>(max));
  out.resize(static_cast<size_t>(db_get_Iframe(mask, prefix, sec, usec, dir, max, out.data())));
  return out;
}

// The recording disks listed and the segment lists built from the files
// written so far (emptied again at the end).
class lists {
 public:
  explicit lists(test_sandbox& sb) {
    sim_storage_install_commands(sb.runner());
    storage_table_reset();
    hddman_reset();
    evelist_reset();
    check_mounted_hdds();
    hddman_install_hdd();
    build_evelist();
  }
  ~lists() {
    evelist_reset();
    hddman_reset();
    storage_table_reset();
  }
};

std::string dump(const std::string& host_path, const char* what) {
  return test_python("tests/dvrcore/bdb/bdb_dump.py", {what, host_path});
}

}  // namespace

TEST(BdbIndex, FileNamesAndTheNameTest) {
  EXPECT_STREQ(rec_index_ext(), "db");
  EXPECT_FALSE(rec_index_has_converter());
  char path[64];
  ASSERT_EQ(rec_index_path("/mnt/hdb3/MPEG_STREAM", H0 + 1799, path, sizeof path), 0);
  EXPECT_STREQ(path, "/mnt/hdb1/1700002800.db");
  const struct {
    const char* name;
    bool index;
  } rows[] = {
      {"1700002800.db", true},
      {"1700002800.db2", true},
      {"1700002800.dbx", false},
      {"MPEG_STREAM", false},
      {"0001.bu", false},
      {"1700002800.eve", false},
      {"1700002800.db.bad", false},
      {"a.db.old", false},
      {"x.bu.db", false},
      {"", false},
      {".db", true},
      {"1700002800.db2.bad", false},
  };
  for (const auto& r : rows) EXPECT_EQ(is_db_file_name(r.name), r.index) << r.name;
}

TEST(BdbIndex, EqualTimesStayInTheOrderTheyWereAdded) {
  test_sandbox sb;
  put("/mnt/hda", H0, {{H0 + 5, 7, 3, 1, 100}, {H0 + 5, 7, 9, 2, 200}, {H0 + 5, 7, 1, 3, 300}, {H0 + 5, 2, 0, 4, 50}});
  const std::vector<item> got = read_all("/mnt/hda1/1700002800.db");
  ASSERT_EQ(got.size(), 4u);
  const uint32_t channels[] = {0, 3, 9, 1};
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].channel, channels[i]) << i;
}

TEST(BdbIndex, ASearchFromAnItemsTimeSkipsIt) {
  test_sandbox sb;
  put("/mnt/hda", H0,
      {{H0 + 1, 0, 0, 10, 0}, {H0 + 2, 0, 1, 20, 64}, {H0 + 2, 0, 2, 30, 128}, {H0 + 3, 0, 0, 40, 192}});
  const lists l(sb);
  std::vector<dbkey> f = iframes(0xFFFF, "/mnt/hda3/MPEG_STREAM", H0 + 1, 0, FORWARD_IFRAME, 1);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].sec, H0 + 2);
  EXPECT_EQ(f[0].channel, 1u);
  // Both items of one time are beyond the time before it, in their order.
  f = iframes(0xFFFF, "/mnt/hda", H0 + 1, 999999, FORWARD_IFRAME, 2);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].channel, 2u);
  EXPECT_EQ(dbkey_offset(f[1]), 128u);
  f = iframes(0x0001, "/mnt/hda", H0 + 3, 0, BACKWARD_IFRAME, 4);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].sec, H0 + 1);
  // From after the file's last item backward: its items, newest first.
  f = iframes(0xFFFF, "/mnt/hda", H0 + 3000, 0, BACKWARD_IFRAME, 2);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].sec, H0 + 3);
  EXPECT_EQ(f[1].channel, 2u);
}

TEST(BdbIndex, AForwardSearchGoesOnInTheNextHourOfTheSameDiskOnly) {
  test_sandbox sb;
  sim_disk_spec d;
  d.node = "hdb";
  d.hddsize = 16u << 20;
  ASSERT_EQ(sim_disk_add(d), 0);
  put_segment("/mnt/hda1", H0, {{H0 + 3590, 0, 0, 1, 0}, {H0 + 3595, 0, 1, 1, 64}});
  put_segment("/mnt/hdb1", H0 + 3600, {{H0 + 3601, 0, 0, 1, 0}});
  put_segment("/mnt/hda1", H0 + 7200, {{H0 + 7201, 0, 1, 2, 128}, {H0 + 7202, 0, 0, 2, 192}});
  {
    const lists l(sb);
    // Past the hour's end: hdb's hour is passed over, hda's next hour goes on.
    std::vector<dbkey> f = iframes(0xFFFF, "/mnt/hda", H0 + 3590, 0, FORWARD_IFRAME, 8);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].sec, H0 + 3595);
    EXPECT_EQ(f[1].sec, H0 + 7201);
    EXPECT_EQ(f[2].sec, H0 + 7202);
    // Backward from hda's later hour into its earlier one.
    f = iframes(0x0001, "/mnt/hda", H0 + 7202, 0, BACKWARD_IFRAME, 8);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].sec, H0 + 3590);
    // From a time with no hour file: the search begins in the next one.
    f = iframes(0xFFFF, "/mnt/hdb", H0 + 100, 0, FORWARD_IFRAME, 8);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].sec, H0 + 3601);
  }
  // Without hda's later hour the search ends at the other disk's hour.
  ASSERT_EQ(plat_unlink("/mnt/hda1/1700010000.db"), 0);
  ASSERT_EQ(plat_unlink("/mnt/hda1/1700010000.eve"), 0);
  const lists l(sb);
  const std::vector<dbkey> f = iframes(0xFFFF, "/mnt/hda", H0 + 3590, 0, FORWARD_IFRAME, 8);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].sec, H0 + 3595);
}

TEST(BdbIndex, ABackupFilesIndexIsItsStemWithDb) {
  test_sandbox sb;
  ASSERT_EQ(plat_mkdirs("/mnt/hda1/bk", 0755), 0);
  put("/mnt/hda1/bk/0001.db", 0, {{H0 + 1, 0, 2, 1, 0}, {H0 + 2, 0, 3, 1, 64}});
  put("/mnt/hda1/bk/plain.db", 0, {{H0 + 9, 0, 4, 1, 0}});
  dbkey k[4];
  ASSERT_EQ(db_get_Iframe_file(0xFFFF, "/mnt/hda1/bk/0001.bu", H0, 0, FORWARD_IFRAME, 4, k), 2);
  EXPECT_EQ(k[1].channel, 3u);
  ASSERT_EQ(db_get_Iframe_file(0xFFFF, "/mnt/hda1/bk/plain", H0, 0, FORWARD_IFRAME, 4, k), 1);
  EXPECT_EQ(k[0].channel, 4u);
  // Backward from after the last item: the items before the time.
  ASSERT_EQ(db_get_Iframe_file(0xFFFF, "/mnt/hda1/bk/0001.bu", H0 + 3000, 0, BACKWARD_IFRAME, 4, k), 2);
  EXPECT_EQ(k[0].sec, H0 + 2);
  // The backup file list reads the same index.
  bk_file_entry e{};
  ASSERT_EQ(get_db_file_info("/mnt/hda1/bk/0001.db", &e), 0);
  EXPECT_EQ(e.first_time, static_cast<int32_t>(H0 + 1));
  EXPECT_EQ(e.last_time, static_cast<int32_t>(H0 + 2));
  EXPECT_EQ(e.channels, 0x000Cu);
  EXPECT_FALSE(plat_exists("/mnt/hda1/bk/missing.db"));
  EXPECT_EQ(db_get_Iframe_file(0xFFFF, "/mnt/hda1/bk/missing.bu", H0, 0, FORWARD_IFRAME, 4, k), 0);
  EXPECT_FALSE(plat_exists("/mnt/hda1/bk/missing.db")) << "a reader created a file";
  // The playback's search from a second begins with that second's first
  // I-frame {t, 0}; an order past a million stays in its own second.
  put("/mnt/hda1/bk/0002.db", 0, {{H0 + 1, 0, 2, 1, 0}, {H0 + 1, 1200000, 5, 1, 32}, {H0 + 2, 0, 3, 1, 64}});
  for (const item& want : {item{H0 + 1, 0, 2, 1, 0}, item{H0 + 2, 0, 3, 1, 64}}) {
    const search_query q{0xFFFF, 0, want.sec};
    stream_pos pos{};
    std::snprintf(pos.path, sizeof pos.path, "%s", "/mnt/hda1/bk/0002.bu");
    ASSERT_EQ(search_backup_stream(&q, &pos), 0) << want.sec;
    EXPECT_EQ(pos.key.sec, want.sec);
    EXPECT_EQ(pos.key.usec, want.usec);
    EXPECT_EQ(pos.offset, want.offset);
  }
}

TEST(BdbIndex, AFileInTheWayIsMovedAsideAndTheHourStartsAnew) {
  test_sandbox sb;
  put("/mnt/hda", H0, {{H0 + 1, 0, 0, 1, 0}});
  const std::string old = test_sandbox::read_file(sb.host("/mnt/hda1/1700002800.db"));
  const plat_fs_fault_scope faults;
  fail_opens("/mnt/hda1/1700002800.db", EEXIST, false);
  dbcursor* c = dvr_db_open("/mnt/hda", H0 + 10, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_GE(plat_fs_fault_hits(), 1);
  rec_index_key k;
  EXPECT_NE(dvr_db_get_first_record(c, &k, nullptr), 0) << "the new hour is empty";
  EXPECT_EQ(dvr_db_close(c), 0);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda1/1700002800.db.bad")), old);
  EXPECT_TRUE(read_all("/mnt/hda1/1700002800.db").empty());
}

// The hour moved out of the writer's way keeps its items; the disk's span
// is that of its hour files alone, and erasing the disk removes both.
TEST(BdbIndex, AnHourMovedAsideIsNoHourFile) {
  test_sandbox sb;
  put("/mnt/hda", H0, {{H0 + 1, 0, 0, 1, 0}, {H0 + 3000, 0, 0, 2, 64}});
  {
    const plat_fs_fault_scope faults;
    fail_opens("/mnt/hda1/1700002800.db", EEXIST, false);
    put("/mnt/hda", H0 + 100, {{H0 + 100, 0, 0, 1, 0}, {H0 + 200, 0, 1, 1, 64}});
  }
  ASSERT_TRUE(plat_exists("/mnt/hda1/1700002800.db.bad"));
  int32_t start = 0, end = 0;
  {
    const plat_fs_fault_scope faults;
    fail_opens("/mnt/hda1/1700002800.db.bad", EIO, true);
    EXPECT_EQ(hddman_get_start_end_time_of_hdd("/mnt/hda1", &start, &end), 0);
    EXPECT_EQ(plat_fs_fault_hits(), 0) << "the span scan opened the hour moved aside";
  }
  EXPECT_EQ(hddman_get_start_end_time_of_hdd("/mnt/hda1", &start, &end), 0);
  EXPECT_EQ(start, static_cast<int32_t>(H0 + 100));
  EXPECT_EQ(end, static_cast<int32_t>(H0 + 200));
  const lists l(sb);
  ASSERT_EQ(erase_rec_hdd(nullptr, INTER_USAGE), 0);
  EXPECT_FALSE(plat_exists("/mnt/hda1/1700002800.db"));
  EXPECT_FALSE(plat_exists("/mnt/hda1/1700002800.db.bad")) << "erasing the disk left the hour moved aside";
}

TEST(BdbIndex, TrimmingFromAKey) {
  test_sandbox sb;
  put("/mnt/hda", H0, {{H0 + 1, 0, 0, 1, 0}, {H0 + 2, 5, 1, 1, 64}, {H0 + 3, 0, 0, 2, 128}});
  const rec_index_key later{H0 + 99, 0};
  EXPECT_EQ(dvr_db_delete_db_record("/mnt/hda", &later), 0);
  EXPECT_EQ(read_all("/mnt/hda1/1700002800.db").size(), 3u);
  const rec_index_key equal{H0 + 2, 5};
  EXPECT_EQ(dvr_db_delete_db_record("/mnt/hda", &equal), 0);
  const std::vector<item> left = read_all("/mnt/hda1/1700002800.db");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].sec, H0 + 1);
  const rec_index_key elsewhere{H0 + 3600, 0};
  EXPECT_EQ(dvr_db_delete_db_record("/mnt/hda", &elsewhere), -1);
  EXPECT_FALSE(plat_exists("/mnt/hda1/1700006400.db")) << "trimming created a file";
  // Rewriting and deleting the item under the cursor.
  dbcursor* c = dvr_db_open("/mnt/hda1/1700002800.db", 0, 0);
  ASSERT_NE(c, nullptr);
  rec_index_record r;
  ASSERT_EQ(dvr_db_get_last_record(c, nullptr, &r), 0);
  r.accu_size = 77;
  EXPECT_EQ(dvr_db_put_current(c, &r), 0);
  dvr_db_close(c);
  EXPECT_EQ(read_all("/mnt/hda1/1700002800.db")[0].accu, 77u);
}

TEST(BdbIndex, AccumulatedSizes) {
  test_sandbox sb;
  put("/mnt/hda", H0,
      {{H0 + 10, 0, 0, 100, 0},
       {H0 + 20, 0, 1, 0xFFFFFFF6u, 64},  // -10 as the item holds it
       {H0 + 30, 0, 0, 300, 128},
       {H0 + 40, 0, 2, 50, 192}});
  const char* p = "/mnt/hda";
  EXPECT_EQ(db_get_accu_size(0, p, H0 + 10, FORWARD_IFRAME), 100);
  EXPECT_EQ(db_get_accu_size(0, p, H0 + 11, FORWARD_IFRAME), 300);
  EXPECT_EQ(db_get_accu_size(0, p, H0 + 30, BACKWARD_IFRAME), 100);
  EXPECT_EQ(db_get_accu_size(0, p, H0 + 3599, BACKWARD_IFRAME), 300);
  EXPECT_EQ(db_get_accu_size(3, p, H0 + 1, FORWARD_IFRAME), -1);
  EXPECT_EQ(db_get_accu_size(0, p, H0 + 3600, FORWARD_IFRAME), -2);

  int32_t sizes[16], times[16] = {};
  EXPECT_EQ(db_get_accu_size_new(0x0007, p, sizes, 16, H0 + 5, times, FORWARD_IFRAME), 0);
  EXPECT_EQ(sizes[0], 100);
  EXPECT_EQ(sizes[1], -10) << "stored as recorded";
  EXPECT_EQ(sizes[2], 50);
  EXPECT_EQ(times[2], static_cast<int32_t>(H0 + 40));
  EXPECT_EQ(sizes[3], -1);
  // The file ends before channel 3: -1, what was found stays filled.
  EXPECT_EQ(db_get_accu_size_new(0x000B, p, sizes, 16, H0 + 25, times, FORWARD_IFRAME), -1);
  EXPECT_EQ(sizes[0], 300);
  EXPECT_EQ(sizes[1], -1);
  EXPECT_EQ(db_get_accu_size_new(0x0003, p, sizes, 16, H0 + 3599, times, BACKWARD_IFRAME), 0);
  EXPECT_EQ(sizes[0], 300);
  EXPECT_EQ(sizes[1], -10);
  EXPECT_EQ(db_get_accu_size_new(0x0001, p, sizes, 16, H0 + 3600, times, FORWARD_IFRAME), -1);
}

TEST(BdbIndex, RecordedSecondsMatchTheModel) {
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb;
  std::mt19937 rng(101);
  const struct {
    uint32_t mask, from, to;
  } cases[] = {
      {0x000F, H0, H0 + 3600},        {0x0001, H0 + 100, H0 + 900}, {0x0006, H0 + 17, H0 + 3000},
      {0x000F, H0 + 1000, H0 + 1100}, {0x0008, 0, 0xFFFFFFFF},      {0xFFFF, H0 + 3000, H0 + 3599},
  };
  for (int round = 0; round < 4; ++round) {
    // Four channels with I-frames every 1-3 s, each with gaps of minutes.
    std::vector<item> all;
    for (uint32_t ch = 0; ch < 4; ++ch) {
      uint32_t t = H0 + static_cast<uint32_t>(rng() % 60);
      while (t < H0 + 3590) {
        all.push_back({t, static_cast<uint32_t>(rng() % 1000000), ch, 0, 0});
        t += 1 + static_cast<uint32_t>(rng() % 3);
        if (rng() % 40 == 0) t += 60 + static_cast<uint32_t>(rng() % 400);
      }
    }
    std::shuffle(all.begin(), all.end(), rng);
    const std::string path = "/mnt/hda1/" + std::to_string(H0) + ".db";
    plat_unlink(path.c_str());
    put("/mnt/hda", H0, all);
    std::ostringstream lines;
    for (const item& it : read_all(path)) lines << it.sec << ' ' << it.usec << ' ' << it.channel << '\n';
    const std::string items_file = sb.host("/items.txt");
    test_sandbox::write_file(items_file, lines.str());
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "round " << round << " mask " << c.mask << " from " << c.from);
      int32_t secs[16] = {};
      const int rc = db_get_ch_record_time(c.mask, path.c_str(), secs, c.from, c.to);
      std::ostringstream got;
      got << rc << '\n';
      for (int i = 0; i < 16; ++i) got << (i ? " " : "") << secs[i];
      got << '\n';
      std::string expected;
      const std::string script = std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/bdb/record_time_model.py";
      ASSERT_EQ(test_run({"sh", "-c", "exec python3 \"$0\" \"$@\" < \"$5\"", script, std::to_string(c.mask),
                          std::to_string(c.from), std::to_string(c.to), std::to_string(H0), items_file},
                         &expected),
                0);
      EXPECT_EQ(got.str(), expected);
    }
  }
}

TEST(BdbIndex, BerkeleyDbsOwnToolsReadTheHour) {
  DVR_REQUIRE_HOST_TOOL("db5.3_dump");
  test_sandbox sb;
  std::vector<item> in;
  for (uint32_t i = 0; i < 300; ++i)
    in.push_back({H0 + 3599 - i * 7 % 3600, i * 3, i % 16, i * 1000, (uint64_t{i} << 33) + i});
  put("/mnt/hda", H0, in);
  std::stable_sort(in.begin(), in.end(),
                   [](const item& a, const item& b) { return a.sec != b.sec ? a.sec < b.sec : a.usec < b.usec; });
  std::ostringstream want;
  for (const item& it : in)
    want << it.sec << ' ' << it.usec << ' ' << it.channel << ' ' << it.accu << ' ' << it.offset << '\n';
  const std::string host = sb.host("/mnt/hda1/1700002800.db");
  EXPECT_EQ(dump(host, "items"), want.str());
  EXPECT_EQ(dump(host, "pagesize"), "1024\n");
}

TEST(BdbIndex, MediaIndexesThatFailTheCheckAreMissing) {
  test_sandbox sb;
  ASSERT_EQ(plat_mkdirs("/mnt/hda1/bk", 0755), 0);
  std::vector<item> many;
  for (uint32_t i = 0; i < 200; ++i) many.push_back({H0 + 1 + i, 0, 2, i, uint64_t{i} * 64});
  put("/mnt/hda1/bk/0001.db", 0, many);
  test_sandbox::write_file(sb.host("/mnt/hda1/bk/0001.bu"), "x");
  // A good index with its pages overwritten in the middle, and plain bytes.
  std::string bytes = test_sandbox::read_file(sb.host("/mnt/hda1/bk/0001.db"));
  ASSERT_GT(bytes.size(), 4096u);
  std::string broken = bytes;
  for (size_t i = 1024; i < broken.size(); i += 7) broken[i] = static_cast<char>(0xA5);
  test_sandbox::write_file(sb.host("/mnt/hda1/bk/0002.db"), broken);
  test_sandbox::write_file(sb.host("/mnt/hda1/bk/0002.bu"), "x");
  test_sandbox::write_file(sb.host("/mnt/hda1/bk/0003.db"), std::string(4096, '\x01'));
  test_sandbox::write_file(sb.host("/mnt/hda1/bk/0003.bu"), "x");
  dbkey k[2];
  EXPECT_EQ(db_get_Iframe_file(0xFFFF, "/mnt/hda1/bk/0001.bu", H0, 0, FORWARD_IFRAME, 2, k), 2);
  EXPECT_EQ(db_get_Iframe_file(0xFFFF, "/mnt/hda1/bk/0002.bu", H0, 0, FORWARD_IFRAME, 2, k), 0);
  EXPECT_EQ(db_get_Iframe_file(0xFFFF, "/mnt/hda1/bk/0003.bu", H0, 0, FORWARD_IFRAME, 2, k), 0);
  bk_file_entry* list = nullptr;
  EXPECT_EQ(parse_backup_dir("/mnt/hda1/bk", &list), 1);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->name, "bk/0001");
  free_backup_file_list(list);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda1/bk/0002.db")), broken) << "a check changed the file";
}

// Files made to look like an index lead the library's own check astray (it
// frees twice on a heap page, follows a child loop until the stack ends, asks
// for gigabytes for partitions): they are refused before it looks.
TEST(BdbIndex, ForgedIndexesAreRefusedBeforeTheLibraryChecksThem) {
  test_sandbox sb;
  ASSERT_EQ(plat_mkdirs("/mnt/hda1/bk", 0755), 0);
  std::vector<item> many;
  for (uint32_t i = 0; i < 400; ++i) many.push_back({H0 + 1 + i, 0, 2, i, uint64_t{i} * 64});
  put("/mnt/hda1/bk/0001.db", 0, many);
  test_sandbox::write_file(sb.host("/mnt/hda1/bk/0001.bu"), "x");
  const std::string good = test_sandbox::read_file(sb.host("/mnt/hda1/bk/0001.db"));
  const size_t page = 1024;
  ASSERT_EQ(good.size() % page, 0u);
  size_t internal = 0;  // the first internal page
  for (size_t n = 1; n * page < good.size() && internal == 0; ++n)
    if (good[n * page + 25] == 3) internal = n;
  ASSERT_NE(internal, 0u) << "the index grew no internal page";
  auto at = [&](std::string s, size_t off, std::initializer_list<unsigned char> b) {
    for (unsigned char c : b) s[off++] = static_cast<char>(c);
    return s;
  };
  // The first child of the internal page: its item's offset, then the page.
  const size_t item = static_cast<unsigned char>(good[internal * page + 26]) |
                      static_cast<unsigned char>(good[internal * page + 27]) << 8;
  const auto self = static_cast<unsigned char>(internal);
  struct forged {
    const char* what;
    std::string bytes;
  };
  const std::vector<forged> cases = {
      {"a heap page", at(good, page + 25, {15})},
      {"a child loop", at(good, internal * page + item + 4, {self, 0, 0, 0})},
      {"partitions", at(good, 36, {2, 0, 0, 0})},
      {"a hash meta page", at(good, 25, {8})},
      {"a page size not a power of two", at(good, 20, {0x01, 0x03, 0, 0})},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/mnt/hda1/bk/%04zu", i + 2);
    test_sandbox::write_file(sb.host(std::string(name) + ".db"), cases[i].bytes);
    test_sandbox::write_file(sb.host(std::string(name) + ".bu"), "x");
    dbkey k[2];
    EXPECT_EQ(db_get_Iframe_file(0xFFFF, (std::string(name) + ".bu").c_str(), H0, 0, FORWARD_IFRAME, 2, k), 0)
        << cases[i].what;
  }
  bk_file_entry* list = nullptr;
  EXPECT_EQ(parse_backup_dir("/mnt/hda1/bk", &list), 1) << "only the good index is listed";
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->name, "bk/0001");
  free_backup_file_list(list);
  for (size_t i = 0; i < cases.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/mnt/hda1/bk/%04zu.db", i + 2);
    EXPECT_EQ(test_sandbox::read_file(sb.host(name)), cases[i].bytes) << cases[i].what << ": the check changed it";
  }
}

// The same recorded hours written through both index layers answer the same
// searches; the parity program (built with each layer) prints its answers.
TEST(BdbIndex, AnswersAsDvrcoresIndexDoes) {
  std::string db2, bdb;
  const std::string dir = std::string(DVR_BINARY_DIR) + "/tests/";
  ASSERT_EQ(test_run(test_program_argv(dir + "bdb_index_parity_db2", {"101"}), &db2), 0) << db2;
  ASSERT_EQ(test_run(test_program_argv(dir + "bdb_index_parity_bdb", {"101"}), &bdb), 0) << bdb;
  const std::vector<std::string> a = test_lines(db2), b = test_lines(bdb);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_GE(a.size(), 201u);
  int differ = 0;
  for (size_t i = 1; i < a.size(); ++i)
    if (a[i] != b[i] && ++differ <= 10) ADD_FAILURE() << "db2: " << a[i] << "\nbdb: " << b[i];
  EXPECT_EQ(differ, 0);
  EXPECT_NE(bdb.find("files db"), std::string::npos);
  EXPECT_NE(db2.find("files db2"), std::string::npos);
}
