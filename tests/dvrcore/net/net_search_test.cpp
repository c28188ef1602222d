// The remote playback thread over recordings written by the recording
// fixture: what it sends (recorded by the fixture's RTP sink), when (the
// shared clock and the board time of the fake clock at each send), and in
// which order, for each play mode; the request queues; the readers'
// positioning across hours and disks.  The test thread runs the thread's
// cycles itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "mid_util_avpacket.h"
#include "net_search_api_testing.h"
#include "net_search_main.h"
#include "net_search_main_testing.h"
#include "search_stream_fixture.h"

namespace {

// The frames sent equal the written packets, in order.
void expect_frames(search_test& t, const std::vector<search_test::sent>& got,
                   const std::vector<search_test::written>& want, const char* what);

class search_play_test : public search_test {
 protected:
  // One disk: the channels of `mask` from `from` to `to`, 10 frames a
  // second, with audio.
  void record(uint16_t mask, uint32_t from, uint32_t to) {
    disk("hda");
    recfx::recording r("/mnt/hda");
    r.pad_to_units(true);
    r.set_mode(1, mask, from);
    seconds(r, from, to, mask, 10, true);
    r.close(to);
    r.write();
    install();
  }
  // Runs the cycle that takes the batch (its positionings sleep half a
  // second each), then `ms` of board time.
  void start_and_run(uint64_t ms) {
    network_search_cycle(0);
    run_for_ms(ms);
  }
};

void expect_frames(search_test& t, const std::vector<search_test::sent>& got,
                   const std::vector<search_test::written>& want, const char* what) {
  ASSERT_LE(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k) {
    const search_test::written& w = want[k];
    ASSERT_EQ(got[k].sec, w.sec) << what << " frame " << k;
    ASSERT_EQ(got[k].audio, w.audio) << what << " frame " << k << " second " << w.sec;
    ASSERT_EQ(got[k].bytes, t.bytes_of(w)) << what << " frame " << k << " second " << w.sec << "." << w.usec;
  }
}

}  // namespace

// ---- requests ---------------------------------------------------------------------------

TEST(search_requests, BatchesTravelWholeAndNodesComeBack) {
  net_search_test_init_queues();
  ASSERT_EQ(net_search_free_nodes(), SEARCH_FREE_NODES);
  rtsp_session s[17] = {};
  search_request list[17];
  for (int k = 0; k < 17; ++k) list[k] = {SEARCH_PLAY, k % 16, &s[k], 1, 1000 + k, static_cast<uint32_t>(k)};
  // A count below 1 does nothing; a list of 17 carries 16.
  const search_request_list none{0, list};
  EXPECT_EQ(send_search_request(&none), 0);
  EXPECT_EQ(net_search_waiting_batches(), 0);
  const search_request_list all{17, list};
  EXPECT_EQ(send_search_request(&all), 0);
  EXPECT_EQ(net_search_free_nodes(), 0);
  EXPECT_EQ(net_search_waiting_batches(), 1);
  search_request table[SEARCH_BATCH_MAX];
  ASSERT_EQ(read_search_request_message(table, 0), 16);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(table[k].session, &s[k]);
    EXPECT_EQ(table[k].time, 1000 + k);
  }
  EXPECT_EQ(net_search_free_nodes(), SEARCH_FREE_NODES);
  EXPECT_EQ(read_search_request_message(table, 0), -1);
  // Four batches wait at most; each gives its nodes back when taken.
  for (int b = 0; b < SEARCH_BATCHES; ++b) {
    const search_request_list four{4, list + 4 * b};
    EXPECT_EQ(send_search_request(&four), 0);
  }
  EXPECT_EQ(net_search_waiting_batches(), SEARCH_BATCHES);
  const auto batches = net_search_take_requests();
  ASSERT_EQ(batches.size(), 4u);
  EXPECT_EQ(batches[3][3].session, &s[15]);
  EXPECT_EQ(net_search_free_nodes(), SEARCH_FREE_NODES);
}

