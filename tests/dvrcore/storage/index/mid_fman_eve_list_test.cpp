// Hourly segment lists and their maintenance on recording disks of the
// simulated board: hour index files written through the record index, event
// lists written as the writer writes them, a stream file with stored start
// codes for the power-loss check.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mid_dbman_api.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_eve_maint.h"
#include "mid_fman_hdd.h"
#include "plat_fs.h"
#include "plat_fs_testing.h"
#include "recording_disks_fixture.h"
#include "test_sandbox.h"

namespace {

// An event-list line: event letter, mode letter, five masks, time.
std::string line(char ev, char mode, std::vector<uint32_t> masks, uint32_t t) {
  masks.resize(5);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%c %c %04X%04X%04X%04X%04X %u\n", ev, mode, masks[0], masks[1], masks[2], masks[3],
                masks[4], t);
  return buf;
}
// Mask of record mode k (1..5) for channel bits `m`.
std::vector<uint32_t> mode_mask(int k, uint32_t m) {
  std::vector<uint32_t> v(5, 0);
  v[k - 1] = m;
  return v;
}

class EveList : public recording_disks_fixture {
 protected:
  static constexpr uint32_t H = kHour;
  using item = index_item;

  ~EveList() override { plat_fs_clear_faults(); }
  // One hour on a disk ("/mnt/hda"): its index items and event-list text.
  static void hour(const std::string& disk, uint32_t ref, const std::vector<item>& items, const std::string& eve) {
    const std::string folder = disk + "1";
    if (!items.empty()) put_hour(folder, ref, items);
    if (!eve.empty()) {
      FILE* f = plat_fopen((folder + "/" + std::to_string(ref) + ".eve").c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(eve.c_str(), f);
      std::fclose(f);
    }
  }
  // The list as "<disk>:<hour - H>@<offset>" from the oldest.
  static std::vector<std::string> segments() {
    std::vector<std::string> out;
    expect_lists_hold();
    std::lock_guard<std::mutex> lock(evelist_mutex());
    evelist_entry* head = evelist_head();
    if (!evelist_built()) return out;
    for (evelist_entry* e = head->next; e != head; e = e->next)
      out.push_back(std::string(e->disk + 5, 3) + ":" + std::to_string(static_cast<int64_t>(e->ref_time) - H) + "@" +
                    std::to_string(e->first_offset));
    return out;
  }
  // Keys (seconds - H) and channels of an index file's items.
  static std::vector<std::string> items_of(const std::string& path) {
    std::vector<std::string> out;
    dbcursor* c = dvr_db_rdopen(path.c_str());
    if (!c) return out;
    uint8_t kb[REC_INDEX_KEY_SIZE], db[REC_INDEX_DATA_SIZE];
    for (int op = DB_FIRST; db_get(c, kb, db, op) == 0; op = DB_NEXT) {
      rec_index_key k;
      rec_index_record r;
      rec_index_decode_key(kb, &k);
      rec_index_decode_record(db, &r);
      out.push_back(std::to_string(static_cast<int64_t>(k.sec) - H) + "/" + std::to_string(r.channel));
    }
    dvr_db_close(c);
    return out;
  }
  static std::string hour_file(const char* disk, uint32_t ref, const char* ext) {
    return std::string(disk) + "1/" + std::to_string(ref) + "." + ext;
  }
};

// Build order (start time, equal starts by descending first offset), files
// that are passed over and left alone, the channels of 'S' and 'H' lines,
// and the answers before the first build.
TEST_F(EveList, BuildOrdersTheSegmentsOfAllDisks) {
  add_disk("hdb");
  install();
  uint32_t ch = 0;
  EXPECT_EQ(get_evelist_first_offset("/mnt/hda3/MPEG_STREAM"), ~0ull);
  eve_period* p = nullptr;
  EXPECT_EQ(read_eve_periods(0, 0, 0x7FFFFFFF, &p), -1);
  const uint32_t masks[6] = {0, 1, 0, 0, 0, 0};
  EXPECT_EQ(add_evelist_from_evefile("/mnt/hda1/1.eve", H, 0, masks), 0);
  expect_lists_hold();
  EXPECT_TRUE(segments().empty()) << "nothing before the first build";

  hour("/mnt/hda", H, {{H + 10, 1000, 0}}, line('S', 'N', {0x0001}, H + 10) + line('C', 'N', {0x0100}, H + 20));
  hour("/mnt/hda", H + 3600, {{H + 3600, 5000, 1}}, line('H', 'N', {0x0002}, H + 3600));
  hour("/mnt/hdb", H + 3600, {{H + 3600, 9000, 2}}, line('H', 'N', {0, 0x0004}, H + 3600));
  hour("/mnt/hdb", H - 3600, {{H - 3000, 0, 3}}, line('E', 'N', {0x0008}, H - 3000) + "short line\n");
  hour("/mnt/hda", H + 7200, {}, line('S', 'N', {1}, H + 7200));  // no index
  dvr_db_close(dvr_db_open("/mnt/hdb1", H + 7200, 1));            // an empty index
  hour("/mnt/hdb", H + 7200, {}, line('S', 'N', {1}, H + 7200));
  ASSERT_EQ(build_evelist(), 0);
  expect_lists_hold();
  EXPECT_EQ(segments(), (std::vector<std::string>{"hdb:-3600@0", "hda:0@1000", "hdb:3600@9000", "hda:3600@5000"}));
  EXPECT_FALSE(plat_exists(hour_file("/mnt/hda", H + 7200, "db2").c_str())) << "probes create nothing";
  EXPECT_TRUE(plat_exists(hour_file("/mnt/hda", H + 7200, "eve").c_str())) << "left on the disk";
  EXPECT_EQ(evelist_first_channels(), 0u) << "only S and H lines count";
  EXPECT_EQ(evelist_first_hour(), H - 3600);
  EXPECT_EQ(get_evelist_first_offset("/mnt/hdb3/MPEG_STREAM"), 0u);
  EXPECT_EQ(get_evelist_first_offset("/mnt/hda3/MPEG_STREAM"), ~0ull) << "the oldest is on another disk";
  ASSERT_EQ(get_eve_channels(hour_file("/mnt/hda", H, "eve").c_str(), &ch), 0);
  EXPECT_EQ(ch, 1u);
  EXPECT_EQ(get_hdd_type_from_name("/mnt/hdb1/1700002800.eve"), 0);
  EXPECT_EQ(get_hdd_type_from_name("/mnt/sdz1/x.eve"), -1);

  // Rebuilt: the same list, nothing doubled.
  ASSERT_EQ(build_evelist(), 0);
  expect_lists_hold();
  EXPECT_EQ(segments().size(), 4u);
  clear_hdd_eve_list("/mnt/hdb3");
  expect_lists_hold();
  EXPECT_EQ(segments(), (std::vector<std::string>{"hda:0@1000", "hda:3600@5000"}));
}

// While recording: the same hour on the same disk widens the newest
// segment's channels; a new hour or another disk appends a segment.
TEST_F(EveList, WriterAppendsAndWidens) {
  add_disk("hdb");
  install();
  ASSERT_EQ(build_evelist(), 0);
  expect_lists_hold();
  const uint32_t m1[6] = {0xFFFF, 0x0001, 0, 0, 0, 0};  // word 0 is not a mode
  const uint32_t m2[6] = {0, 0, 0x0010, 0, 0, 0x8000};
  EXPECT_EQ(add_evelist_from_evefile("/mnt/hda1/1700002800.eve", H + 5, 4096, m1), 0);
  expect_lists_hold();
  EXPECT_EQ(add_evelist_from_evefile("/mnt/hda1/1700002800.eve", H + 900, 9999, m2), 0);
  expect_lists_hold();
  EXPECT_EQ(segments(), (std::vector<std::string>{"hda:0@4096"}));
  EXPECT_EQ(evelist_first_channels(), 0x8011u);
  EXPECT_EQ(add_evelist_from_evefile("/mnt/hda1/1700006400.eve", H + 3600, 8192, m1), 0);
  expect_lists_hold();
  EXPECT_EQ(add_evelist_from_evefile("/mnt/hdb1/1700006400.eve", H + 3700, 0, m1), 0);
  expect_lists_hold();
  EXPECT_EQ(segments(), (std::vector<std::string>{"hda:0@4096", "hda:3600@8192", "hdb:3600@0"}));
  EXPECT_EQ(add_evelist_from_evefile("nofolder.eve", H, 0, m1), -1);
  expect_lists_hold();
  EXPECT_EQ(add_evelist_from_evefile("/mnt/hdz1/1.eve", H + 9000, 0, m1), -1) << "not a recording disk";
  expect_lists_hold();
}

// The end line closes the newest list of a disk once.
TEST_F(EveList, EndLineIsWrittenOnce) {
  install();
  const std::string text = line('H', 'N', {1}, H + 1) + line('C', 'N', {3}, H + 50);
  hour("/mnt/hda", H, {{H + 1, 0, 0}}, text);
  ASSERT_EQ(build_evelist(), 0);
  expect_lists_hold();
  const std::string host = sb.host(hour_file("/mnt/hda", H, "eve"));
  ASSERT_EQ(append_eve_end_line("/mnt/hda3/MPEG_STREAM", H + 99), 0);
  const std::string closed = text + "E X 00000000000000000000 1700002899\n";
  EXPECT_EQ(test_sandbox::read_file(host), closed);
  EXPECT_EQ(line('E', 'X', {}, H + 99), "E X 00000000000000000000 1700002899\n");
  ASSERT_EQ(append_eve_end_line("/mnt/hda1/1700002800.eve", H + 120), 0);
  EXPECT_EQ(test_sandbox::read_file(host), closed) << "already closed";
  EXPECT_EQ(append_eve_end_line("/mnt/hdb3/MPEG_STREAM", H), -1);
  EXPECT_EQ(append_eve_end_line("MPEG_STREAM", H), -1);
}

// Recorded periods of one channel as a table: each case is a set of hours
// on hda, the asked channel and range, and the periods expected
// ("<mode>:<start - H>-<end - H>").
TEST_F(EveList, PeriodsFollowTheListsRules) {
  install();
  struct hr {
    uint32_t ref;  // relative to H
    std::vector<item> items;
    std::string eve;
  };
  struct row {
    const char* what;
    std::vector<hr> hours;
    int32_t from, to;  // relative to H
    std::vector<std::string> want;
  };
  auto L = [](char ev, int mode, uint32_t m, uint32_t t) {
    return line(ev, rec_mode_letter(mode), mode_mask(mode, m), H + t);
  };
  const std::vector<item> ch0 = {{H + 5, 0, 0}, {H + 3000, 10, 0}};
  const row rows[] = {
      {"stop ends a period", {{0, ch0, L('S', 1, 1, 10) + L('C', 1, 0, 100)}}, 0, 3600, {"N:10-100"}},
      {"mode change splits",
       {{0, ch0, L('S', 1, 1, 10) + L('A', 3, 1, 200) + L('C', 3, 0, 300)}},
       0,
       3600,
       {"N:10-200", "A:200-300"}},
      {"stop in the start's second", {{0, ch0, L('S', 1, 1, 10) + L('C', 1, 0, 10)}}, 0, 3600, {}},
      {"clipped to from and to", {{0, ch0, L('S', 1, 1, 10) + L('C', 1, 0, 500)}}, 50, 400, {"N:50-400"}},
      {"other channels do not count", {{0, ch0, L('S', 1, 2, 10) + L('C', 1, 0, 500)}}, 0, 3600, {}},
      {"open at the end: newest record", {{0, ch0, L('S', 2, 1, 10)}}, 0, 3600, {"S:10-3000"}},
      {"open at the end, at most to", {{0, ch0, L('S', 2, 1, 10)}}, 0, 2000, {"S:10-2000"}},
      {"carried into the next hour",
       {{0, ch0, L('S', 1, 1, 10)},
        {3600, {{H + 3600, 0, 0}, {H + 4000, 0, 0}}, L('H', 1, 1, 3600) + L('C', 1, 0, 3900)}},
       0,
       7200,
       {"N:10-3900"}},
      {"a gap closes the carried period",
       {{0, ch0, L('S', 1, 1, 10)}, {7200, {{H + 7300, 0, 0}}, L('H', 1, 1, 7300) + L('C', 1, 0, 7400)}},
       0,
       10800,
       {"N:10-3000", "N:7300-7400"}},
      {"hours before from are passed over",
       {{0, ch0, L('S', 1, 1, 10) + L('C', 1, 0, 20)},
        {3600, {{H + 3700, 0, 0}}, L('S', 4, 1, 3700) + L('C', 4, 0, 3800)}},
       3600,
       7200,
       {"M:3700-3800"}},
  };
  for (const row& r : rows) {
    for (const char* ext : {"db2", "eve"})
      for (uint32_t h : {0u, 3600u, 7200u}) plat_unlink(hour_file("/mnt/hda", H + h, ext).c_str());
    for (const hr& h : r.hours) hour("/mnt/hda", H + h.ref, h.items, h.eve);
    ASSERT_EQ(build_evelist(), 0);
    expect_lists_hold();
    eve_period* list = nullptr;
    ASSERT_EQ(read_eve_periods(0, H + r.from, H + r.to, &list), 0) << r.what;
    std::vector<std::string> got;
    for (eve_period* p = list; p; p = p->next)
      got.push_back(std::string(1, static_cast<char>(p->mode)) + ":" +
                    std::to_string(p->start - static_cast<int32_t>(H)) + "-" +
                    std::to_string(p->end - static_cast<int32_t>(H)));
    free_period_list(list);
    EXPECT_EQ(got, r.want) << r.what;
  }
  // A list that does not open: -1 and nothing.
  ASSERT_EQ(build_evelist(), 0);
  expect_lists_hold();
  plat_unlink(hour_file("/mnt/hda", H + 3600, "eve").c_str());
  eve_period* list = reinterpret_cast<eve_period*>(1);
  EXPECT_EQ(read_eve_periods(0, H, H + 7200, &list), -1);
  EXPECT_EQ(list, nullptr);
}

// The list checker is not blind: a segment out of order, a link that
// disagrees and an hour listed twice are each named; undone, the list holds.
TEST_F(EveList, CheckerNamesABrokenRule) {
  add_disk("hdb");
  install();
  hour("/mnt/hda", H, {{H + 10, 0, 0}}, line('S', 'N', {1}, H + 10));
  hour("/mnt/hdb", H + 3600, {{H + 3610, 0, 0}}, line('S', 'N', {1}, H + 3610));
  ASSERT_EQ(build_evelist(), 0);
  ASSERT_EQ(segments().size(), 2u);
  auto broken = [](const std::function<void(evelist_entry*, evelist_entry*)>& change) {
    {
      std::lock_guard<std::mutex> lock(evelist_mutex());
      change(evelist_head()->next, evelist_head()->next->next);
    }
    std::string why;
    const bool held = evelist_consistent(&why);
    EXPECT_TRUE(why.empty() == held) << why;
    return why;
  };
  const uint32_t ref = H + 3600;
  EXPECT_EQ(broken([](evelist_entry* a, evelist_entry*) {
              a->ref_time = H + 7200;
              a->start_time = H + 7200;
            }),
            "out of order (/mnt/hdb1 hour 1700006400)");
  EXPECT_EQ(broken([](evelist_entry* a, evelist_entry*) {
              a->ref_time = H;
              a->start_time = H + 10;
            }),
            "");
  EXPECT_EQ(broken([](evelist_entry*, evelist_entry* b) { b->prev = b; }),
            "links disagree (/mnt/hda1 hour 1700002800)");
  EXPECT_EQ(broken([](evelist_entry* a, evelist_entry* b) { b->prev = a; }), "");
  EXPECT_EQ(broken([](evelist_entry* a, evelist_entry*) {
              std::memcpy(a->disk, "/mnt/hdb1", 10);
              a->ref_time = ref;
              a->start_time = ref;
            }),
            "an hour twice (/mnt/hdb1 hour 1700006400)");
  EXPECT_EQ(broken([](evelist_entry* a, evelist_entry*) {
              std::memcpy(a->disk, "/mnt/hda1", 10);
              a->ref_time = H;
              a->start_time = H + 10;
            }),
            "");
}

// ------------------------------------------------------------- maintenance

// The writer's start-up check: one disk (the worked example), another disk's
// segment met in the walk, and a disk met only in older segments.
TEST_F(EveList, StartUpCheckDropsReusedSpans) {
  add_disk("hdb");
  install();
  struct seg {
    const char* disk;
    uint64_t offset;
  };
  struct row {
    const char* what;
    std::vector<seg> newest_first;
    std::vector<bool> kept;
  };
  const row rows[] = {
      {"one disk",
       {{"hda", 400}, {"hda", 300}, {"hda", 0}, {"hda", 900}, {"hda", 500}, {"hda", 200}},
       {true, true, true, true, false, false}},
      {"another disk between",
       {{"hda", 400}, {"hdb", 100}, {"hda", 700}, {"hda", 600}, {"hda", 450}, {"hda", 300}},
       {true, true, true, true, false, false}},
      {"a disk met only in older segments",
       {{"hda", 100}, {"hdb", 800}, {"hdb", 600}, {"hdb", 700}, {"hdb", 500}},
       {true, true, true, false, false}},
  };
  for (const row& r : rows) {
    evelist_reset();
    for (const char* d : {"/mnt/hda", "/mnt/hdb"})
      for (int i = 0; i < 8; ++i)
        for (const char* ext : {"db2", "eve"}) plat_unlink(hour_file(d, H + 3600 * i, ext).c_str());
    const size_t n = r.newest_first.size();
    for (size_t i = 0; i < n; ++i) {  // hour n-1-i holds the i-th newest
      const seg& s = r.newest_first[i];
      const uint32_t ref = H + 3600 * static_cast<uint32_t>(n - 1 - i);
      hour(std::string("/mnt/") + s.disk, ref, {{ref + 1, s.offset, 0}}, line('S', 'N', {1}, ref + 1));
    }
    ASSERT_EQ(build_evelist(), 0);
    expect_lists_hold();
    chk_evelist("/mnt/hda3", 500);
    expect_lists_hold();
    for (size_t i = 0; i < n; ++i) {
      const seg& s = r.newest_first[i];
      const uint32_t ref = H + 3600 * static_cast<uint32_t>(n - 1 - i);
      const std::string disk = std::string("/mnt/") + s.disk;
      EXPECT_EQ(plat_exists(hour_file(disk.c_str(), ref, "eve").c_str()), r.kept[i]) << r.what << " #" << i;
      EXPECT_EQ(plat_exists(hour_file(disk.c_str(), ref, "db2").c_str()), r.kept[i]) << r.what << " #" << i;
    }
    size_t kept = 0;
    for (bool k : r.kept) kept += k;
    EXPECT_EQ(segments().size(), kept) << r.what;
  }
}

// Power loss: the newest records point at bytes without a start code; they
// and the newest valid one go (the writer rewrites from it); an hour without
// a usable record goes with its files and the next older one is tried.
TEST_F(EveList, PowerLossCutsBackToTheLastValidRecord) {
  install();
  std::string stream(20000, '\x55');
  auto code = [&](size_t at, uint8_t id) {
    const char bytes[4] = {0, 0, static_cast<char>(id), 1};  // stored 00 00 xx 01
    stream.replace(at, 4, bytes, 4);
  };
  code(0, 0xE0);
  code(4096, 0xE3);  // video, channel 3
  code(6000, 0xC1);  // audio, channel 1
  code(8192, 0xB7);  // end of data
  test_sandbox::write_file(sb.host("/mnt/hda3/MPEG_STREAM"), stream);
  hour("/mnt/hda", H, {{H + 1, 0, 0}, {H + 2, 4096, 3}}, line('S', 'N', {9}, H + 1));
  hour("/mnt/hda", H + 3600, {{H + 3601, 12000, 0}, {H + 3602, 14000, 0}}, line('S', 'N', {1}, H + 3601));
  hour("/mnt/hda", H + 7200, {{H + 7201, 6000, 1}, {H + 7202, 8192, 0xFFFF}, {H + 7203, 9000, 0}, {H + 7204, 10000, 2}},
       line('S', 'N', {1}, H + 7201));
  ASSERT_EQ(build_evelist(), 0);
  expect_lists_hold();
  sb.runner().clear();

  rec_index_key key{};
  uint64_t offset = 0;
  ASSERT_EQ(rm_last_evelist("/mnt/hda3/MPEG_STREAM", &key, &offset, 1), 0);
  expect_lists_hold();
  EXPECT_EQ(key.sec, H + 7202);
  EXPECT_EQ(offset, 8192u);
  EXPECT_EQ(items_of(hour_file("/mnt/hda", H + 7200, "db2")), (std::vector<std::string>{"7201/1"}));
  // Again: the newest record is valid, nothing is deleted.
  ASSERT_EQ(rm_last_evelist("/mnt/hda3/MPEG_STREAM", &key, &offset, 1), 0);
  expect_lists_hold();
  EXPECT_EQ(offset, 6000u);
  EXPECT_EQ(items_of(hour_file("/mnt/hda", H + 7200, "db2")), (std::vector<std::string>{"7201/1"}));

  // The newest hour has nothing usable: it goes, the middle one too (no
  // start code at all), the oldest answers.
  hour("/mnt/hda", H + 10800, {{H + 10801, 15000, 0}}, line('S', 'N', {1}, H + 10801));
  plat_unlink(hour_file("/mnt/hda", H + 7200, "db2").c_str());
  ASSERT_EQ(build_evelist(), 0);  // the hour without index is not listed
  ASSERT_EQ(rm_last_evelist("/mnt/hda3/MPEG_STREAM", &key, &offset, 1), 0);
  expect_lists_hold();
  EXPECT_EQ(key.sec, H + 2);
  EXPECT_EQ(offset, 4096u);
  for (uint32_t h : {H + 3600, H + 10800})
    for (const char* ext : {"db2", "eve"}) EXPECT_FALSE(plat_exists(hour_file("/mnt/hda", h, ext).c_str())) << h;
  EXPECT_EQ(segments(), (std::vector<std::string>{"hda:0@0"}));
  EXPECT_TRUE(sb.runner().log().empty()) << "no outside program";
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda3/MPEG_STREAM")), stream) << "the stream is only read";

  // Without the check: the newest record of any channel.
  ASSERT_EQ(rm_last_evelist("/mnt/hda3/MPEG_STREAM", &key, &offset, 0), 0);
  expect_lists_hold();
  EXPECT_EQ(key.sec, H + 2);
  EXPECT_EQ(rm_last_evelist("/mnt/hdb3/MPEG_STREAM", &key, &offset, 1), -1) << "another disk";
  expect_lists_hold();
  EXPECT_EQ(rm_last_evelist("MPEG_STREAM", &key, &offset, 1), -1);
  expect_lists_hold();
}

// Before a run's first entry the newest item of the newest hour that has
// items goes when it is the end item the last run left or the I-frame the
// inspection cut; any other item stays.
TEST_F(EveList, OnlyTheEndItemOrTheCutIFrameIsRemoved) {
  struct row {
    const char* name;
    std::vector<item> newest;  // the newest hour's items
    const char* cut_stream;
    uint64_t cut_offset;
    std::vector<std::string> kept;
  };
  const std::vector<row> rows = {
      {"end item last",
       {{H + 3601, 10, 0}, {H + 3800, 30, 1}, {H + 3800, 40, 0xFFFF}},
       nullptr,
       0,
       {"3601/0", "3800/1"}},
      {"end item of an earlier recording",
       {{H + 3601, 10, 0}, {H + 3700, 20, 0xFFFF}, {H + 3800, 30, 1}},
       nullptr,
       0,
       {"3601/0", "3700/65535", "3800/1"}},
      {"the cut I-frame", {{H + 3601, 10, 0}, {H + 3800, 30, 1}}, "/mnt/hda3/MPEG_STREAM", 30, {"3601/0"}},
      {"a live I-frame", {{H + 3601, 10, 0}, {H + 3800, 30, 1}}, "/mnt/hda3/MPEG_STREAM", 10, {"3601/0", "3800/1"}},
      {"the offset on another disk",
       {{H + 3601, 10, 0}, {H + 3800, 30, 1}},
       "/mnt/hdb3/MPEG_STREAM",
       30,
       {"3601/0", "3800/1"}},
  };
  install();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    for (uint32_t h : {H, H + 3600}) plat_unlink(hour_file("/mnt/hda", h, "db2").c_str());
    hour("/mnt/hda", H, {{H + 1, 0, 0}}, line('S', 'N', {1}, H + 1));
    hour("/mnt/hda", H + 3600, r.newest, line('S', 'N', {1}, H + 3601));
    ASSERT_EQ(build_evelist(), 0);
    expect_lists_hold();
    ASSERT_EQ(remove_last_db_record(r.cut_stream, r.cut_offset), 0);
    expect_lists_hold();
    EXPECT_EQ(items_of(hour_file("/mnt/hda", H + 3600, "db2")), r.kept);
    ASSERT_EQ(remove_last_db_record(r.cut_stream, r.cut_offset), 0) << "a second time";
    expect_lists_hold();
    EXPECT_EQ(items_of(hour_file("/mnt/hda", H, "db2")), (std::vector<std::string>{"1/0"}));
  }
  // A newest hour without items: the one before it answers.
  for (uint32_t h : {H, H + 3600}) plat_unlink(hour_file("/mnt/hda", h, "db2").c_str());
  hour("/mnt/hda", H, {{H + 1, 0, 0}, {H + 2, 8, 0xFFFF}}, line('S', 'N', {1}, H + 1));
  put_hour("/mnt/hda1", H + 3600, {});
  hour("/mnt/hda", H + 3600, {}, line('S', 'N', {1}, H + 3601));
  ASSERT_EQ(build_evelist(), 0);
  expect_lists_hold();
  ASSERT_EQ(remove_last_db_record(nullptr, 0), 0);
  expect_lists_hold();
  EXPECT_EQ(items_of(hour_file("/mnt/hda", H, "db2")), (std::vector<std::string>{"1/0"}));
}

