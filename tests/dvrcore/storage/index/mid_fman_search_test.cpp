// Segment queries and the record search interface over recording disks of
// the simulated board: hour indexes and event lists written by the tests'
// own writer (test_rec_fixture.h), the segment lists built from them, and
// answers checked against the hours as written (day maps against python's
// calendar).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mid_dbman_api.h"
#include "mid_fman_eve_files.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_fman_search.h"
#include "mid_storage_main.h"
#include "mid_storage_main_testing.h"
#include "plat_fs.h"
#include "recording_disks_fixture.h"
#include "test_rec_fixture.h"
#include "test_tools.h"

namespace {

using rx_item = recfx::index_item;

// Local time of the tests' process: a fixed zone while a test runs.
class scoped_tz {
 public:
  explicit scoped_tz(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~scoped_tz() {
    if (had_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

class SearchTest : public recording_disks_fixture {
 protected:
  static constexpr uint32_t H = kHour;

  SearchTest() {
    hdd_status* hs = get_hdd_status();
    saved_ = *hs;
    hs->time_offset = &offset_;
    hs->auto_del_onoff = &auto_del_;
    hs->auto_del_date = &days_;
    hs->no_hdd = &no_hdd_;
  }
  ~SearchTest() override { *get_hdd_status() = saved_; }

  // An hour of a disk ("/mnt/hda"): its index items (any order) and an event
  // list whose 'S' line names `channels` (by default the items' channels).
  static void hour(const std::string& disk, uint32_t ref, const std::vector<rx_item>& items, int channels = -1) {
    recfx::write_index(recfx::index_path(disk, ref), items);
    uint32_t mask = 0;
    for (const rx_item& it : items) mask |= 1u << (it.channel & 0xF);
    if (channels >= 0) mask = static_cast<uint32_t>(channels);
    uint32_t first = ref + 3599;
    for (const rx_item& it : items) first = it.sec < first ? it.sec : first;
    recfx::write_eve(recfx::eve_path(disk, ref), {{'S', 'N', {static_cast<uint16_t>(mask)}, first}});
  }
  // I-frames of one channel every `step` seconds from `from` to before `to`:
  // accumulated size `size` per I-frame from 0 at the hour's start, stream
  // offsets from `offset` on by `size`.
  static std::vector<rx_item> iframes(uint32_t ch, uint32_t from, uint32_t to, uint32_t step, uint32_t size,
                                      uint64_t offset) {
    std::vector<rx_item> v;
    for (uint32_t t = from; t < to; t += step)
      v.push_back({t, ch * 1000, ch, (t - from) / step * size, offset + (t - from) / step * size});
    return v;
  }
  static std::vector<rx_item> join(std::vector<std::vector<rx_item>> parts) {
    std::vector<rx_item> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
  // Lists the disks and builds the segment lists anew.
  static void build() {
    storage_table_reset();
    hddman_reset();
    install();
    ASSERT_EQ(build_evelist(), 0);
  }

  std::atomic<int32_t> offset_{0};
  int32_t auto_del_ = 0;
  int32_t days_ = 0;
  std::atomic<int32_t> no_hdd_{0};

 private:
  hdd_status saved_{};
};

// ------------------------------------------------------------ segment queries

// First and last items per disk: the disk's first (newest) segment with the
// channel and the segments after (before) it on the same disk, from the hour
// of a key; -1 before the first build.
TEST_F(SearchTest, FirstAndLastItemsWalkOneDisk) {
  add_disk("hdb");
  hour("/mnt/hda", H, {{H + 10, 0, 0, 0, 100}, {H + 20, 0, 1, 0, 200}, {H + 3500, 0, 0, 0, 300}});
  // The list says channels 0 and 1; the index holds channel 1 only.
  hour("/mnt/hda", H + 3600, {{H + 3610, 0, 1, 0, 400}, {H + 3620, 0, 1, 0, 500}}, 0x3);
  hour("/mnt/hdb", H + 7200, {{H + 7210, 0, 0, 0, 10}});
  hour("/mnt/hda", H + 10800, {{H + 10810, 0, 0, 0, 600}});
  rec_index_key k{};
  uint64_t off = 0;
  EXPECT_EQ(get_hdd_first_item(1, "/mnt/hda3", &k, &off), -1) << "before the first build";
  build();

  struct row {
    const char* what;
    int (*fn)(uint32_t, const char*, rec_index_key*, uint64_t*);
    uint32_t mask;
    const char* disk;
    uint32_t key;  // the key's seconds on entry
    int rc;
    uint32_t sec;
    uint64_t offset;
  } const rows[] = {
      {"first ch0", get_hdd_first_item, 1, "/mnt/hda3/MPEG_STREAM", 0, 0, H + 10, 100},
      {"first ch1", get_hdd_first_item, 2, "/mnt/hda3", 0, 0, H + 20, 200},
      {"first of the other disk", get_hdd_first_item, 1, "/mnt/hdb3", 0, 0, H + 7210, 10},
      {"no such channel", get_hdd_first_item, 4, "/mnt/hda3", 0, -1, 0, 0},
      {"from a later hour", get_hdd_first_item_from, 2, "/mnt/hda3", H + 3700, 0, H + 3610, 400},
      // hda's next segment with channel 0 by its list does not hold it, and
      // the segment after it is on hdb: the walk ends there.
      {"from: stops at another disk", get_hdd_first_item_from, 1, "/mnt/hda3", H + 3700, -1, 0, 0},
      {"last ch1", get_hdd_last_item, 2, "/mnt/hda3", 0, 0, H + 3620, 500},
      {"last ch0", get_hdd_last_item, 1, "/mnt/hda3", 0, 0, H + 10810, 600},
      // From hour H+7200 back: hda's H+3600 (says channel 0, holds none),
      // then hda's H on the same disk.
      {"until: goes on on the same disk", get_hdd_last_item_until, 1, "/mnt/hda3", H + 7300, 0, H + 3500, 300},
      {"until an hour before all", get_hdd_last_item_until, 1, "/mnt/hda3", H - 1, -1, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    k = {r.key, 0};
    off = 7;
    ASSERT_EQ(r.fn(r.mask, r.disk, &k, &off), r.rc);
    if (r.rc != 0) continue;
    EXPECT_EQ(k.sec, r.sec);
    EXPECT_EQ(off, r.offset);
  }
}

// Record-time rows: first and last times per channel from the segments at or
// after the lower bound, the offset added, a channel with one I-frame left
// out, the row limit; and recorded seconds of the selected channels.
TEST_F(SearchTest, RecordTimesAndRecordedSeconds) {
  add_disk("hdb");
  hour("/mnt/hda", H, join({iframes(0, H + 100, H + 400, 10, 1, 0), {{H + 200, 0, 5, 0, 0}}}));
  hour("/mnt/hdb", H + 3600,
       join({iframes(0, H + 3600, H + 3900, 10, 1, 0), iframes(2, H + 4000, H + 4100, 10, 1, 0)}));
  build();

  record_time_row rows[16];
  int32_t lower = 0;
  record_time_request req{0xFFFF, 16};
  ASSERT_EQ(get_record_time_total(&req, rows, &lower, 0), 2) << "channel 5 has a single I-frame";
  EXPECT_EQ(rows[0].channel, 0u);
  EXPECT_EQ(rows[0].first, H + 100);
  EXPECT_EQ(rows[0].last, H + 3890);
  EXPECT_EQ(rows[1].channel, 2u);
  EXPECT_EQ(rows[1].first, H + 4000);
  EXPECT_EQ(rows[1].last, H + 4090);
  req.max_rows = 1;
  ASSERT_EQ(get_record_time_total(&req, rows, &lower, 5), 1);
  EXPECT_EQ(rows[0].first, H + 105) << "the offset is added";
  // The lower bound passes over hda's hour.
  lower = H + 3000;
  req = {0x1, 16};
  ASSERT_EQ(get_record_time_total(&req, rows, &lower, 0), 1);
  EXPECT_EQ(rows[0].first, H + 3600);
  EXPECT_EQ(lower, static_cast<int32_t>(H + 3000)) << "read, not changed";

  // Recorded seconds, as the hour files' estimates add up; an entry already
  // set is kept and not counted again.
  int32_t sel[16] = {1, 0, 1}, secs[16] = {};
  ASSERT_EQ(get_ch_record_time(sel, secs, 0, H, H + 7200), 2);
  int32_t expect[16] = {};
  db_get_ch_record_time(0x1, recfx::index_path("/mnt/hda", H).c_str(), expect, H, H + 7200);
  db_get_ch_record_time(0x5, recfx::index_path("/mnt/hdb", H + 3600).c_str(), expect, H, H + 7200);
  EXPECT_EQ(secs[0], expect[0]);
  EXPECT_EQ(secs[2], expect[2]);
  EXPECT_GT(secs[0], 500);
  int32_t cached[16] = {1234, 0, 0};
  EXPECT_EQ(get_ch_record_time(sel, cached, 0, H, H + 7200), 1);
  EXPECT_EQ(cached[0], 1234);
  EXPECT_EQ(cached[2], expect[2]);
  // The lower bound passes over hda's hour for channel 0.
  int32_t later[16] = {}, hdb_only[16] = {};
  get_ch_record_time(sel, later, static_cast<int32_t>(H + 3000), H, H + 7200);
  db_get_ch_record_time(0x5, recfx::index_path("/mnt/hdb", H + 3600).c_str(), hdb_only, H, H + 7200);
  EXPECT_EQ(later[0], hdb_only[0]);
  EXPECT_LT(later[0], secs[0]);
}

// Day maps: python's local calendar gives the same map, in UTC and in a zone
// with summer time, for ranges that start in the middle of a day and with a
// time offset.
TEST_F(SearchTest, DayMapsMatchPythonsCalendar) {
  // Hours over eight days around the end of summer time in a US zone
  // (2023-11-05), several on one day, channels 0 and 1.
  const uint32_t base = 1698897600;  // 2023-11-02 04:00 UTC
  std::vector<std::string> segs;
  for (uint32_t h : {0u, 5u, 20u, 21u, 26u, 70u, 71u, 75u, 93u, 140u, 190u}) {
    const uint32_t ref = base + h * 3600;
    const uint32_t ch = h % 2;
    hour("/mnt/hda", ref, {{ref + 60, 0, ch, 0, h}});
    segs.push_back(std::to_string(ref) + ":" + std::to_string(ref + 60) + ":" + std::to_string(1u << ch));
  }
  char map[RECORD_DAY_MAP];
  std::memset(map, 'x', sizeof map);
  EXPECT_EQ(fill_record_day_map(1, 0, 0x7FFFFFFF, map), -1);
  EXPECT_EQ(map[0], 'x') << "left alone before the first build";
  build();
  struct row {
    uint32_t mask;
    int64_t from, to;
    int32_t offset;
  } const rows[] = {
      {3, 0, 0x7FFFFFFF, 0},
      {1, base + 6 * 3600, base + 100 * 3600, 0},  // days before `from` are not marked
      {2, base + 20 * 3600 + 61, 0x7FFFFFFF, 0},   // a day already begun
      {3, base, base + 75 * 3600, 0},              // up to `to`
      {3, 0, 0x7FFFFFFF, 5 * 3600},                // offset moves hours across midnights
      {3, base + 21 * 3600, base + 22 * 3600, -3600},
  };
  for (const char* tz : {"UTC", "EST5EDT,M3.2.0,M11.1.0"}) {
    scoped_tz zone(tz);
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(tz) + " mask " + std::to_string(r.mask) + " from " + std::to_string(r.from) +
                   " offset " + std::to_string(r.offset));
      offset_ = r.offset;
      plat_argv args{tz, std::to_string(r.mask), std::to_string(r.from), std::to_string(r.to),
                     std::to_string(r.offset)};
      args.insert(args.end(), segs.begin(), segs.end());
      const std::string want = test_python("tests/dvrcore/storage/index/daymap_ref.py", args);
      ASSERT_EQ(fill_record_day_map(r.mask, static_cast<int32_t>(r.from), static_cast<int32_t>(r.to), map), 0);
      EXPECT_EQ(std::string(map, sizeof map) + "\n", want);
    }
  }
}

// Byte counts from accumulated sizes: inside one hour, across hours of two
// disks, a start just after a channel's last I-frame, the time offset; the
// backup estimates of the native and AVI formats.
TEST_F(SearchTest, DataSizesAndBackupEstimates) {
  add_disk("hdb");
  // Channel 0: an I-frame every 10 s, 1000 bytes each, on hda for the first
  // hour (to H+3590) and on hdb for the second.
  hour("/mnt/hda", H, iframes(0, H, H + 3600, 10, 1000, 0));
  hour("/mnt/hdb", H + 3600, iframes(0, H + 3600, H + 7200, 10, 1000, 0));
  // Channel 3: three I-frames 100, 190 and 200 s into the third hour.
  hour("/mnt/hda", H + 7200, {{H + 7300, 0, 3, 1000, 0}, {H + 7390, 0, 3, 3000, 0}, {H + 7400, 0, 3, 5000, 0}});
  int64_t none = get_ch_data_size(0, H, H + 100);
  EXPECT_EQ(none, -1) << "before the first build";
  build();

  struct row {
    const char* what;
    int ch;
    int64_t from, to;
    int32_t offset;
    int64_t bytes;
  } const rows[] = {
      {"inside one hour", 0, H + 15, H + 95, 0, 7000},         // 9000 at H+90 less 2000 at H+20
      {"I-frames at both ends", 0, H + 10, H + 100, 0, 9000},  // 10000 at H+100 less 1000 at H+10
      {"an end on the hour", 0, H + 3500, H + 3600, 0, 9000},  // 359000 at H+3590 less 350000 at H+3500
      {"an empty range", 0, H + 100, H + 100, 0, 0},
      // (359000 - 350000) + 10000 (from the start of hdb's hour)
      {"across two hours", 0, H + 3500, H + 3700, 0, 19000},
      {"with an offset", 0, H + 3515, H + 3595, 3500, 7000},
      {"after the channel's end", 0, H + 9000, H + 9100, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    offset_ = r.offset;
    EXPECT_EQ(get_ch_data_size(r.ch, static_cast<int32_t>(r.from), static_cast<int32_t>(r.to)), r.bytes);
  }
  offset_ = 0;

  // Backup estimate of channel 0 from H+15 to H+95: from the I-frame at or
  // after the start (H+20, 2000) to the one at or after the end (H+100,
  // 10000): 8000 bytes, + 3 %.
  int32_t sel[16] = {1};
  uint64_t sizes[16] = {};
  int32_t from = H + 15, secs[16] = {};
  EXPECT_EQ(get_ch_data_size_new(sel, sizes, &from, H + 95, secs, 0), 8240);
  EXPECT_EQ(sizes[0], 8000u);
  EXPECT_EQ(from, static_cast<int32_t>(H + 15));
  // A start 5 s after channel 3's last I-frame of its hour (H+7400), the
  // range going on past the hour: the I-frame before it (H+7390, 15 s
  // before the start) counts up to the last one, and the start moves back.
  int32_t sel3[16] = {0, 0, 0, 1};
  uint64_t sizes3[16] = {};
  from = H + 7405;
  EXPECT_EQ(get_ch_data_size_new(sel3, sizes3, &from, H + 11000, secs, 0), 2060);
  EXPECT_EQ(sizes3[3], 2000u);
  EXPECT_EQ(from, static_cast<int32_t>(H + 7390));
  from = H + 7425;  // 35 s after that I-frame: nothing
  sizes3[3] = 0;
  EXPECT_EQ(get_ch_data_size_new(sel3, sizes3, &from, H + 11000, secs, 0), 0);
  EXPECT_EQ(from, static_cast<int32_t>(H + 7425));

  // The estimates of cached sizes: 1,000,000 native is 1,030,000; channel 5
  // with 100 s and 10,000,000 bytes as AVI is 10,276,497.
  int32_t sel5[16] = {};
  sel5[5] = 1;
  uint64_t cached[16] = {};
  cached[5] = 1000000;
  from = H;
  EXPECT_EQ(get_ch_data_size_new(sel5, cached, &from, H + 100, secs, 0), 1030000);
  cached[5] = 10000000;
  int32_t seconds[16] = {};
  seconds[5] = 100;
  EXPECT_EQ(get_ch_data_size_new(sel5, cached, &from, H + 100, seconds, 1), 10276497);
  EXPECT_EQ(get_ch_data_size_new(sel5, cached, &from, H, seconds, 0), 10300000) << "cached: no range needed";
  cached[5] = 0;
  EXPECT_EQ(get_ch_data_size_new(sel5, cached, &from, H, seconds, 0), 0) << "an empty range";
}

// The next and previous hour file of a disk for the I-frame searches: other
// disks' hours are passed over, three at most.
TEST_F(SearchTest, NextHourFileOfTheDisk) {
  add_disk("hdb");
  hour("/mnt/hda", H, {{H + 10, 0, 0, 0, 1}});
  for (uint32_t i = 1; i <= 4; ++i) hour("/mnt/hdb", H + i * 3600, {{H + i * 3600 + 10, 0, 0, 0, 1}});
  hour("/mnt/hda", H + 5 * 3600, {{H + 5 * 3600 + 10, 0, 0, 0, 1}, {H + 5 * 3600 + 3000, 0, 1, 0, 1}});
  hour("/mnt/hda", H + 6 * 3600, {{H + 6 * 3600 + 20, 0, 1, 0, 1}});
  build();

  struct row {
    const char* what;
    const char* path;
    uint32_t mask, ref;
    int dir, rc;
    uint32_t hour, start;
  } const rows[] = {
      {"four hours of hdb between: the fourth ends it", "/mnt/hda3/MPEG_STREAM", 1, H + 10, FORWARD_IFRAME, -1, 0, 0},
      {"channel 1 is not in hdb's hours", "/mnt/hda3", 2, H + 10, FORWARD_IFRAME, 0, H + 5 * 3600, H + 5 * 3600 + 10},
      {"the next hour of the same disk", "/mnt/hdb3", 1, H + 3600, FORWARD_IFRAME, 0, H + 7200, H + 7210},
      {"the next hour, not this one", "/mnt/hda1/x.db2", 2, H + 5 * 3600, FORWARD_IFRAME, 0, H + 6 * 3600,
       H + 6 * 3600 + 20},
      {"backward: the hour itself", "/mnt/hda3", 2, H + 6 * 3600 + 30, BACKWARD_IFRAME, 0, H + 6 * 3600,
       H + 6 * 3600 + 20},
      {"backward: its newest record is later", "/mnt/hda3", 2, H + 6 * 3600 + 10, BACKWARD_IFRAME, 0, H + 5 * 3600,
       H + 5 * 3600 + 10},
      {"backward: two hours of hdb passed over", "/mnt/hda3", 1, H + 2 * 3600 + 50, BACKWARD_IFRAME, 0, H, H + 10},
      {"backward: the fourth hour of hdb ends it", "/mnt/hda3", 1, H + 4 * 3600 + 50, BACKWARD_IFRAME, -1, 0, 0},
      {"another direction", "/mnt/hda3", 1, H, 22, -1, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    char path[64];
    std::snprintf(path, sizeof path, "%s", r.path);
    int32_t start = -5;
    ASSERT_EQ(search_next_file(r.mask, r.ref, &start, path, sizeof path, r.dir), r.rc);
    if (r.rc != 0) {
      EXPECT_STREQ(path, r.path);
      continue;
    }
    EXPECT_EQ(std::string(path), recfx::index_path(r.path, r.hour));
    EXPECT_EQ(start, static_cast<int32_t>(r.start));
  }
  // A path that does not fit the caller's buffer is not written.
  char small[12] = "/mnt/hda3";
  EXPECT_EQ(search_next_file(2, H + 10, nullptr, small, sizeof small, FORWARD_IFRAME), -1);
}

// ---------------------------------------------------------- search interface

// The visible time limit and the calendar: months before the limit, leap
// years, the month's length.
TEST_F(SearchTest, VisibleLimitAndCalendar) {
  scoped_tz zone("UTC");
  // Recordings on 2008-02-29, 2009-02-28, 2009-03-01, 2023-09-30 and
  // 2023-10-01, 2023-11-14.
  for (uint32_t t : {1204243200u, 1235779200u, 1235865600u, 1696032000u, 1696118400u, 1699920000u})
    hour("/mnt/hda", t + 7200, {{t + 7200 + 5, 0, 0, 0, 0}});
  build();

  const int32_t day = 1700006400;  // 2023-11-15 00:00 UTC
  sb.fake_clock(day + 10 * 3600, plat_fake_clock::mode::manual);
  int32_t limit = -1;
  EXPECT_EQ(get_visible_time_limit(&limit), 0);
  EXPECT_EQ(limit, 0);
  auto_del_ = 1;
  days_ = 7;
  EXPECT_EQ(get_visible_time_limit(&limit), 1);
  EXPECT_EQ(limit, day - 7 * 86400);
  struct row {
    const char* what;
    uint32_t month;  // its first second
    int auto_del;
    const char* marked;  // days (1-based) marked
  } const rows[] = {
      {"February 2008 has 29 days", 1201824000u, 0, "29"},
      {"February 2009 has 28", 1233446400u, 0, "28"},
      {"March 2009", 1235865600u, 0, "1"},
      {"September 2023: 30 days", 1693526400u, 0, "30"},
      {"a month before the limit", 1693526400u, 1, ""},
      {"the limit inside the month", 1698796800u, 1, "14"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    auto_del_ = r.auto_del;
    char map[33] = {};
    const search_query q{1, 0, r.month};
    ASSERT_EQ(get_record_calendar(&q, map), 0);
    std::string want(32, '0');
    if (*r.marked) want[std::atoi(r.marked) - 1] = '1';
    EXPECT_EQ(std::string(map), want);
  }
}

// A two-disk fixture: hda holds hours H and H+1h, hdb H+2h and H+3h; channel
// 0 every 10 s, channel 1 every 10 s from the 5th second; stream offsets grow
// on each disk.  Searches by time answer as the written I-frames say.
class StreamSearch : public SearchTest {
 protected:
  void SetUp() override {
    add_disk("hdb");
    for (uint32_t i = 0; i < 4; ++i) {
      const std::string disk = i < 2 ? "/mnt/hda" : "/mnt/hdb";
      const uint32_t ref = H + i * 3600;
      const uint64_t base = (i % 2) * 4000000;
      hour(disk, ref,
           join({iframes(0, ref + 100, ref + 3500, 10, 1000, base),
                 iframes(1, ref + 105, ref + 3500, 10, 1000, base + 500)}));
    }
    build();
  }
  static search_query at(uint32_t mask, uint32_t t) { return search_query{mask, 0, t}; }
};

TEST_F(StreamSearch, ByTimeBackwardAndLatest) {
  struct row {
    const char* what;
    int (*fn)(const search_query*, stream_pos*);
    uint32_t mask, t;
    int rc;
    const char* path;
    uint32_t sec;
  } const rows[] = {
      {"by time", search_stream_by_time, 1, H + 1000, 0, "/mnt/hda3/MPEG_STREAM", H + 1010},
      {"by time, channel 1", search_stream_by_time, 2, H + 1000, 0, "/mnt/hda3/MPEG_STREAM", H + 1005},
      {"before the first recording", search_stream_by_time, 1, H - 5000, 0, "/mnt/hda3/MPEG_STREAM", H + 110},
      {"into the next disk", search_stream_by_time, 1, H + 3600 + 3495, 0, "/mnt/hdb3/MPEG_STREAM", H + 7300},
      {"on the other disk", search_stream_by_time, 3, H + 3 * 3600 + 1, 0, "/mnt/hdb3/MPEG_STREAM", H + 10900},
      {"backward", search_stream_backward, 1, H + 1000, 0, "/mnt/hda3/MPEG_STREAM", H + 990},
      {"after the last recording: before the last", search_stream_backward, 1, H + 9 * 3600, 0, "/mnt/hdb3/MPEG_STREAM",
       H + 3 * 3600 + 3480},
      {"no channel recorded", search_stream_by_time, 4, H + 1000, -1, "", 0},
      {"latest", search_latest_stream, 1, 0, 0, "/mnt/hdb3/MPEG_STREAM", H + 3 * 3600 + 3490},
      {"latest of channel 1", search_latest_stream, 2, 0, 0, "/mnt/hdb3/MPEG_STREAM", H + 3 * 3600 + 3495},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    stream_pos pos;
    std::memset(&pos, 0x5A, sizeof pos);
    const search_query q = at(r.mask, r.t);
    ASSERT_EQ(r.fn(&q, &pos), r.rc);
    if (r.rc != 0) {
      EXPECT_EQ(pos.path[0], 0x5A) << "untouched";
      continue;
    }
    EXPECT_STREQ(pos.path, r.path);
    EXPECT_EQ(pos.key.sec, r.sec);
  }
}

// The range search keeps the I-frame nearest the stream's start among the
// channels, and fails when no channel has one near the time.
TEST_F(StreamSearch, RangeTakesTheSmallestOffsetNearTheTime) {
  add_disk("hdc");
  // hdc: channel 2's I-frames at 4,000,000 and channel 3's at 3,000,000 on;
  // channel 4's last I-frame lies 19 s before the time searched.
  const uint32_t ref = H + 5 * 3600;
  hour("/mnt/hdc", ref,
       {{ref + 60, 0, 4, 0, 50},
        {ref + 80, 0, 4, 0, 100},
        {ref + 100, 0, 2, 0, 4000000},
        {ref + 101, 0, 3, 0, 3000000},
        {ref + 200, 0, 2, 0, 4100000},
        {ref + 201, 0, 3, 0, 3100000}});
  build();
  struct row {
    const char* what;
    uint32_t mask, t;
    int rc;
    uint32_t sec;
    uint64_t offset;
  } const rows[] = {
      {"of offsets 4,000,000 and 3,000,000 the second", 0xC, ref + 100, 0, ref + 101, 3000000},
      {"an I-frame 19 s before is passed over", 0x14, ref + 99, 0, ref + 100, 4000000},
      {"no channel has one: a failed search", 0x10, ref + 99, -1, 0, 0},
      // The fixture's disks: channel 1's I-frame 4 s after the time lies
      // nearer the stream's start than channel 0's 9 s after it.
      {"two disks' fixture", 0x3, H + 1001, 0, H + 1005, 500 + 90 * 1000},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    stream_pos pos{};
    const search_query q = at(r.mask, r.t);
    ASSERT_EQ(search_stream_range(&q, &pos), r.rc);
    if (r.rc != 0) continue;
    EXPECT_EQ(pos.key.sec, r.sec);
    EXPECT_EQ(pos.offset, r.offset);
  }
  stream_pos pos{};
  const search_query q = at(0xC, ref + 100);
  ASSERT_EQ(search_stream_range(&q, &pos), 0);
  EXPECT_STREQ(pos.path, "/mnt/hdc3/MPEG_STREAM");
}

// The next disk for playback and backup; a single disk whose recording has
// wrapped is its own next disk.
TEST_F(SearchTest, NextStreamAndTheSingleDiskWrap) {
  hour("/mnt/hda", H, iframes(0, H + 100, H + 200, 10, 1000, 7000));
  hour("/mnt/hda", H + 3600, iframes(0, H + 3700, H + 3800, 10, 1000, 0));
  build();
  stream_pos pos{};
  pos.key = {H + 3650, 0};
  EXPECT_EQ(search_next_stream(1, FORWARD_IFRAME, "/mnt/hda3/MPEG_STREAM", &pos), -1) << "no other disk";
  test_sandbox::write_file(sb.host("/mnt/hda1/overwrite"), "");
  ASSERT_EQ(search_next_stream(1, FORWARD_IFRAME, "/mnt/hda3/MPEG_STREAM", &pos), 0);
  EXPECT_STREQ(pos.path, "/mnt/hda3/MPEG_STREAM");
  EXPECT_EQ(pos.key.sec, H + 3700);
  EXPECT_EQ(pos.offset, 0u);
  pos.key = {H + 3650, 0};
  ASSERT_EQ(search_next_stream(1, BACKWARD_IFRAME, "/mnt/hda3/MPEG_STREAM", &pos), 0);
  EXPECT_EQ(pos.key.sec, H + 3790);

  // With a second disk the wrap rule does not apply; hdb's hour event list
  // decides the answer 0 or 1.
  add_disk("hdb");
  hour("/mnt/hdb", H + 7200, iframes(0, H + 7300, H + 7400, 10, 1000, 0));
  build();
  pos.key = {H + 7300, 0};
  ASSERT_EQ(search_next_stream(1, FORWARD_IFRAME, "/mnt/hda3/MPEG_STREAM", &pos), 0);
  EXPECT_STREQ(pos.path, "/mnt/hdb3/MPEG_STREAM");
  EXPECT_EQ(pos.key.sec, H + 7300);
  pos.key = {H + 7000, 0};
  ASSERT_EQ(search_next_stream(1, FORWARD_IFRAME, "/mnt/hda3/MPEG_STREAM", &pos), 1) << "no list for that hour";
  EXPECT_EQ(pos.key.sec, H + 7300);
}

// Setting the clock back removes what was recorded after the new time,
// unless there is no first disk.
TEST_F(SearchTest, ClockSetBackRemovesLaterRecordings) {
  hour("/mnt/hda", H, iframes(0, H + 100, H + 400, 10, 1000, 0));
  hour("/mnt/hda", H + 3600, iframes(0, H + 3700, H + 3800, 10, 1000, 0));
  build();
  const search_query q{0, 0, H + 200};
  no_hdd_ = 1;
  EXPECT_EQ(change_system_time(&q), 0);
  EXPECT_TRUE(plat_exists(recfx::index_path("/mnt/hda", H + 3600).c_str()));
  no_hdd_ = 0;
  EXPECT_EQ(change_system_time(&q), 0);
  EXPECT_FALSE(plat_exists(recfx::index_path("/mnt/hda", H + 3600).c_str()));
  const std::vector<rx_item> left = recfx::read_index(recfx::index_path("/mnt/hda", H));
  ASSERT_FALSE(left.empty());
  EXPECT_LT(left.back().sec, H + 200);
}

}  // namespace
