// The writer's hourly index and event lists, and the inspection of the stream
// file at start-up after a power loss: what the writer leaves in the hour
// files is read back byte by byte (test_rec_fixture's reader and the python
// checker), and recordings the tests' own writer left are inspected.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mid_fman_eve_list.h"
#include "plat_fs_testing.h"
#include "rec_avwriter_fixture.h"
#include "test_tools.h"

namespace {

const std::string kPrefix1 = "/mnt/hda";
const std::string kPrefix2 = "/mnt/hdb";

std::vector<recfx::index_item> items(const std::string& prefix, uint32_t t) {
  return recfx::read_index(recfx::index_path(prefix, t));
}

class avwriter_index_test : public avwriter_test {};

std::string line(char ev, char mode, const std::vector<uint16_t>& masks, uint32_t t) {
  recfx::eve_line l{ev, mode, {}, t};
  for (size_t i = 0; i < masks.size() && i < 5; ++i) l.masks[i] = masks[i];
  return recfx::eve_text(l);
}

// A recording across an hour's end, written partly by a full buffer and
// partly at the close: each hour's index holds its own I-frames at their
// stream offsets, the first hour's list starts with the 'S' line stamped with
// the first I-frame's time, the next one with an 'H' line of the masks in
// force, and the close ends it with an 'E' line of empty masks.
TEST_F(avwriter_index_test, IndexAndEventListsFollowTheHours) {
  disks({4});
  start();
  const uint32_t H = kHour + 3600;
  mode(WR_MSG_MODE_ON, CUR_REC_TIMER, {0, 0x00FF}, H - 100);
  send(0, 4096, 2, H - 11);  // before the first I-frame: no entry
  std::vector<recfx::index_item> want1, want2;
  auto iframe = [&](int ch, uint32_t sec, uint32_t usec) {
    const uint64_t off = sent_.size();
    send(ch, 8192, 1, sec, usec);
    (sec < H ? want1 : want2).push_back({sec, usec | static_cast<uint32_t>(ch), static_cast<uint32_t>(ch), 0, off});
  };
  iframe(0, H - 10, 0);
  iframe(1, H - 10, 500000);
  for (int i = 0; i < 10; ++i) send(i % 2, 30016, 2, H - 9 + i / 2);
  iframe(0, H + 1, 0);
  for (int i = 0; i < 10; ++i) send(i % 2, 30016, 2, H + 1);  // the first buffer write falls here
  iframe(1, H + 2, 0);
  send(0, 1024, 0, H + 2, 0, true);
  mode(WR_MSG_MODE_OFF, CUR_REC_TIMER, {}, H + 20);
  idle();
  ASSERT_GT(sent_.size(), WR_BUF_SIZE);

  auto strip = [](std::vector<recfx::index_item> v) {
    for (auto& it : v) it.accu = 0;
    return v;
  };
  EXPECT_EQ(strip(items(kPrefix1, H - 1)), want1);
  std::vector<recfx::index_item> got2 = strip(items(kPrefix1, H));
  ASSERT_EQ(got2.size(), want2.size() + 1);
  const recfx::index_item end = got2.back();
  got2.pop_back();
  EXPECT_EQ(got2, want2);
  EXPECT_EQ(end.channel, recfx::END_CHANNEL);
  EXPECT_EQ(end.offset, sent_.size()) << "the end item points at the end code";
  EXPECT_EQ(end.sec, H + 2) << "the end item sorts after the last I-frame";
  EXPECT_EQ(end.usec, 2u) << "1 us after the last key {H + 2, 0 | channel 1}";

  EXPECT_EQ(eve(kPrefix1, H - 1), line('S', 'S', {0, 0x00FF}, H - 10));
  EXPECT_EQ(eve(kPrefix1, H), line('H', 'S', {0, 0x00FF}, H + 1) + line('E', 'S', {}, H + 20));
  EXPECT_EQ(check_disk(kPrefix1), "");
  EXPECT_EQ(file_bytes(sb_, kStream1), cat(sent_, end_code()));
}

// A second cause starting and ending while the first records: its 'S' line
// takes the time of the next I-frame, its 'E' line the masks left; the
// 'E' line of a change made before the hour's list is open is kept for it.
TEST_F(avwriter_index_test, ModeChangesWhileRecording) {
  disks({4});
  start();
  const uint32_t T = kHour + 200;
  mode(WR_MSG_MODE_ON, CUR_REC_TIMER, {0, 0x0003}, T);
  send(0, 4096, 1, T + 1);
  mode(WR_MSG_MODE_ON, CUR_REC_ALARM, {0, 0x0003, 0x0002}, T + 2);
  send(1, 4096, 2, T + 2);
  send(1, 4096, 1, T + 3);
  mode(WR_MSG_MODE_OFF, CUR_REC_ALARM, {0, 0x0003, 0}, T + 4);
  send(0, 4096, 1, T + 5);
  mode(WR_MSG_MODE_OFF, CUR_REC_TIMER, {}, T + 6);
  idle();
  EXPECT_EQ(eve(kPrefix1, T), line('S', 'S', {0, 3}, T + 1) + line('S', 'A', {0, 3, 2}, T + 3) +
                                  line('E', 'A', {0, 3, 0}, T + 4) + line('E', 'S', {}, T + 6));
  EXPECT_EQ(check_disk(kPrefix1), "");
}

// Far more I-frames in one buffer than the keeper's traced size: every one
// is indexed.
TEST_F(avwriter_index_test, EveryIFrameOfABufferIsIndexed) {
  disks({4});
  start();
  testing::internal::CaptureStderr();
  on();
  std::vector<uint64_t> offsets;
  for (int i = 0; i < 150; ++i) {
    offsets.push_back(sent_.size());
    send(i % 16, 1024, 1, kHour + 300 + static_cast<uint32_t>(i / 16), static_cast<uint32_t>(i) * 1024);
  }
  off();
  idle();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("db_keeper.count==100(max)"), std::string::npos) << "still traced";
  const auto got = items(kPrefix1, kHour);
  ASSERT_EQ(got.size(), 151u);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(got[static_cast<size_t>(i)].offset, offsets[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(got.back().channel, recfx::END_CHANNEL);
  EXPECT_EQ(check_disk(kPrefix1), "");
}

// The running total of an entry less that of the channel's entry before it in
// the same file is the channel's packet bytes between the two I-frames (the
// later included), whatever the packet sizes, across buffer writes, an
// hour's end and a recording that reopens the hour.
TEST_F(avwriter_index_test, RunningTotalsCountEachChannelsBytes) {
  disks({16});
  start();
  std::mt19937 rng(27);
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> at;  // key -> channel bytes up to it
  uint64_t bytes[4] = {};
  auto run = [&](uint32_t from, uint32_t to) {
    on();
    uint32_t usec = 0;
    for (uint32_t t = from; t < to; ++t)
      for (int n = 0; n < 12; ++n) {
        const int ch = static_cast<int>(rng() % 4);
        const bool audio = rng() % 5 == 0;
        const int ptype = rng() % 6 == 0 ? 1 : 2;
        const uint32_t len = 32 * (1 + rng() % 100);
        usec = (usec + 16) % 1000000;
        send(ch, len, ptype, t, usec, audio);
        bytes[ch] += len;
        if (!audio && ptype == 1) at[{t, usec | static_cast<uint32_t>(ch)}] = bytes[ch];
      }
    off();
  };
  run(kHour + 3000, kHour + 3100);
  run(kHour + 3400, kHour + 3700);  // reopens the hour, goes on into the next
  idle();
  int checked = 0;
  for (uint32_t h : {kHour, kHour + 3600}) {
    std::map<uint32_t, recfx::index_item> prev;
    for (const recfx::index_item& it : items(kPrefix1, h)) {
      if (it.channel == recfx::END_CHANNEL) continue;
      ASSERT_EQ(at.count({it.sec, it.usec}), 1u) << it.sec << "." << it.usec;
      auto p = prev.find(it.channel);
      if (p != prev.end()) {
        EXPECT_EQ(it.accu - p->second.accu,
                  static_cast<uint32_t>(at[{it.sec, it.usec}] - at[{p->second.sec, p->second.usec}]))
            << "channel " << it.channel << " at " << it.sec;
        ++checked;
      }
      prev[it.channel] = it;
    }
  }
  EXPECT_GT(checked, 100);
}

// An I-frame beginning exactly at the end of a full stream file is indexed at
// offset 0 of the next one; no entry points at the end of the first.
TEST_F(avwriter_index_test, IFrameAtTheFileEndIsIndexedInTheNextFile) {
  disks({1, 1});
  start();
  on();
  send(0, 0x3060, 1, kHour + 10);
  off();
  idle();
  on();
  uint64_t left = kMiB - 0x3060;
  send(0, 4096, 1, kHour + 11);
  left -= 4096;
  while (left > 0) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, 32 * 1000));
    send(1, n, 2, kHour + 12);
    left -= n;
  }
  send(2, 8192, 1, kHour + 13, 64);
  send(2, 4096, 2, kHour + 13, 128);
  off();
  idle();
  const auto a = items(kPrefix1, kHour);
  const auto b = items(kPrefix2, kHour);
  for (const auto& it : a) EXPECT_LT(it.offset, kMiB) << it.sec << " " << it.channel;
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].channel, 2u);
  EXPECT_EQ(b[0].offset, 0u);
  EXPECT_EQ(b[1].channel, recfx::END_CHANNEL);
  EXPECT_EQ(check_disk(kPrefix2), "");
}

