// Hourly record index: writing, I-frame searches against a reference model
// (within an hour, across hour files, with channel masks), trimming, size
// and recorded-time sums; and the recording fixture checked by an outside
// reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mid_dbman_api.h"
#include "plat_fs.h"
#include "recording_disks_fixture.h"
#include "test_db2.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

constexpr uint32_t T0 = 1700002800;  // an hour's start (1700002800 % 3600 == 0)
static_assert(T0 % 3600 == 0, "T0 starts an hour");

std::string run_py(const std::string& script, const plat_argv& args) {
  return test_python("tests/dvrcore/storage/index/" + script, args);
}

bool host_exists(const std::string& board_path) { return plat_exists(board_path.c_str()); }

// The reference model of the I-frame searches: the items of the mask,
// strictly beyond the given time in the direction, nearest first.
std::vector<recfx::index_item> model(const std::vector<recfx::index_item>& all, uint32_t mask, uint32_t sec,
                                     uint32_t usec, int direction, int max) {
  std::vector<recfx::index_item> out;
  auto after = [&](const recfx::index_item& it) { return it.sec != sec ? it.sec > sec : it.usec > usec; };
  auto before = [&](const recfx::index_item& it) { return it.sec != sec ? it.sec < sec : it.usec < usec; };
  auto wanted = [&](const recfx::index_item& it) {
    return it.channel < 16 && (mask >> it.channel & 1u) != 0 && (direction == FORWARD_IFRAME ? after(it) : before(it));
  };
  if (direction == FORWARD_IFRAME) {
    for (const auto& it : all)
      if (wanted(it) && static_cast<int>(out.size()) < max) out.push_back(it);
  } else {
    for (auto r = all.rbegin(); r != all.rend(); ++r)
      if (wanted(*r) && static_cast<int>(out.size()) < max) out.push_back(*r);
  }
  return out;
}

std::vector<recfx::index_item> search(uint32_t mask, const std::string& prefix, uint32_t sec, uint32_t usec,
                                      int direction, int max) {
  std::vector<dbkey> keys(static_cast<size_t>(max) + 1, dbkey{0xEEEE, 0, 0, 0, 0});
  const int n = db_get_Iframe(mask, prefix.c_str(), sec, usec, direction, max, keys.data());
  std::vector<recfx::index_item> out;
  for (int i = 0; i < n; ++i) out.push_back({keys[i].sec, keys[i].usec, keys[i].channel, 0, dbkey_offset(keys[i])});
  EXPECT_EQ(keys[static_cast<size_t>(n)].channel, 0xEEEEu) << "written beyond the count";
  return out;
}

// Accumulated sizes are not part of a search result.
std::vector<recfx::index_item> without_accu(std::vector<recfx::index_item> v) {
  for (auto& it : v) it.accu = 0;
  return v;
}

// Two hours of recording of channels 0, 1 and 3 (channel 3 only in the
// first 20 minutes and the last 10), then a gap of one hour without a file,
// then a short fourth hour.  I-frames every 2 s (channel 1 every 3 s), with
// P-frames and audio between them.
recfx::recording make_recording() {
  recfx::recording r("/mnt/hda");
  r.set_mode(2, 0x000B, T0 + 600);
  auto second = [&](uint32_t t) {
    for (int ch : {0, 1, 3}) {
      const bool on = ch != 3 || (t < T0 + 1800) || (t >= T0 + 6600 && t < T0 + 7200);
      if (!on) continue;
      const uint32_t usec = 1000u * static_cast<uint32_t>(ch) + 500;
      const bool iframe = ch == 1 ? t % 3 == 0 : t % 2 == 0;
      r.video(ch, t, usec, iframe ? 1 : 2, iframe ? 6000 : 1500);
      r.audio(ch, t, usec + 10, 400);
    }
  };
  for (uint32_t t = T0 + 600; t < T0 + 7200; ++t) second(t);
  for (uint32_t t = T0 + 3 * 3600 + 100; t < T0 + 3 * 3600 + 400; ++t) second(t);
  r.close(T0 + 3 * 3600 + 400);
  return r;
}