TEST(search_requests, DueTestTable) {
  struct row {
    bool backward;
    uint32_t clock_sec, frame_sec, now, stamp;
    bool due;
  } rows[] = {
      // forward: beyond 15 s never, before the clock's second always, else by stamp
      {false, 100, 116, 999999, 0, false},
      {false, 100, 115, 5000, 5000, true},
      {false, 100, 115, 4999, 5000, false},
      {false, 100, 99, 0, 5000, true},
      // backward: more than 15 s before never, after the clock's second always
      {true, 100, 84, 999999, 0, false},
      {true, 100, 85, 5000, 5000, true},
      {true, 100, 85, 4999, 5000, false},
      {true, 100, 101, 0, 5000, true},
  };
  for (const row& r : rows)
    EXPECT_EQ(frame_is_due(r.backward, r.clock_sec, r.frame_sec, r.now, r.stamp), r.due)
        << r.backward << " " << r.clock_sec << " " << r.frame_sec << " " << r.now << " " << r.stamp;
}

TEST(search_requests, StampWriterIsTheInverseOfTheReader) {
  uint8_t h[32];
  for (uint32_t v : {0u, 1u, 45u, 0x3Fu, 0x40u, 0x12345678u, 0xFFFFFFFFu, 0x80000001u}) {
    for (int fill : {0x00, 0xFF, 0x5A}) {
      std::memset(h, fill, sizeof h);
      uint8_t before[32];
      std::memcpy(before, h, sizeof h);
      set_pkt_stamp_45k(v, h);
      EXPECT_EQ(pkt_stamp_45k(h), v) << std::hex << v << " fill " << fill;
      // Only the stamp's bits change: markers, the lowest DTS bit, PTS,
      // length and time stay.
      for (int i = 0; i < 32; ++i)
        if (i < 14 || i > 19 || i == 18) {
          EXPECT_EQ(h[i], before[i]) << i;
        }
      EXPECT_EQ(h[19] & 0x03, before[19] & 0x03);
      EXPECT_EQ(h[17] & 0x01, before[17] & 0x01);
      EXPECT_EQ(h[15] & 0xF1, before[15] & 0xF1);
    }
  }
}

// ---- play modes -------------------------------------------------------------------------

// "+1.0" on two channels: each sends its own frames (audio too) in file
// order from the first I frame after the time, each only once the shared
// clock has reached its stamp and at most a few cycles later, frames of the
// same moment together; 20 s of board time play about 20 s of recording.
TEST_F(search_play_test, TwoChannelsForwardLeaveInStep) {
  record(0x3, H + 100, H + 160);
  play({0, 1}, SEARCH_MODE_FORWARD, H + 110);
  start_and_run(20000);
  for (int ch : {0, 1}) {
    const auto got = frames_of(ch);
    ASSERT_GT(got.size(), 180u) << ch;
    expect_frames(*this, got, channel_from(ch, H + 110, 0), ch == 0 ? "channel 0" : "channel 1");
    for (const sent& s : got) {
      EXPECT_GE(s.clock, s.stamp_ms) << ch << " " << s.sec;
      EXPECT_LE(s.clock - s.stamp_ms, 20u) << ch << " " << s.sec;
      EXPECT_EQ(s.session, &sessions_[ch]);
      EXPECT_EQ(s.session_id, 100u + ch);
    }
    const double played = got.back().sec - got.front().sec;
    EXPECT_GE(played, 17.0) << ch;
    EXPECT_LE(played, 21.0) << ch;
  }
  EXPECT_EQ(empties_of(0) + empties_of(1), 0);
  // Channel 1's frame 1 ms after channel 0's goes out with it.
  std::map<uint32_t, uint64_t> one;
  for (const sent& s : frames_of(1)) one[s.stamp_ms] = s.board_ms;
  int pairs = 0;
  for (const sent& s : frames_of(0)) {
    const auto p = one.find(s.stamp_ms + 1);
    if (p == one.end()) continue;
    ++pairs;
    EXPECT_LE(p->second > s.board_ms ? p->second - s.board_ms : s.board_ms - p->second, 10u) << s.sec;
  }
  EXPECT_GT(pairs, 150);
}