// Overwrite of the oldest hour: its files go, the marker is made once, the
// disk starts at its next hour.
TEST_F(EveList, OverwriteRemovesTheOldestHour) {
  add_disk("hdb");
  hour("/mnt/hda", H, {{H + 7, 0, 0}}, line('S', 'N', {1}, H + 7));
  hour("/mnt/hdb", H + 3600, {{H + 3605, 0, 0}}, line('S', 'N', {1}, H + 3605));
  hour("/mnt/hda", H + 7200, {{H + 7211, 0, 0}}, line('S', 'N', {1}, H + 7211));
  hour("/mnt/hda", H + 10800, {{H + 10801, 0, 0}}, line('S', 'N', {1}, H + 10801));
  install();
  ASSERT_EQ(build_evelist(), 0);
  expect_lists_hold();
  hdd_entry* hda = nullptr;
  for (hdd_entry* e = hddmanager_get_first_entry(); e; e = e->next)
    if (std::strncmp(e->name, "/mnt/hda", 8) == 0) hda = e;
  ASSERT_NE(hda, nullptr);
  EXPECT_EQ(hda->start_time, static_cast<int32_t>(H + 7));
  EXPECT_FALSE(plat_exists("/mnt/hda1/overwrite"));
  ASSERT_EQ(rm_first_evelist(0, 0), 0);
  expect_lists_hold();
  EXPECT_TRUE(plat_exists("/mnt/hda1/overwrite"));
  EXPECT_FALSE(plat_exists(hour_file("/mnt/hda", H, "db2").c_str()));
  EXPECT_FALSE(plat_exists(hour_file("/mnt/hda", H, "eve").c_str()));
  EXPECT_EQ(hda->start_time, static_cast<int32_t>(H + 7211));
  EXPECT_EQ(segments(), (std::vector<std::string>{"hdb:3600@0", "hda:7200@0", "hda:10800@0"}));
  test_sandbox::write_file(sb.host("/mnt/hda1/overwrite"), "kept");
  ASSERT_EQ(rm_first_evelist(0, 0), 0);  // hdb's hour
  ASSERT_EQ(rm_first_evelist(0, 0), 0);
  expect_lists_hold();
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda1/overwrite")), "kept") << "made once";
  EXPECT_TRUE(plat_exists("/mnt/hdb1/overwrite"));
  ASSERT_EQ(rm_first_evelist(0, 0), 0);
  expect_lists_hold();
  EXPECT_TRUE(segments().empty());
  EXPECT_EQ(rm_first_evelist(0, 0), 0) << "an empty list";
  expect_lists_hold();
}