TEST(RecFixture, FilesReadByAnOutsideReader) {
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb;
  recfx::recording r("/mnt/hda", 1 << 20);
  r.set_mode(3, 0x0005, T0 + 10);
  r.video(0, T0 + 10, 5, 1, 5000);
  r.video(2, T0 + 10, 7, 1, 7000);
  r.audio(0, T0 + 10, 9, 300);
  r.video(0, T0 + 11, 5, 2, 1200);
  r.video(0, T0 + 3600, 5, 1, 4000);  // the next hour
  r.close(T0 + 3601);
  r.write();

  const std::string out = run_py("recfx_check.py", {sb.host("/mnt/hda"), std::to_string(1 << 20)});
  EXPECT_EQ(out.find("error"), std::string::npos) << out;
  const std::string expect = "packet 1048576 000001e0 5000 1 " + std::to_string(T0 + 10) + " " +
                             std::to_string(uint64_t(T0 + 10) * 90000 % (1ull << 33)) +
                             "\n"
                             "packet 1053576 000001e2 7000 1 " +
                             std::to_string(T0 + 10) + " ";
  EXPECT_NE(out.find(expect), std::string::npos) << out;
  EXPECT_NE(out.find("packet 1060576 000001c0 300 0 "), std::string::npos) << out;
  EXPECT_NE(out.find("end 1066076\n"), std::string::npos) << out;
  EXPECT_NE(out.find("index " + std::to_string(T0) + " 2 ok"), std::string::npos) << out;
  EXPECT_NE(out.find("index " + std::to_string(T0 + 3600) + " 2 ok"), std::string::npos) << out;  // I-frame + end item
  EXPECT_NE(out.find("eve " + std::to_string(T0) + " 1 ok"), std::string::npos) << out;
  EXPECT_NE(out.find("eve " + std::to_string(T0 + 3600) + " 2 ok"), std::string::npos) << out;  // H and E lines

  // The fixture's own decoder agrees with what the stored bytes say.
  const recfx::header_fields f = recfx::decode_header(r.stream().data());
  EXPECT_EQ(f.start_code, 0x1E0u);
  EXPECT_EQ(f.length, 5000u);
  EXPECT_EQ(f.time, T0 + 10);
  EXPECT_EQ(f.picture_type, 1);
  EXPECT_EQ(recfx::eve_text(r.events().at(T0 + 3600)[0]),
            "H A 00000000000500000000 " + std::to_string(T0 + 3600) + "\n");
  // Sizes so far in the hour: 5000 of channel 0 at its first I-frame.
  EXPECT_EQ(r.hours().at(T0)[0].accu, 5000u);
  EXPECT_EQ(r.hours().at(T0 + 3600)[0].accu, 4000u);
}

TEST(RecIndex, WriterFileMatchesAnIndependentWriter) {
  test_sandbox sb;
  const std::vector<recfx::index_item> items = {
      {T0 + 5, 100, 0, 6000, 0},
      {T0 + 5, 100, 3, 7000, 9000},  // equal key: kept after the first
      {T0 + 2, 999999, 1, 500, 0x100000000ull + 4},
      {T0 + 7, 0, REC_INDEX_END_CHANNEL, 0, 20000},
  };
  dbcursor* c = dvr_db_open("/mnt/hda3/MPEG_STREAM", T0 + 100, 1);
  ASSERT_NE(c, nullptr);
  for (const auto& it : items) {
    const rec_index_key k{it.sec, it.usec};
    const rec_index_record d{it.channel, it.accu, it.offset};
    ASSERT_EQ(db_insert_record(c, &k, &d), 0);
  }
  dvr_db_close(c);
  const std::string path = recfx::index_path("/mnt/hda", T0);
  EXPECT_EQ(path, "/mnt/hda1/" + std::to_string(T0) + ".db2");
  std::vector<recfx::index_item> sorted = {items[2], items[0], items[1], items[3]};
  EXPECT_EQ(test_sandbox::read_file(sb.host(path)), recfx::index_bytes(sorted));
}