// "+2.0": I frames only, their stamps moved to ((T - A) / 2 + A) from the
// first one, sent half a second apart for a second of recording.
TEST_F(search_play_test, FastForwardSendsIFramesAtHalfTheirStamps) {
  record(0x1, H + 100, H + 160);
  play({0}, SEARCH_MODE_FAST_FORWARD, H + 110);
  start_and_run(10000);
  const auto got = frames_of(0);
  ASSERT_GE(got.size(), 18u);
  const uint32_t a = fixture_stamp_ms(got[0].sec, 0);
  for (size_t k = 0; k < got.size(); ++k) {
    const sent& s = got[k];
    EXPECT_EQ(s.type, 1) << k;
    EXPECT_FALSE(s.audio) << k;
    EXPECT_EQ(s.sec, H + 111 + k) << k;
    const uint32_t t = fixture_stamp_ms(s.sec, 0);
    EXPECT_EQ(s.stamp_ms, (t - a) / 2 + a) << k;
    EXPECT_GE(s.clock, s.stamp_ms) << k;
    if (k > 0) {
      const uint64_t gap = s.board_ms - got[k - 1].board_ms;
      EXPECT_GE(gap, 490u) << k;
      EXPECT_LE(gap, 510u) << k;
    }
  }
}

// "-1.0" and "-2.0": the channel is positioned at the first I frame after
// the time, the clock starts at the last one before it; then I frames of
// falling recording time, their stamps mirrored around the clock's start so
// that they rise (a second per second of recording, or half a second).
TEST_F(search_play_test, BackwardSendsIFramesWithRisingStamps) {
  for (int mode : {SEARCH_MODE_BACKWARD, SEARCH_MODE_FAST_BACKWARD}) {
    SCOPED_TRACE(mode);
    if (mode == SEARCH_MODE_BACKWARD) record(0x3, H + 100, H + 160);
    s_sent.clear();
    play({0}, mode, H + 140);
    start_and_run(12000);
    pause({0});
    network_search_cycle(0);
    const auto got = frames_of(0);
    ASSERT_GE(got.size(), 10u);
    const uint32_t a = fixture_stamp_ms(H + 140, 0);
    for (size_t k = 0; k < got.size(); ++k) {
      const sent& s = got[k];
      EXPECT_EQ(s.type, 1) << k;
      EXPECT_EQ(s.sec, H + 141 - k) << k;
      const uint32_t t = fixture_stamp_ms(s.sec, 0);
      const uint32_t want = a > t ? (mode == SEARCH_MODE_BACKWARD ? a + (a - t) : a + (a - t) / 2) : t;
      EXPECT_EQ(s.stamp_ms, want) << k;
      if (k > 1) {
        EXPECT_GT(s.stamp_ms, got[k - 1].stamp_ms) << k;
        const uint64_t gap = s.board_ms - got[k - 1].board_ms;
        const uint64_t want_gap = mode == SEARCH_MODE_BACKWARD ? 1000 : 500;
        EXPECT_GE(gap, want_gap - 10) << k;
        EXPECT_LE(gap, want_gap + 10) << k;
      }
    }
  }
}