// The clock set back into an hour: earlier records and lines stay, later
// hours lose their files (their segments stay listed).
TEST_F(EveList, ClockBackRemovesLaterData) {
  install();
  hour("/mnt/hda", H, {{H + 1, 0, 0}}, line('S', 'N', {1}, H + 1));
  hour("/mnt/hda", H + 3600, {{H + 3601, 0, 0}, {H + 4000, 0, 0}, {H + 5400, 0, 0}, {H + 6000, 0, 0}},
       line('S', 'N', {1}, H + 3601) + line('A', 'A', {0, 0, 1}, H + 4000) + line('C', 'N', {1}, H + 5400) +
           line('C', 'N', {0}, H + 6000));
  hour("/mnt/hda", H + 7200, {{H + 7201, 0, 0}}, line('S', 'N', {1}, H + 7201));
  ASSERT_EQ(build_evelist(), 0);
  expect_lists_hold();
  ASSERT_EQ(remove_future_data(H + 5400), 0);
  expect_lists_hold();
  EXPECT_EQ(items_of(hour_file("/mnt/hda", H + 3600, "db2")), (std::vector<std::string>{"3601/0", "4000/0"}));
  EXPECT_EQ(test_sandbox::read_file(sb.host(hour_file("/mnt/hda", H + 3600, "eve"))),
            line('S', 'N', {1}, H + 3601) + line('A', 'A', {0, 0, 1}, H + 4000));
  EXPECT_FALSE(plat_exists(hour_file("/mnt/hda", H + 7200, "eve").c_str()));
  EXPECT_FALSE(plat_exists(hour_file("/mnt/hda", H + 7200, "db2").c_str()));
  EXPECT_EQ(items_of(hour_file("/mnt/hda", H, "db2")), (std::vector<std::string>{"1/0"}));
  EXPECT_EQ(segments().size(), 3u);
  EXPECT_FALSE(plat_exists("/mnt/hda1/tmp_eve.new"));
}