TEST(RecIndex, ReadersNeverCreateFiles) {
  test_sandbox sb;
  const std::string missing = recfx::index_path("/mnt/hda", T0);
  EXPECT_EQ(dvr_db_open("/mnt/hda", T0, 0), nullptr);
  EXPECT_EQ(dvr_db_rdopen(missing.c_str()), nullptr);
  dbkey out[4];
  EXPECT_EQ(db_get_Iframe(0xFFFF, "/mnt/hda", T0 + 5, 0, FORWARD_IFRAME, 4, out), 0);
  EXPECT_EQ(db_get_Iframe(0xFFFF, "/mnt/hda", T0 + 5, 0, BACKWARD_IFRAME, 4, out), 0);
  EXPECT_EQ(db_get_Iframe_file(0xFFFF, "/mnt/usb1/BK1/ABCD.bu", T0, 0, FORWARD_IFRAME, 4, out), 0);
  const rec_index_key k{T0 + 5, 0};
  EXPECT_EQ(dvr_db_delete_db_record("/mnt/hda", &k), -1);
  EXPECT_EQ(db_get_accu_size(0, "/mnt/hda", T0 + 5, FORWARD_IFRAME), -2);
  int32_t sizes[16], times[16], secs[16] = {};
  EXPECT_EQ(db_get_accu_size_new(1, "/mnt/hda", sizes, 16, T0 + 5, times, FORWARD_IFRAME), -1);
  EXPECT_EQ(db_get_ch_record_time(1, missing.c_str(), secs, T0, T0 + 3600), -1);
  EXPECT_FALSE(host_exists(missing));
  EXPECT_FALSE(host_exists("/mnt/usb1/BK1/ABCD.db2"));
  // The writer creates its hour.
  dbcursor* c = dvr_db_open("/mnt/hda", T0 + 1799, 1);
  ASSERT_NE(c, nullptr);
  dvr_db_close(c);
  EXPECT_TRUE(host_exists(missing));
}

TEST(RecIndex, SearchesMatchTheReferenceModel) {
  test_sandbox sb;
  const recfx::recording r = make_recording();
  r.write();
  const segment_lists lists(sb);
  const std::vector<recfx::index_item> all = without_accu(r.iframes());
  ASSERT_GT(all.size(), 5000u);

  struct probe {
    uint32_t sec, usec;
  };
  std::vector<probe> probes = {
      {T0 + 600, 500},             // exactly the first I-frame
      {T0 + 600, 499},             // just before it
      {T0, 0},                     // before the recording, same hour
      {T0 + 3598, 1500},           // near the end of the first hour
      {T0 + 3599, 999999},         // last microsecond of the first hour
      {T0 + 3600, 0},              // start of the second hour
      {T0 + 7199, 3500},           // the newest I-frame of the second hour
      {T0 + 7300, 0},              // after it, same hour
      {T0 + 9000, 0},              // the hour without a file
      {T0 + 3 * 3600 + 100, 500},  // first I-frame of the last hour
      {T0 + 3 * 3600 + 398, 3500},
      {T0 + 4 * 3600 + 5, 0},  // after everything
      {T0 - 10, 0},            // before everything
  };
  std::mt19937 rng(7);
  for (int i = 0; i < 40; ++i)
    probes.push_back({T0 + static_cast<uint32_t>(rng() % (4 * 3600)), static_cast<uint32_t>(rng() % 1000000)});

  for (uint32_t mask : {0xFFFFu, 0x0001u, 0x0002u, 0x0008u, 0x000Au, 0x0004u}) {
    for (const probe& p : probes) {
      for (int dir : {FORWARD_IFRAME, BACKWARD_IFRAME}) {
        for (int max : {1, 64}) {
          SCOPED_TRACE(testing::Message()
                       << "mask " << mask << " at " << p.sec << "." << p.usec << " dir " << dir << " max " << max);
          EXPECT_EQ(search(mask, "/mnt/hda", p.sec, p.usec, dir, max), model(all, mask, p.sec, p.usec, dir, max));
        }
      }
    }
  }
  // A stream path names the disk as well as its mount prefix.
  EXPECT_EQ(search(1, "/mnt/hda3/MPEG_STREAM", T0 + 3599, 0, FORWARD_IFRAME, 3),
            model(all, 1, T0 + 3599, 0, FORWARD_IFRAME, 3));
  // No search created a file for the hour without one.
  EXPECT_FALSE(host_exists(recfx::index_path("/mnt/hda", T0 + 2 * 3600)));
}