// "+0.0" and "-0.0": one I frame (the first after the time) at once, the
// channel stopped, the next cycles idle.
TEST_F(search_play_test, SingleStepsSendOneFrameAndStop) {
  record(0x1, H + 100, H + 160);
  for (int mode : {SEARCH_MODE_STEP_FORWARD, SEARCH_MODE_STEP_BACKWARD}) {
    SCOPED_TRACE(mode);
    s_sent.clear();
    play({0}, mode, H + 120);
    EXPECT_EQ(network_search_cycle(0), SEARCH_CYCLE_STOPPED);
    for (int k = 0; k < 50; ++k) EXPECT_EQ(network_search_cycle(0), SEARCH_CYCLE_IDLE);
    ASSERT_EQ(s_sent.size(), 1u);
    EXPECT_FALSE(s_sent[0].empty);
    EXPECT_TRUE(s_sent[0].at_once);
    EXPECT_EQ(s_sent[0].sec, H + 121);
    EXPECT_EQ(s_sent[0].type, 1);
    EXPECT_EQ(net_search_context(0)->state, SEARCH_STATE_STOPPED);
  }
  // A step beyond the recordings: no recording within 15 s (an empty
  // packet), then the newest I frame.
  s_sent.clear();
  play({0}, SEARCH_MODE_STEP_FORWARD, H + 3000);
  network_search_cycle(0);
  ASSERT_EQ(s_sent.size(), 2u);
  EXPECT_TRUE(s_sent[0].empty);
  EXPECT_FALSE(s_sent[1].empty);
  EXPECT_EQ(s_sent[1].sec, H + 159);
}

// A time without recording within 15 s: one empty packet first, then the
// frames from the recording found.
TEST_F(search_play_test, NoRecordingNearTheTimeSendsOneEmptyPacketFirst) {
  record(0x1, H + 100, H + 160);
  play({0}, SEARCH_MODE_FORWARD, H + 40);
  start_and_run(3000);
  ASSERT_GT(s_sent.size(), 20u);
  EXPECT_TRUE(s_sent[0].empty);
  EXPECT_EQ(empties_of(0), 1);
  expect_frames(*this, frames_of(0), channel_from(0, H + 100, 0), "from the first recording");
  // Within 15 s: no empty packet.
  s_sent.clear();
  play({0}, SEARCH_MODE_FORWARD, H + 90);
  start_and_run(1000);
  ASSERT_FALSE(s_sent.empty());
  EXPECT_FALSE(s_sent[0].empty);
}

// PAUSESEARCH's batch stops every channel of it: no frame after it, the
// clock back at 0, the thread waits for requests.
TEST_F(search_play_test, PauseStopsTheChannels) {
  record(0x3, H + 100, H + 160);
  play({0, 1}, SEARCH_MODE_FORWARD, H + 110);
  start_and_run(2000);
  const size_t before = s_sent.size();
  ASSERT_GT(before, 20u);
  pause({0, 1});
  EXPECT_EQ(network_search_cycle(0), SEARCH_CYCLE_STOPPED);
  EXPECT_EQ(network_search_cycle(0), SEARCH_CYCLE_IDLE);
  EXPECT_EQ(s_sent.size(), before);
  EXPECT_EQ(net_search_get_clock().sending, 0u);
  EXPECT_EQ(net_search_context(0)->state, SEARCH_STATE_STOPPED);
  EXPECT_FALSE(net_search_context(1)->fd.ok());
}

// A channel whose next frame lies more than 15 s on waits; when every
// channel waits the clock jumps to the next frame instead of running 20 s.
TEST_F(search_play_test, ATwentySecondGapResynchronises) {
  disk("hda");
  recfx::recording r("/mnt/hda");
  r.pad_to_units(true);
  r.set_mode(1, 0x1, H + 100);
  seconds(r, H + 100, H + 110, 0x1, 10, false);
  r.set_mode(1, 0, H + 110);
  r.set_mode(1, 0x1, H + 130);
  seconds(r, H + 130, H + 140, 0x1, 10, false);
  r.close(H + 140);
  r.write();
  install();
  play({0}, SEARCH_MODE_FORWARD, H + 105);
  start_and_run(10000);
  const auto got = frames_of(0);
  expect_frames(*this, got, channel_from(0, H + 105, 0), "across the gap");
  size_t k = 0;
  while (k < got.size() && got[k].sec < H + 130) ++k;
  ASSERT_GT(k, 0u);
  ASSERT_LT(k, got.size());
  EXPECT_LE(got[k].board_ms - got[k - 1].board_ms, 120u);
  EXPECT_EQ(got[k].sec, H + 130);
  EXPECT_GE(got.back().sec, H + 135);
}