// A power cut at any write of the close of a recording that ran across an
// hour (the file seam's crash action, write by write): every index item
// names a packet on the disk; once the end code is on the disk the index and
// the list are whole, and the next start resumes right at the end code; and
// a search then (over the lists built from the disk, as the writer lists an
// hour when it writes its lines) finds each channel's period from its start,
// across the hour as far as the index reaches.
TEST_F(avwriter_index_test, ACutAtTheCloseLosesNoIndexItemAndTheSearchSeesThePeriod) {
#if DVR_TEST_TSAN
  GTEST_SKIP() << "each cut is a child process that starts the writer's threads: the thread sanitizer cannot follow";
#endif
  disks({4});
  const uint32_t H = kHour + 3600;
  const uint32_t kOff = H + 10;
  // Two channels, each an I-frame and a P-frame of 8 KiB a second from
  // H - 20 to H + 2.  The first 16 seconds fill the buffer exactly (written
  // while recording); the close writes H - 4 to H + 2.
  struct pkt {
    int ch;
    int ptype;
    uint32_t sec;
    uint32_t usec;
  };
  std::vector<pkt> plan;
  for (uint32_t t = H - 20; t <= H + 2; ++t)
    for (int ch = 0; ch < 2; ++ch) {
      plan.push_back({ch, 1, t, 1000u * static_cast<uint32_t>(ch)});
      plan.push_back({ch, 2, t, 500000u + 1000u * static_cast<uint32_t>(ch)});
    }
  constexpr uint32_t kLen = 8192;
  ASSERT_EQ(16u * 4 * kLen, WR_BUF_SIZE);
  const uint64_t total = plan.size() * kLen;
  std::vector<recfx::index_item> frames;  // every I-frame, in stream order
  for (size_t i = 0; i < plan.size(); ++i)
    if (plan[i].ptype == 1)
      frames.push_back({plan[i].sec, plan[i].usec | static_cast<uint32_t>(plan[i].ch),
                        static_cast<uint32_t>(plan[i].ch), 0, i * kLen});

  bool closed_whole = false;
  for (int nth = 1; !closed_whole; ++nth) {
    ASSERT_LT(nth, 200) << "the close never ended";
    SCOPED_TRACE("cut at write " + std::to_string(nth) + " of the close");
    plat_remove_all("/mnt/hda1");
    plat_mkdirs("/mnt/hda1", 0755);
    plat_unlink(kStream1.c_str());
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (avwriter_init() != 0) ::_exit(3);
      mode(WR_MSG_MODE_ON, CUR_REC_TIMER, {0, 0x0003}, H - 30);
      for (const pkt& p : plan) send(p.ch, kLen, p.ptype, p.sec, p.usec);
      if (avwriter_test_idle(60000) != 0) ::_exit(4);
      plat_fs_fault f;
      f.op = plat_fs_op::write;
      f.prefix = "/mnt/hda";
      f.nth = nth;
      f.action = plat_fs_action::crash;
      plat_fs_add_fault(f);
      mode(WR_MSG_MODE_OFF, CUR_REC_TIMER, {}, kOff);
      ::_exit(avwriter_test_idle(60000) == 0 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_TRUE(WEXITSTATUS(status) == PLAT_FS_CRASH_STATUS || WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    closed_whole = WEXITSTATUS(status) == 0;

    const std::vector<uint8_t> stream = file_bytes(sb_, kStream1);
    ASSERT_GE(stream.size(), WR_BUF_SIZE) << "the buffer written while recording";
    std::vector<recfx::index_item> got = items(kPrefix1, H - 1);
    const std::vector<recfx::index_item> next = items(kPrefix1, H);
    got.insert(got.end(), next.begin(), next.end());
    bool end_item = false;
    std::vector<recfx::index_item> indexed;
    for (recfx::index_item it : got) {
      if (it.channel == recfx::END_CHANNEL) {
        end_item = true;
        EXPECT_EQ(it.offset, total);
        continue;
      }
      EXPECT_LE(it.offset + kLen, stream.size()) << "an item names a packet not on the disk: " << it.sec;
      it.accu = 0;
      indexed.push_back(it);
    }
    const bool end_code =
        stream.size() == total + 4 && std::equal(stream.end() - 4, stream.end(), std::begin(recfx::END_CODE));
    const std::string eve_next = eve(kPrefix1, H);
    // What is indexed is the recording's I-frames in order, from the first;
    // all of them once the end code is on the disk.
    ASSERT_LE(indexed.size(), frames.size());
    EXPECT_TRUE(std::equal(indexed.begin(), indexed.end(), frames.begin()));
    if (end_code) {
      EXPECT_EQ(indexed.size(), frames.size()) << "the end code came before the index took its items";
      EXPECT_TRUE(end_item) << "the end code came before the end item";
      EXPECT_EQ(eve_next, line('H', 'S', {0, 3}, H) + line('E', 'S', {}, kOff))
          << "the end code came before the list was ended";
    }
    EXPECT_EQ(closed_whole, end_code) << "the end code is the close's last write";

    // The search over the lists as the disk holds them.
    evelist_reset();
    ASSERT_EQ(build_evelist(), 0);
    for (uint32_t ch = 0; ch < 2; ++ch) {
      eve_period* list = nullptr;
      ASSERT_EQ(read_eve_periods(ch, static_cast<int32_t>(H - 3600), static_cast<int32_t>(H + 3600), &list), 0);
      std::vector<std::pair<int32_t, int32_t>> periods;
      for (eve_period* p = list; p; p = p->next) periods.emplace_back(p->start, p->end);
      free_period_list(list);
      if (periods.size() != 1) {
        ADD_FAILURE() << periods.size() << " periods of channel " << ch << ", the hour's list:\n" << eve_next;
        continue;
      }
      EXPECT_EQ(periods[0].first, static_cast<int32_t>(H - 20)) << "channel " << ch;
      EXPECT_GE(periods[0].second, static_cast<int32_t>(end_code ? kOff : H - 5)) << "channel " << ch;
    }

    // The next start: after a closed recording it resumes at the end code.
    EXPECT_EQ(avwriter_init(), 0);
    const uint64_t resumed = avwriter_test_state().foffset;
    if (end_code) {
      EXPECT_EQ(resumed, total);
    } else if (!indexed.empty()) {
      EXPECT_EQ(resumed, indexed.back().offset) << "a cut gives up the newest I-frame on";
    }
    avwriter_test_reset();
  }
}

// After a power loss: what the inspection leaves and where the writer
// resumes, for recordings as the writer leaves them at an orderly close, cut
// in the middle of a group of pictures, with an entry pointing at zeros, and
// on an empty disk; then the next recording's first commit removes the old
// end item or the cut I-frame's item, and nothing else.
TEST_F(avwriter_index_test, InspectionAfterPowerLoss) {
  enum class cut { orderly, mid_gop, zeros, empty };
  struct row {
    const char* name;
    cut how;
  };
  const row rows[] = {
      {"orderly close", cut::orderly},
      {"cut in a group of pictures", cut::mid_gop},
      {"entry pointing at zeros", cut::zeros},
      {"empty disk", cut::empty},
  };
  disks({4});
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    avwriter_test_reset();
    plat_remove_all("/mnt/hda1");
    plat_mkdirs("/mnt/hda1", 0755);
    plat_unlink(kStream1.c_str());
    recfx::recording rec(kPrefix1);
    const uint32_t T = kHour + 500;
    uint64_t want = 0;
    std::vector<recfx::index_item> kept;
    if (r.how != cut::empty) {
      rec.set_mode(2, 0x3, T);
      for (int g = 0; g < 3; ++g) {
        rec.video(0, T + 1 + static_cast<uint32_t>(g), 0, 1);
        rec.video(1, T + 1 + static_cast<uint32_t>(g), 16, 1);
        for (int i = 0; i < 4; ++i) rec.video(i % 2, T + 1 + static_cast<uint32_t>(g), 100 * (i + 1), 2);
      }
      kept = rec.iframes();
      if (r.how == cut::orderly) {
        rec.close(T + 9);
        want = rec.end_offset() - 4;
      } else {
        want = kept.back().offset;  // the newest I-frame is given up
        kept.pop_back();
      }
      rec.write();
      if (r.how == cut::zeros) {
        auto idx = recfx::read_index(recfx::index_path(kPrefix1, T));
        idx.push_back({T + 8, 0, 1, 0, rec.end_offset() + 4096});
        recfx::write_index(recfx::index_path(kPrefix1, T), idx);
        test_sandbox::write_file(sb_.host(kStream1),
                                 test_sandbox::read_file(sb_.host(kStream1)) + std::string(8192, '\0'));
      }
    }
    const std::string stream_before = test_sandbox::read_file(sb_.host(kStream1));
    EXPECT_EQ(avwriter_init(), 0);
    EXPECT_EQ(avwriter_test_state().foffset, want);
    std::string stream_after = stream_before;
    if (r.how == cut::mid_gop || r.how == cut::zeros) stream_after.replace(want, 4, "\x00\x00\xB7\x01", 4);
    EXPECT_EQ(test_sandbox::read_file(sb_.host(kStream1)), stream_after);
    std::vector<recfx::index_item> idx_before = items(kPrefix1, T);
    if (r.how == cut::orderly) {
      EXPECT_EQ(idx_before, rec.hours().at(T - T % 3600)) << "nothing changed";
    }

    // The next run records one I-frame there.
    sent_.clear();
    mode(WR_MSG_MODE_ON, CUR_REC_TIMER, {0, 1}, T + 20);
    send(0, 4096, 1, T + 21);
    mode(WR_MSG_MODE_OFF, CUR_REC_TIMER, {}, T + 22);
    idle();
    std::vector<recfx::index_item> after = items(kPrefix1, T);
    ASSERT_GE(after.size(), 2u);
    const recfx::index_item new_end = after.back();
    after.pop_back();
    const recfx::index_item new_frame = after.back();
    after.pop_back();
    EXPECT_EQ(new_frame.offset, want);
    EXPECT_EQ(new_end.offset, want + 4096);
    for (auto& it : after) it.accu = 0;
    for (auto& it : kept) it.accu = 0;
    EXPECT_EQ(after, kept) << "only the old end item or the cut I-frame went";
    EXPECT_EQ(check_disk(kPrefix1), "");
  }
}

// A stream file that cannot be opened: -1, and the writer starts that file
// at 0 (no offset of another file is kept).
TEST_F(avwriter_index_test, InspectionOfAStreamThatCannotBeOpened) {
  disks({4});
  recfx::recording rec(kPrefix1);
  rec.set_mode(2, 0x1, kHour + 5);
  for (uint32_t t : {kHour + 6, kHour + 7}) {
    rec.video(0, t, 0, 1);
    rec.video(0, t, 100, 2);
  }
  rec.write();
  start();
  avwriter_test_set_foffset(0x5000);
  plat_fs_fault_scope faults;
  plat_fs_add_fault({plat_fs_op::open, kStream1, 2, 5, false});  // the inspection's own open
  EXPECT_EQ(avwriter_init(), -1);
  EXPECT_EQ(avwriter_test_state().foffset, 0u);
}

}  // namespace