// A process ended at any step of an event-list rewrite leaves the list
// whole: the old lines or the kept ones, never less.  The file seam's crash
// faults end it while the kept lines are written, at the rename, and after
// the rename at the folder's sync.
TEST_F(EveList, RewriteCutShortNeverLosesTheList) {
  const std::string old_text = line('S', 'N', {1}, H + 1) + line('C', 'N', {3}, H + 100) + line('C', 'N', {0}, H + 200);
  const std::string new_text = line('S', 'N', {1}, H + 1);
  const std::string path = hour_file("/mnt/hda", H, "eve");
  struct step {
    plat_fs_op op;
    const char* prefix;
    int nth;
    bool renamed;
  };
  const step steps[] = {
      {plat_fs_op::write, "/mnt/hda1/tmp_eve.new", 1, false},
      {plat_fs_op::rename, "/mnt/hda1/tmp_eve.new", 1, false},
      {plat_fs_op::fsync, "/mnt/hda1", 2, true},  // the aside file's, then the folder's
  };
  for (const step& s : steps) {
    test_sandbox::write_file(sb.host(path), old_text);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      plat_fs_fault f;
      f.op = s.op;
      f.prefix = s.prefix;
      f.nth = s.nth;
      f.action = plat_fs_action::crash;
      plat_fs_add_fault(f);
      delete_future_eve_lines(path.c_str(), H + 100);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), PLAT_FS_CRASH_STATUS) << s.prefix;
    const std::string now = test_sandbox::read_file(sb.host(path));
    EXPECT_EQ(now, s.renamed ? new_text : old_text) << s.prefix;
  }
  delete_future_eve_lines(path.c_str(), H + 100);
  EXPECT_EQ(test_sandbox::read_file(sb.host(path)), new_text);
  delete_future_eve_lines("/mnt/hda1/none.eve", H);  // nothing to do
}