TEST(RecIndex, SearchesCrossHourBoundaries) {
  test_sandbox sb;
  recfx::recording r("/mnt/hda");
  r.set_mode(1, 0x0003, T0 + 3590);
  r.video(0, T0 + 3590, 10, 1, 2000);
  r.video(1, T0 + 3595, 10, 1, 2000);
  r.video(1, T0 + 3600, 0, 1, 2000);  // the first item of the next hour
  r.video(0, T0 + 3601, 0, 1, 2000);
  r.close(T0 + 3602);
  r.write();
  const segment_lists lists(sb);
  // Forward from the newest I-frame of an hour: the next hour's first item
  // is a result, never skipped.
  auto f = search(0xFFFF, "/mnt/hda", T0 + 3595, 10, FORWARD_IFRAME, 4);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].sec, T0 + 3600);
  EXPECT_EQ(f[0].channel, 1u);
  EXPECT_EQ(f[1].sec, T0 + 3601);
  // Backward from the first item of an hour: the previous hour's newest.
  auto b = search(0x0002, "/mnt/hda", T0 + 3600, 0, BACKWARD_IFRAME, 1);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].sec, T0 + 3595);
  // The end item is never a result.
  auto e = search(0xFFFF, "/mnt/hda", T0 + 3601, 0, FORWARD_IFRAME, 4);
  EXPECT_TRUE(e.empty());
  // The channel word's low byte names the channel.
  recfx::write_index(recfx::index_path("/mnt/hdb", T0), {{T0 + 1, 0, 0x0103, 0, 64}});
  auto low = search(0x0008, "/mnt/hdb", T0, 0, FORWARD_IFRAME, 2);
  ASSERT_EQ(low.size(), 1u);
  EXPECT_EQ(low[0].channel, 0x0103u);
  EXPECT_EQ(low[0].offset, 64u);
}

TEST(RecIndex, NextFileStep) {
  test_sandbox sb;
  recfx::write_index(recfx::index_path("/mnt/hda", T0), {{T0 + 10, 0, 2, 0, 0}, {T0 + 20, 0, 4, 0, 100}});
  recfx::write_index(recfx::index_path("/mnt/hda", T0 + 7200), {{T0 + 7210, 0, 4, 0, 200}, {T0 + 7220, 0, 2, 0, 300}});
  for (uint32_t hour : {T0, T0 + 7200}) recfx::write_eve(recfx::eve_path("/mnt/hda", hour), {{'S', 'N', {0x14}, hour}});
  const segment_lists lists(sb);
  dbcursor* c = nullptr;
  rec_index_key k{T0 + 30, 0}, kb{};
  rec_index_record d{};
  ASSERT_EQ(db_get_next_file("/mnt/hda", 0x4, &k, FORWARD_IFRAME, &c, &kb, &d), 0);
  EXPECT_EQ(kb.sec, T0 + 7210);  // its first item
  EXPECT_EQ(d.offset, 200u);
  k = {T0 + 7215, 0};
  ASSERT_EQ(db_get_next_file("/mnt/hda", 0x4, &k, BACKWARD_IFRAME, &c, &kb, &d), 0);
  EXPECT_EQ(kb.sec, T0 + 20);  // the last item of the earlier hour: the later one is not before the time
  k = {T0 + 7215, 0};
  EXPECT_EQ(db_get_next_file("/mnt/hda", 0x4, &k, FORWARD_IFRAME, &c, &kb, &d), -1);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(db_get_next_file("/mnt/hda", 0x4, &k, 22, &c, &kb, &d), -1);
}