// A batch of 16 plays every channel.
TEST_F(search_play_test, ABatchOfSixteenPlaysEveryChannel) {
  record(0xFFFF, H + 100, H + 120);
  std::vector<int> all;
  for (int ch = 0; ch < 16; ++ch) all.push_back(ch);
  play(all, SEARCH_MODE_FORWARD, H + 105);
  start_and_run(3000);
  EXPECT_EQ(net_search_stepped(), 0xFFFFu);
  for (int ch = 0; ch < 16; ++ch) {
    const auto got = frames_of(ch);
    EXPECT_GT(got.size(), 20u) << ch;
    expect_frames(*this, got, channel_from(ch, H + 105, 0), "each channel");
  }
}

// Channel 1 records one frame among 10,000 of channel 0: its reader looks
// at no more than 496 headers a cycle (sending an empty packet when it found
// nothing), so channel 0 goes on sending every cycle meanwhile.
TEST_F(search_play_test, ASparseChannelDoesNotHoldTheOtherBack) {
  disk("hda");
  recfx::recording r("/mnt/hda");
  r.pad_to_units(true);
  r.set_mode(1, 0x3, H + 100);
  note(r, 1, false, 1, H + 100, 500, 2048, r.video(1, H + 100, 500, 1, 2048));
  // Channel 0: 100 frames a second of 64 bytes, an I frame each second.
  for (int k = 0; k < 10000; ++k) {
    const uint32_t sec = H + 100 + static_cast<uint32_t>(k / 100);
    const uint32_t us = static_cast<uint32_t>(k % 100) * 10000 + 1000;
    const int type = k % 100 == 0 ? 1 : 2;
    note(r, 0, false, type, sec, us, 64, r.video(0, sec, us, type, 64));
  }
  note(r, 1, false, 1, H + 200, 500, 2048, r.video(1, H + 200, 500, 1, 2048));
  r.close(H + 201);
  r.write();
  install();
  play({0, 1}, SEARCH_MODE_FORWARD, H + 100);
  network_search_cycle(0);
  const uint64_t budget = static_cast<uint64_t>(SEARCH_HEADER_BUDGET) * 64;
  int scans = 0;
  size_t sent_meanwhile = 0;
  bool far_found = false;
  for (int cycle = 0; cycle < 400 && !far_found; ++cycle) {
    const uint64_t before = net_search_context(1)->pos;
    const size_t sent_before = frames_of(0).size();
    const int empties = empties_of(1);
    network_search_cycle(0);
    const uint64_t moved = net_search_context(1)->pos - before;
    far_found = net_search_context(1)->search_current_time[0] == H + 200;
    if (far_found) break;
    if (moved == 0) continue;
    ++scans;
    EXPECT_LE(moved, budget) << cycle;
    EXPECT_EQ(empties_of(1), empties + 1) << cycle;
    sent_meanwhile += frames_of(0).size() - sent_before;
  }
  EXPECT_TRUE(far_found);
  EXPECT_GE(scans, 10000 / SEARCH_HEADER_BUDGET);
  // Channel 0 plays a frame every 10 ms, one every other cycle, meanwhile.
  EXPECT_GE(sent_meanwhile, static_cast<size_t>(scans / 2 - 1));
  expect_frames(*this, frames_of(0), channel_from(0, H + 100, 0), "channel 0");
}