TEST(StreamCodes, StartCodesAndTheEndMark) {
  struct row {
    uint32_t word;
    bool start;
  };
  const row rows[] = {{0x01E00000, true},  {0x01EF0000, true},  {0x01C30000, true},  {0x01B70000, false},
                      {0x01E00001, false}, {0x00E00000, false}, {0x01D00000, false}, {0, false}};
  for (const row& r : rows) EXPECT_EQ(is_stream_start_code(r.word), r.start) << std::hex << r.word;
}

TEST(EveLines, ReadersTakeTheColumns) {
  const std::string l = line('S', 'N', {0x0001, 0x0002, 0x0004, 0x8000, 0x0003}, 1700002801);
  ASSERT_EQ(l.size(), 36u);
  EXPECT_EQ(eveline_all_chmask(l.c_str()), 0x8007u);
  EXPECT_EQ(eveline_time(l.c_str()), 1700002801u);
  EXPECT_EQ(eveline_rec_mode(0, l.c_str()), 5);
  EXPECT_EQ(eveline_rec_mode(1, l.c_str()), 5);
  EXPECT_EQ(eveline_rec_mode(2, l.c_str()), 3);
  EXPECT_EQ(eveline_rec_mode(15, l.c_str()), 4);
  EXPECT_EQ(eveline_rec_mode(7, l.c_str()), 0);
  const char letters[] = {'?', 'N', 'S', 'A', 'M', 'V', '?'};
  for (int m = 0; m <= 6; ++m) EXPECT_EQ(rec_mode_letter(m), letters[m]) << m;
}

}  // namespace