TEST(RecIndex, BackupIndexPath) {
  test_sandbox sb;
  const recfx::index_item it{T0 + 1, 0, 5, 0, 4096};
  recfx::write_index("/mnt/usb1/BK1/ABCD.db2", {it});
  recfx::write_index("/mnt/usb1/BK.2/EFGH.db2", {it});
  recfx::write_index("/mnt/usb1/BK.3/IJKL.db2", {it});
  dbkey out[2];
  struct {
    const char* path;
    int found;
  } cases[] = {
      {"/mnt/usb1/BK1/ABCD.bu", 1},
      {"/mnt/usb1/BK1/ABCD.db2", 1},
      {"/mnt/usb1/BK.2/EFGH", 1},       // no extension: ".db2" appended, the folder's dot untouched
      {"/mnt/usb1/BK.3/IJKL.x.bu", 0},  // only the last extension goes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(db_get_Iframe_file(0x20, c.path, T0, 0, FORWARD_IFRAME, 2, out), c.found);
  }
  EXPECT_EQ(out[0].channel, 5u);
  EXPECT_EQ(dbkey_offset(out[0]), 4096u);
  // Inside one file only, and strictly beyond the time.
  EXPECT_EQ(db_get_Iframe_file(0x20, "/mnt/usb1/BK1/ABCD.bu", T0 + 1, 0, FORWARD_IFRAME, 2, out), 0);
  EXPECT_EQ(db_get_Iframe_file(0x20, "/mnt/usb1/BK1/ABCD.bu", T0 + 1, 1, BACKWARD_IFRAME, 2, out), 1);
  EXPECT_EQ(db_get_Iframe_file(0x01, "/mnt/usb1/BK1/ABCD.bu", T0, 0, FORWARD_IFRAME, 2, out), 0);
}

TEST(RecIndex, DeleteFromKey) {
  test_sandbox sb;
  const std::string path = recfx::index_path("/mnt/hda", T0);
  const std::vector<recfx::index_item> items = {
      {T0 + 1, 0, 0, 10, 0}, {T0 + 2, 0, 1, 20, 1}, {T0 + 3, 5, 0, 30, 2}, {T0 + 4, 0, 1, 40, 3}};
  struct {
    rec_index_key key;
    int rc;
    size_t left;
  } cases[] = {
      {{T0 + 3, 5}, 0, 2},  // equal to an item: it goes with every later one
      {{T0 + 3, 6}, 0, 3},  // between items
      {{T0 + 9, 0}, 0, 4},  // later than the newest: nothing
      {{T0 + 0, 0}, 0, 0},  // before everything: all
  };
  for (const auto& c : cases) {
    recfx::write_index(path, items);
    EXPECT_EQ(dvr_db_delete_db_record("/mnt/hda", &c.key), c.rc);
    const auto left = recfx::read_index(path);
    EXPECT_EQ(left, std::vector<recfx::index_item>(items.begin(), items.begin() + static_cast<long>(c.left)));
  }
  recfx::write_index(path, {});
  const rec_index_key k{T0 + 1, 0};
  EXPECT_EQ(dvr_db_delete_db_record("/mnt/hda", &k), -1);  // empty hour
}