// The recording goes on across an hour in one file and then on another
// disk: the channel follows it there (the end code of the first disk's file
// leads to the next disk's first I frame).
TEST_F(search_play_test, TheEndOfAFileLeadsToTheNextHourAndDisk) {
  disk("hda");
  disk("hdb");
  recfx::recording a("/mnt/hda");
  a.pad_to_units(true);
  a.set_mode(1, 0x1, H - 20);
  seconds(a, H - 20, H + 10, 0x1, 10, true);
  a.close(H + 10);
  a.write();
  recfx::recording b("/mnt/hdb");
  b.pad_to_units(true);
  b.set_mode(1, 0x1, H + 15);
  seconds(b, H + 15, H + 40, 0x1, 10, true);
  b.close(H + 40);
  b.write();
  install();
  play({0}, SEARCH_MODE_FORWARD, H - 10);
  network_search_cycle(0);
  run_for_ms(60000);
  const auto got = frames_of(0);
  std::vector<written> want;
  for (const written& w : channel_from(0, H - 10, 0))
    if (w.disk == "/mnt/hda") want.push_back(w);
  for (const written& w : channel_from(0, H + 15, 0, false))
    if (w.disk == "/mnt/hdb") want.push_back(w);
  ASSERT_EQ(got.size(), want.size());
  expect_frames(*this, got, want, "across the hour and the disks");
  // The recording's end: no newer recording, the channel keeps trying
  // (empty packets), nothing else is sent.
  EXPECT_GT(empties_of(0), 0);
  EXPECT_EQ(net_search_context(0)->state, SEARCH_STATE_STREAMING);
}

// A frame of channel 1 announcing 200,000 bytes (more than the frame
// buffer) stops channel 1 there; channel 0 walks over it and goes on.
TEST_F(search_play_test, AFrameLongerThanTheBufferStopsItsChannelOnly) {
  disk("hda");
  recfx::recording r("/mnt/hda");
  r.pad_to_units(true);
  r.set_mode(1, 0x3, H + 100);
  seconds(r, H + 100, H + 105, 0x3, 10, false);
  note(r, 1, false, 1, H + 105, 2000, 200000, r.video(1, H + 105, 2000, 1, 200000));
  seconds(r, H + 106, H + 112, 0x3, 10, false);
  r.close(H + 112);
  r.write();
  install();
  play({0, 1}, SEARCH_MODE_FORWARD, H + 101);
  network_search_cycle(0);
  run_for_ms(10000);
  EXPECT_EQ(net_search_context(1)->state, SEARCH_STATE_STOPPED);
  EXPECT_EQ(net_search_context(0)->state, SEARCH_STATE_STREAMING);
  EXPECT_LE(frames_of(1).back().sec, H + 105);
  EXPECT_GE(empties_of(1), 1);
  const auto got = frames_of(0);
  EXPECT_GE(got.back().sec, H + 110);
  expect_frames(*this, got, channel_from(0, H + 101, 0), "channel 0");
}

// A send that fails stops its channel; one that finds no room leaves the
// frame loaded, and it goes out once there is room.
TEST_F(search_play_test, FailedAndDelayedSends) {
  record(0x3, H + 100, H + 160);
  play({0, 1}, SEARCH_MODE_FORWARD, H + 110);
  network_search_cycle(0);
  run_for_ms(1000);
  s_answer[1] = -1;  // SEARCH_SEND_FAILED
  s_answer[0] = 0;   // SEARCH_SEND_LATER
  run_for_ms(1000);
  EXPECT_EQ(net_search_context(1)->state, SEARCH_STATE_STOPPED);
  EXPECT_EQ(net_search_context(0)->state, SEARCH_STATE_STREAMING);
  const size_t held = frames_of(0).size();
  s_answer.erase(0);
  run_for_ms(2000);
  const auto got = frames_of(0);
  EXPECT_GT(got.size(), held + 10);
  // Nothing was lost while it waited: the frames are the channel's, in order.
  expect_frames(*this, got, channel_from(0, H + 110, 0), "channel 0");
}