TEST(RecIndex, AccumulatedSizes) {
  test_sandbox sb;
  recfx::write_index(recfx::index_path("/mnt/hda", T0), {{T0 + 10, 0, 0, 1000, 0},
                                                         {T0 + 12, 0, 1, 0xFFFFFF00u, 1},  // a negative size
                                                         {T0 + 20, 0, 0, 3000, 2},
                                                         {T0 + 3599, 0, 0, 9000, 3},
                                                         {T0 + 3599, 0, REC_INDEX_END_CHANNEL, 0, 4}});
  recfx::write_index(recfx::index_path("/mnt/hda", T0 + 3600), {{T0 + 3600, 0, 0, 77, 5}});
  struct {
    int ch;
    uint32_t sec;
    int dir;
    int32_t want;
  } cases[] = {
      {0, T0 + 10, FORWARD_IFRAME, 1000},                                          // at the time
      {0, T0 + 11, FORWARD_IFRAME, 3000},  {0, T0 + 3599, FORWARD_IFRAME, 9000},   // the newest item's second
      {0, T0 + 20, BACKWARD_IFRAME, 3000},                                         // at the time
      {0, T0 + 19, BACKWARD_IFRAME, 1000},                                         // before the time
      {0, T0 + 21, BACKWARD_IFRAME, 3000}, {0, T0 + 3600, BACKWARD_IFRAME, 9000},  // the hour's end: its last I-frame
      {0, T0 + 7200, BACKWARD_IFRAME, 77},  // the next hour's end, without a file for the hour after it
      {0, T0 + 9, BACKWARD_IFRAME, -1},    {1, T0, FORWARD_IFRAME, -256},
      {2, T0, FORWARD_IFRAME, -1},         // channel absent
      {0, T0 + 7200, FORWARD_IFRAME, -2},  // no file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ch << " " << c.sec - T0 << " " << c.dir);
    EXPECT_EQ(db_get_accu_size(c.ch, "/mnt/hda", c.sec, c.dir), c.want);
  }
  EXPECT_FALSE(plat_exists(recfx::index_path("/mnt/hda", T0 + 7200).c_str())) << "no index made for an hour's end";

  int32_t sizes[16], times[16] = {};
  EXPECT_EQ(db_get_accu_size_new(0x3, "/mnt/hda", sizes, 16, T0 + 13, times, FORWARD_IFRAME), -1);
  EXPECT_EQ(sizes[0], 3000);
  EXPECT_EQ(times[0], static_cast<int32_t>(T0 + 20));
  EXPECT_EQ(sizes[1], -1);  // not found after the time
  EXPECT_EQ(db_get_accu_size_new(0x3, "/mnt/hda", sizes, 16, T0 + 5, times, FORWARD_IFRAME), 0);
  EXPECT_EQ(sizes[0], 1000);
  EXPECT_EQ(sizes[1], 0);  // negative taken as 0
  EXPECT_EQ(times[1], static_cast<int32_t>(T0 + 12));
  EXPECT_EQ(sizes[2], -1);
  EXPECT_EQ(db_get_accu_size_new(0x3, "/mnt/hda", sizes, 16, T0 + 3600, times, BACKWARD_IFRAME), 0);
  EXPECT_EQ(sizes[0], 9000);
  EXPECT_EQ(times[0], static_cast<int32_t>(T0 + 3599));
  EXPECT_EQ(sizes[1], 0);
  EXPECT_EQ(db_get_accu_size_new(0x4, "/mnt/hda", sizes, 16, T0, times, FORWARD_IFRAME), -1);
  // Only the caller's n entries are touched.
  int32_t two[3] = {7, 7, 7};
  EXPECT_EQ(db_get_accu_size_new(0x3, "/mnt/hda", two, 2, T0, times, FORWARD_IFRAME), 0);
  EXPECT_EQ(two[2], 7);
}

TEST(RecIndex, RecordedSeconds) {
  test_sandbox sb;
  std::vector<recfx::index_item> items;
  // Channel 0: an I-frame every 2 s from +100 to +400.  Channel 1: every 2 s
  // from +100 to +160 and from +250 to +300.  Channel 2: one I-frame.
  for (uint32_t t = 100; t <= 400; t += 2) items.push_back({T0 + t, 100, 0, 0, 0});
  for (uint32_t t = 100; t <= 160; t += 2) items.push_back({T0 + t, 200, 1, 0, 0});
  for (uint32_t t = 250; t <= 300; t += 2) items.push_back({T0 + t, 200, 1, 0, 0});
  items.push_back({T0 + 200, 300, 2, 0, 0});
  const std::string path = recfx::index_path("/mnt/hda", T0);
  recfx::write_index(path, items);

  int32_t secs[16] = {};
  EXPECT_EQ(db_get_ch_record_time(0x7, path.c_str(), secs, T0, T0 + 3600), 0);
  EXPECT_EQ(secs[0], 300);  // the last window (ending at the newest item) counts too
  // A stretch's ends are found to within an I-frame interval.
  EXPECT_NEAR(secs[1], 60 + 50, 2);
  EXPECT_EQ(secs[2], 0);
  EXPECT_EQ(secs[3], 0);

  // Sums are added to what the table holds; a range inside the hour.
  int32_t part[16] = {};
  part[0] = 5;
  EXPECT_EQ(db_get_ch_record_time(0x1, path.c_str(), part, T0 + 130, T0 + 250), 0);
  EXPECT_EQ(part[0], 5 + 120);
  EXPECT_EQ(part[1], 0);  // not asked

  // A recording shorter than one window, ending with the file.
  const std::string short_path = recfx::index_path("/mnt/hda", T0 + 3600);
  std::vector<recfx::index_item> brief;
  for (uint32_t t = 0; t <= 20; t += 2) brief.push_back({T0 + 3700 + t, 0, 4, 0, 0});
  recfx::write_index(short_path, brief);
  int32_t s2[16] = {};
  EXPECT_EQ(db_get_ch_record_time(0x10, short_path.c_str(), s2, T0 + 3600, T0 + 7200), 0);
  EXPECT_EQ(s2[4], 20);
}

// Index files from a damaged disk or medium hold items out of key order; the
// estimate then still gives every channel between 0 and the range's length.
TEST(RecIndex, RecordedSecondsOfDamagedHours) {
  test_sandbox sb;
  const std::string path = recfx::index_path("/mnt/hda", T0);
  auto estimate = [&](const std::vector<recfx::index_item>& items, uint32_t from, uint32_t to) {
    test_sandbox::write_file(sb.host(path), recfx::index_bytes(items));
    std::vector<int32_t> secs(16, 0);
    db_get_ch_record_time(0xFFFF, path.c_str(), secs.data(), from, to);
    return secs;
  };

  // A second far beyond the hour between two items of the hour: it counted
  // -2096040408 seconds for channel 0.
  const auto secs =
      estimate({{1700006360, 0, 0, 0, 0}, {3898933248u, 0, 0, 0, 0}, {1700006399, 0, 2, 0, 0}}, T0 - 4000, T0 + 4000);
  EXPECT_EQ(secs, std::vector<int32_t>(16, 0));

  // Shuffled and scrambled hours: nothing negative, nothing above the range.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<recfx::index_item> items;
    auto draw = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    for (uint32_t t = 0; t < 3600; t += 1 + draw(7)) items.push_back({T0 + t, 0, draw(4), 0, 0});
    std::shuffle(items.begin(), items.end(), rng);
    for (uint32_t k = draw(4); k > 0; --k)
      items[draw(static_cast<uint32_t>(items.size()))].sec = static_cast<uint32_t>(rng());
    const uint32_t from = T0 + draw(3600), to = from + draw(4000);
    for (int32_t v : estimate(items, from, to)) {
      ASSERT_GE(v, 0) << round;
      ASSERT_LE(v, static_cast<int32_t>(to - from)) << round;
    }
  }
}

// The writer adds I-frames to the hour being recorded while readers search
// it through their own cursors.
TEST(IndexConcurrency, WriterAndSearches) {
  test_sandbox sb;
  constexpr int N = 600;
  std::thread writer([] {
    dbcursor* c = dvr_db_open("/mnt/hda", T0, 1);
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < N; ++i) {
      const rec_index_key k{T0 + static_cast<uint32_t>(i), 0};
      const rec_index_record d{static_cast<uint32_t>(i % 4), static_cast<uint32_t>(i), static_cast<uint64_t>(i) * 100};
      EXPECT_EQ(db_insert_record(c, &k, &d), 0);
    }
    dvr_db_close(c);
  });
  auto reader = [] {
    dbkey out[64];
    for (int round = 0; round < 200; ++round) {
      const int n = db_get_Iframe(0x5, "/mnt/hda", T0 + 700, 0, BACKWARD_IFRAME, 64, out);
      for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(out[i].channel == 0 || out[i].channel == 2);
        EXPECT_EQ(dbkey_offset(out[i]), static_cast<uint64_t>(out[i].sec - T0) * 100);
        if (i > 0) {
          EXPECT_LT(out[i].sec, out[i - 1].sec);
        }
      }
    }
  };
  std::thread r1(reader), r2(reader);
  writer.join();
  r1.join();
  r2.join();
  dbkey out[64];
  EXPECT_EQ(db_get_Iframe(0x5, "/mnt/hda", T0 + 700, 0, BACKWARD_IFRAME, 64, out), 64);
  EXPECT_EQ(out[0].sec, T0 + 598);
}

}  // namespace
