// The pre-event buffer with a small ring on the simulated first disk: the
// pre-event span of an event, markers for record-key starts, the walk of its
// states, the GOP filter, a mode-off replayed after a live event, the wrap of
// the ring, a pause with a full ring and a corrupt ring.  A sink stands in
// for the writer and
// keeps what reaches it; the test thread plays the recorder (pam_put).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "mid_util_first_hdd.h"
#include "mid_util_vbuf.h"
#include "plat_fs.h"
#include "rec_avwriter_testing.h"
#include "rec_main.h"
#include "rec_mode.h"
#include "rec_pam_testing.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"

namespace {

constexpr uint32_t kT0RecPam = 1'700'002'800;
constexpr uint32_t kMiBRecPam = 1 << 20;
// Picture types of a GOP as the encoder makes them.
constexpr int kGop[13] = {1, 2, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3};

// What reached the writer.
struct seen {
  uintptr_t type = 0;
  int ch = -1;          // record: prefix channel
  int ptype = 0;        // record: prefix picture type
  bool starts = false;  // record: begins a packet
  uint32_t sec = 0;     // record p2 / mode p3
  uint32_t usec = 0;
  int id = -1;                 // record: the test's packet number (-1: continuation)
  std::vector<uint8_t> bytes;  // record data
  int mode = 0;
  rec_mode_snapshot snap{};
};

std::mutex s_lock;
std::condition_variable s_cv;
std::vector<seen> s_seen_rec_pam;
bool s_gate_closed = false;
int s_blocked = 0;

void sink(const dvr_message* m) {
  seen s;
  s.type = m->id;
  if (m->id == WR_MSG_RECORD) {
    vbuf* b = reinterpret_cast<vbuf*>(m->p1);
    s.ch = b->data[0] >> 4;
    s.ptype = (b->data[1] >> 4) & 3;
    s.bytes.assign(b->data + b->offset, b->data + b->offset + b->length);
    s.starts = b->length >= 32 && (s.bytes[2] & 0xE0) >= 0xC0 && s.bytes[3] == 0x01 && s.bytes[0] == 0;
    s.sec = static_cast<uint32_t>(m->p2);
    s.usec = static_cast<uint32_t>(m->p3);
    if (s.starts) s.id = static_cast<int>(s.bytes[40] | s.bytes[41] << 8);  // the test's mark in the data
    vbuf_release(b);
  } else if (m->id == WR_MSG_MODE_ON || m->id == WR_MSG_MODE_OFF) {
    s.mode = static_cast<int>(m->p1);
    s.sec = static_cast<uint32_t>(m->p3);
    if (m->p2) s.snap = *reinterpret_cast<const rec_mode_snapshot*>(m->p2);
    rec_mode_snapshot_free(m->p2);
  }
  std::unique_lock<std::mutex> g(s_lock);
  if (m->id == WR_MSG_RECORD && s_gate_closed) {
    ++s_blocked;
    s_cv.notify_all();
    s_cv.wait(g, [] { return !s_gate_closed; });
    --s_blocked;
  }
  s_seen_rec_pam.push_back(std::move(s));
}

// A picture sent: the test's packet number, its seconds and picture type.
struct sent {
  int id;
  uint32_t sec;
  int ptype;
};

// One picture or audio block as the test sends it.
struct pkt {
  int ch = 0;
  bool audio = false;
  int ptype = 1;
  uint32_t length = 256;  // header included
  uint32_t sec = kT0RecPam;
};

class pam_test : public ::testing::Test {
 protected:
  pam_test() {
    sb_.fake_clock(kT0RecPam);
    first_hdd_init();
    load_default_sysconf(getconf_ptr());
    event_conf* ev = getconf_event_ptr();
    for (int c = 0; c < CONF_CAMS; ++c) {
      getconf_ptr()->m_camera.m_camera_config.cams[c].video = 1;
      ev->m_event_motion.cams[c].state = 0;
      ev->m_event_videoloss.cams[c].state = 0;
      ev->m_event_record.cams[c].pre = 0;
      ev->m_event_record.cams[c].rate = 0;
    }
    for (auto& s : ev->m_event_alarm.sensor) s.state = 0;
    setstat_vloss_mask(0);
    vbuf_init(REC_VBUF_SIZE);
    writer_set_sink(sink);
    std::lock_guard<std::mutex> g(s_lock);
    s_seen_rec_pam.clear();
    s_gate_closed = false;
  }
  ~pam_test() override {
    open_gate();
    pam_test_reset();
    writer_set_sink(nullptr);
    setstat_vloss_mask(0);
    EXPECT_EQ(vbuf_free_count(), VBUF_COUNT) << "every record released once";
  }

  // Camera ch is buffered: motion detection on, pre-event setting `pre`.
  static void buffered(int ch, int pre = 2) {
    getconf_event_ptr()->m_event_motion.cams[ch].state = 1;
    getconf_event_ptr()->m_event_record.cams[ch].pre = pre;
  }
  void start(uint32_t size = kMiBRecPam, uint32_t high = 0xD0000, uint32_t low = 0xB0000) {
    pam_test_set_ring(size, high, low);
    ASSERT_EQ(pam_init(), 0);
  }
  static void idle() { ASSERT_EQ(pam_test_idle(60000), 0); }

  // Sends a packet in records of at most 32 KiB (whole 32-byte units); the
  // first 16-bit word after the header carries the packet's number.
  int send(const pkt& p, uint32_t record_max = 0x8000) {
    recfx::packet h;
    h.channel = static_cast<uint8_t>(p.ch);
    h.audio = p.audio;
    h.picture_type = static_cast<uint8_t>(p.ptype);
    h.length = p.length;
    h.time = p.sec;
    std::vector<uint8_t> bytes = recfx::packet_bytes(h);
    bytes.resize((bytes.size() + 31) / 32 * 32, 0);
    const int id = next_id_++;
    bytes[40] = static_cast<uint8_t>(id);
    bytes[41] = static_cast<uint8_t>(id >> 8);
    records(bytes, p, record_max, id);
    return id;
  }
  void records(const std::vector<uint8_t>& bytes, const pkt& p, uint32_t record_max, int id) {
    size_t done = 0;
    while (done < bytes.size()) {
      const size_t n = std::min<size_t>(bytes.size() - done, record_max);
      vbuf* b = vbuf_alloc();
      ASSERT_NE(b, nullptr);
      const bool last = done + n == bytes.size();
      b->data[0] = static_cast<uint8_t>(p.ch << 4 | (p.audio ? 3 : 2));
      b->data[1] = static_cast<uint8_t>((done == 0 && !p.audio ? p.ptype : 0) << 4 | (last ? 0x08 : 0));
      b->data[2] = static_cast<uint8_t>((n / 32) & 0xFF);
      b->data[3] = static_cast<uint8_t>((n / 32) >> 8);
      std::memset(b->data + 4, 0, 4);
      b->offset = 8;
      b->length = static_cast<uint32_t>(n);
      std::memcpy(b->data + 8, bytes.data() + done, n);
      const dvr_message m = {WR_MSG_RECORD, reinterpret_cast<uintptr_t>(b), p.sec,
                             done == 0 ? static_cast<uintptr_t>(1000 + id) : 0u};
      ASSERT_EQ(pam_put(&m), 0);
      done += n;
    }
  }
  // A mode message as the recorder makes it.
  static void mode(uintptr_t type, int mode, const std::vector<uint32_t>& masks, uint32_t t) {
    rec_mode_snapshot s{};
    for (size_t i = 0; i < masks.size() && i + 1 < REC_MODES; ++i) s.mask[i + 1] = masks[i];
    const dvr_message m = {type, static_cast<uintptr_t>(mode), reinterpret_cast<uintptr_t>(rec_mode_snapshot_new(s)),
                           t};
    ASSERT_EQ(pam_put(&m), 0);
  }
  static void settings() {
    const dvr_message m = {PAM_MSG_SETTINGS, 0, 0, 0};
    ASSERT_EQ(pam_put(&m), 0);
  }
  static void close_all() {
    const dvr_message m = {WR_MSG_CLOSE_ALL, 0, 0, 0};
    ASSERT_EQ(pam_put(&m), 0);
  }
  // Five pictures a second of camera ch from `from` to `to` seconds, the
  // picture types following the GOP (an I-frame every 13 pictures); returns
  // {packet number, seconds, picture type} of each.
  std::vector<sent> pictures(int ch, uint32_t from, uint32_t to, std::vector<int> also = {}) {
    std::vector<sent> out;
    for (uint32_t s = from; s < to; ++s) {
      for (int i = 0; i < 5; ++i) {
        pkt p;
        p.ch = ch;
        p.sec = s;
        p.ptype = kGop[gop_[ch]++ % 13];
        out.push_back({send(p), s, p.ptype});
        for (int o : also) {
          pkt q = p;
          q.ch = o;
          q.ptype = kGop[gop_[o]++ % 13];
          send(q);
        }
      }
    }
    return out;
  }

  static std::vector<seen> taken() {
    std::lock_guard<std::mutex> g(s_lock);
    return s_seen_rec_pam;
  }
  static std::vector<int> ids_of(const std::vector<seen>& v, int ch) {
    std::vector<int> ids;
    for (const seen& s : v)
      if (s.type == WR_MSG_RECORD && s.ch == ch && s.id >= 0) ids.push_back(s.id);
    return ids;
  }
  static void close_gate() {
    std::lock_guard<std::mutex> g(s_lock);
    s_gate_closed = true;
  }
  static void open_gate() {
    std::lock_guard<std::mutex> g(s_lock);
    s_gate_closed = false;
    s_cv.notify_all();
  }
  static void wait_blocked() {
    std::unique_lock<std::mutex> g(s_lock);
    ASSERT_TRUE(s_cv.wait_for(g, std::chrono::seconds(60), [] { return s_blocked > 0; }));
  }

  test_sandbox sb_;
  int next_id_ = 0;
  int gop_[16] = {};
};

// The ids of `v` from the first I-frame at or after `from` seconds on (up to
// `to` seconds).
std::vector<int> from_iframe(const std::vector<sent>& v, uint32_t from, uint32_t to = ~0u) {
  std::vector<int> ids;
  bool on = false;
  for (const auto& s : v) {
    if (!on && s.ptype == 1 && s.sec >= from) on = true;
    if (on && s.sec <= to) ids.push_back(s.id);
  }
  return ids;
}

// An event at T on a camera with 10 s of pre-event reaches the writer with
// the camera's records from its first I-frame at or after T - 13 s, the
// event message at once.  A video-loss event counts its camera as it was
// before the loss (already in the status record) and keeps that span too.
TEST_F(pam_test, EventRecordsFromTheFirstIFrameOfItsPreEventSpan) {
  struct row {
    const char* name;
    int mode;
    bool loss_in_status;
  };
  for (const row& r : {row{"alarm", CUR_REC_ALARM, false}, row{"video loss", CUR_REC_VIDEOLOSS, true}}) {
    SCOPED_TRACE(r.name);
    buffered(0, 2);
    buffered(1, 1);  // buffered too, never recording: nothing of it passes
    if (r.mode == CUR_REC_VIDEOLOSS) getconf_event_ptr()->m_event_videoloss.cams[0].state = 1;
    start();
    EXPECT_EQ(get_pam_state(), pam_state_buffer);
    EXPECT_EQ(pam_test_window(), 13);
    const uint32_t T = kT0RecPam + 30;
    auto before = pictures(0, kT0RecPam, T, {1});
    idle();
    if (r.loss_in_status) setstat_vloss_mask(1);
    std::vector<uint32_t> masks(5, 0);
    masks[r.mode - 1] = 1;
    mode(WR_MSG_MODE_ON, r.mode, masks, T);
    idle();
    {
      const auto v = taken();
      ASSERT_EQ(v.size(), 1u) << "the event went on at once, before the delayed records";
      EXPECT_EQ(v[0].type, WR_MSG_MODE_ON);
      EXPECT_EQ(v[0].snap.mask[r.mode], 1u);
    }
    auto after = pictures(0, T, T + 20, {1});
    close_all();
    idle();
    before.insert(before.end(), after.begin(), after.end());
    const auto v = taken();
    EXPECT_EQ(ids_of(v, 0), from_iframe(before, T - 13));
    EXPECT_TRUE(ids_of(v, 1).empty());
    EXPECT_EQ(v.back().type, WR_MSG_CLOSE_ALL);
    pam_test_reset();
    setstat_vloss_mask(0);
    std::lock_guard<std::mutex> g(s_lock);
    s_seen_rec_pam.clear();
  }
}

// A record-key start while buffering travels as a marker: the camera's
// records come from the first I-frame put after it, and the mode message
// reaches the writer in order with the delayed records of the others.
TEST_F(pam_test, RecordKeyStartWhileBufferingIsAMarker) {
  buffered(1, 1);  // window 8 s
  start();
  // Camera 2 records by schedule (replayed marker) from the start.
  mode(WR_MSG_MODE_ON, CUR_REC_TIMER, {0, 0x4}, kT0RecPam);
  auto early = pictures(0, kT0RecPam, kT0RecPam + 10, {2});
  idle();
  {
    const auto v = taken();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v[0].type, WR_MSG_MODE_ON) << "the schedule start came out of the ring first";
    for (const seen& s : v) EXPECT_NE(s.ch, 0);
  }
  const size_t before_key = taken().size();
  mode(WR_MSG_MODE_ON, CUR_REC_NORMAL, {0x1, 0x4}, kT0RecPam + 10);
  idle();
  EXPECT_EQ(taken().size(), before_key) << "nothing passes before the delayed stream reaches the key";
  // Pictures after the key: mid-GOP first, the next I-frame later.
  auto late = pictures(0, kT0RecPam + 10, kT0RecPam + 30, {2});
  idle();
  const auto v = taken();
  // The key's message sits in the stream right after camera 3's records put
  // before it.
  size_t key_at = 0;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].type == WR_MSG_MODE_ON && v[i].mode == CUR_REC_NORMAL) key_at = i;
  ASSERT_GT(key_at, 0u);
  EXPECT_EQ(v[key_at].snap.mask[CUR_REC_NORMAL], 1u);
  EXPECT_EQ(v[key_at].snap.mask[CUR_REC_TIMER], 4u);
  for (size_t i = 0; i < key_at; ++i)
    if (v[i].type == WR_MSG_RECORD) {
      EXPECT_LT(v[i].sec, kT0RecPam + 10u);
    }
  for (size_t i = key_at + 1; i < v.size(); ++i)
    if (v[i].type == WR_MSG_RECORD) {
      EXPECT_GE(v[i].sec, kT0RecPam + 10u);
    }
  // Camera 1 from its first I-frame after the key; the last window's worth
  // is still in the ring.
  const auto ids = ids_of(v, 0);
  const auto want = from_iframe(late, kT0RecPam + 10);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), want.front());
  EXPECT_TRUE(std::equal(ids.begin(), ids.end(), want.begin()));
  EXPECT_GT(late.front().ptype, 1) << "the key came mid-GOP";
  for (const seen& s : v)
    if (s.type == WR_MSG_RECORD) {
      EXPECT_LE(s.sec, kT0RecPam + 30 - 8u) << "records leave the ring 8 s late";
    }
}

// The last idle buffered camera starts recording: the finish thread drains
// the ring (state 2), ends in 3, and the next message settles at 0; the
// camera stops and the state is 1 again.  Before: a settings notice brings
// buffering on.
TEST_F(pam_test, StatesWalkAsTheLastIdleCameraRecordsAndStops) {
  start();
  EXPECT_EQ(get_pam_state(), pam_state_direct);
  buffered(0, 2);
  settings();
  idle();
  EXPECT_EQ(get_pam_state(), pam_state_buffer);
  auto pics = pictures(0, kT0RecPam, kT0RecPam + 20);
  idle();
  close_gate();
  mode(WR_MSG_MODE_ON, CUR_REC_MOTION, {0, 0, 0, 0x1}, kT0RecPam + 20);
  wait_blocked();
  EXPECT_EQ(get_pam_state(), pam_state_fin_thread) << "the finish thread drains";
  // Records go into the ring meanwhile.
  auto more = pictures(0, kT0RecPam + 20, kT0RecPam + 21);
  ASSERT_EQ(pam_test_taken(60000), 0);
  EXPECT_EQ(get_pam_state(), pam_state_fin_thread);
  open_gate();
  idle();
  EXPECT_EQ(get_pam_state(), pam_state_drained);
  auto direct = pictures(0, kT0RecPam + 21, kT0RecPam + 22);
  idle();
  EXPECT_EQ(get_pam_state(), pam_state_direct);
  EXPECT_EQ(pam_test_ring().used, 0);
  pics.insert(pics.end(), more.begin(), more.end());
  pics.insert(pics.end(), direct.begin(), direct.end());
  EXPECT_EQ(ids_of(taken(), 0), from_iframe(pics, kT0RecPam + 20 - 13)) << "nothing lost or doubled on the way";
  mode(WR_MSG_MODE_OFF, CUR_REC_MOTION, {0, 0, 0, 0}, kT0RecPam + 22);
  idle();
  EXPECT_EQ(get_pam_state(), pam_state_buffer);
}

// Without a ring (no disk) records and mode messages go to the writer as
// they come, without the GOP filter; the settings notice has nothing to
// adjust and goes nowhere.
TEST_F(pam_test, WithoutARingEverythingButTheSettingsNoticeGoesStraightOn) {
  buffered(0, 2);
  settings();
  mode(WR_MSG_MODE_ON, CUR_REC_ALARM, {0, 0, 0x1}, kT0RecPam);
  pkt p;
  p.ptype = 3;  // no I-frame first
  const int id = send(p);
  close_all();
  const auto v = taken();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].type, WR_MSG_MODE_ON);
  EXPECT_EQ(v[1].id, id);
  EXPECT_EQ(v[2].type, WR_MSG_CLOSE_ALL);
  EXPECT_EQ(get_pam_state(), pam_state_direct);
}

// The GOP filter between this buffer and the writer: a camera's video only
// from an I-frame on and in the type sequence of a GOP, its audio only while
// its video passes, continuation records only as far as their packet goes.
TEST_F(pam_test, GopFilterTable) {
  struct step {
    char what;  // 'I', 'P', 'B' video, 'A' audio
    uint32_t length;
    bool passes;  // every record of it
  };
  struct row {
    const char* name;
    std::vector<step> steps;
  };
  const std::vector<row> rows = {
      {"lost I-frame: dropped up to the next one",
       {{'P', 256, false}, {'B', 256, false}, {'I', 256, true}, {'P', 256, true}, {'B', 256, true}}},
      {"audio while the video waits",
       {{'A', 128, false}, {'P', 256, false}, {'A', 128, false}, {'I', 256, true}, {'A', 128, true}}},
      {"picture type out of sequence",
       {{'I', 256, true}, {'P', 256, true}, {'P', 256, false}, {'B', 256, false}, {'A', 128, false}, {'I', 256, true}}},
      {"a packet of several records whose length ends inside its last 32 bytes",
       {{'I', 0x8000 + 0x1010 + 17, true}, {'P', 0x10000 + 5, true}}},
  };
  start();
  EXPECT_EQ(get_pam_state(), pam_state_direct) << "no camera buffered";
  mode(WR_MSG_MODE_ON, CUR_REC_TIMER, {0, 0xFFFF}, kT0RecPam);
  int ch = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<int> want;
    for (const step& s : r.steps) {
      pkt p;
      p.ch = ch;
      p.audio = s.what == 'A';
      p.ptype = s.what == 'I' ? 1 : s.what == 'P' ? 2 : 3;
      p.length = s.length;
      const int id = send(p);
      if (s.passes) want.push_back(id);
    }
    idle();
    const auto v = taken();
    EXPECT_EQ(ids_of(v, ch), want);
    // Every record of a packet that passed went on with it.
    size_t bytes = 0;
    for (const seen& s : v)
      if (s.type == WR_MSG_RECORD && s.ch == ch) bytes += s.bytes.size();
    size_t want_bytes = 0;
    for (const step& s : r.steps)
      if (s.passes) want_bytes += (s.length + 31) / 32 * 32;
    EXPECT_EQ(bytes, want_bytes);
    ++ch;
  }
  // A continuation record longer than what its packet has left is dropped,
  // as are those after a dropped packet start.
  pkt p;
  p.ch = 15;
  p.length = 0x1000;
  std::vector<uint8_t> over = recfx::packet_bytes({15, false, 1, 0x1000, kT0RecPam, 0, 0});
  over.resize(0x1000 + 0x400, 0xAA);  // one 0x1000 packet, a 0x400 tail beyond it
  records(over, p, 0x1000, 900);
  pkt q = p;
  q.ptype = 3;  // out of sequence after an I: dropped with its continuation
  std::vector<uint8_t> two = recfx::packet_bytes({15, false, 3, 0x2000, kT0RecPam, 0, 0});
  records(two, q, 0x1000, 901);
  idle();
  size_t n = 0;
  for (const seen& s : taken())
    if (s.type == WR_MSG_RECORD && s.ch == 15) ++n;
  EXPECT_EQ(n, 1u);
}

// A mode-off made before an event that was passed on live, but replayed
// from the ring after it, keeps the event's camera in its masks.
TEST_F(pam_test, ModeOffReplayedAfterALiveEventKeepsItsCameras) {
  buffered(0, 1);
  buffered(1, 1);
  buffered(2, 1);  // stays idle: the ring keeps running
  start();
  mode(WR_MSG_MODE_ON, CUR_REC_MOTION, {0, 0, 0, 0x2}, kT0RecPam);  // camera 2, live
  auto all = pictures(0, kT0RecPam, kT0RecPam + 10, {1});
  mode(WR_MSG_MODE_OFF, CUR_REC_MOTION, {0, 0, 0, 0}, kT0RecPam + 10);  // camera 2 ends: a marker
  auto mid = pictures(0, kT0RecPam + 10, kT0RecPam + 12, {1});
  mode(WR_MSG_MODE_ON, CUR_REC_MOTION, {0, 0, 0, 0x1}, kT0RecPam + 12);  // camera 1, live
  auto late = pictures(0, kT0RecPam + 12, kT0RecPam + 30, {1});
  all.insert(all.end(), mid.begin(), mid.end());
  all.insert(all.end(), late.begin(), late.end());
  idle();
  EXPECT_EQ(get_pam_state(), pam_state_buffer);
  const auto v = taken();
  std::vector<uint32_t> off_masks;
  for (const seen& s : v)
    if (s.type == WR_MSG_MODE_OFF) off_masks.push_back(s.snap.mask[CUR_REC_MOTION]);
  EXPECT_EQ(off_masks, std::vector<uint32_t>{0x1});
  // Camera 1 records on after the replayed off: from its pre-event span's
  // first I-frame up to the window's edge (the newest 8 s stay in the ring).
  EXPECT_EQ(ids_of(v, 0), from_iframe(all, kT0RecPam + 12 - 8, kT0RecPam + 29 - 8));
}

// Entries that fill the ring exactly: the write offset comes back to 0 (not
// the size), and what is read back across the wrap is byte for byte what
// was put.
TEST_F(pam_test, WrapLandingExactlyOnTheEnd) {
  start(1'000'000, 900'000, 800'000);
  mode(WR_MSG_MODE_ON, CUR_REC_TIMER, {0, 0x1}, kT0RecPam);  // camera 1 records, direct
  buffered(1, 1);
  settings();
  idle();
  ASSERT_EQ(get_pam_state(), pam_state_buffer);
  // 8 + 992 bytes an entry: 1000 of them are the ring.
  std::vector<std::vector<uint8_t>> sent;
  for (int i = 0; i < 1000; ++i) {
    pkt p;
    p.ch = 0;
    p.ptype = kGop[i % 13];
    p.length = 992;
    p.sec = kT0RecPam + static_cast<uint32_t>(i / 20);
    send(p);
    if (i == 998) {
      idle();
      EXPECT_EQ(pam_test_ring().write_offset, 999'000);
    }
  }
  idle();
  EXPECT_EQ(pam_test_ring().write_offset, 0);
  pkt p;
  p.ptype = 1;
  p.length = 992;
  p.sec = kT0RecPam + 60;
  send(p);
  close_all();
  idle();
  EXPECT_EQ(pam_test_ring().write_offset, 1000);
  EXPECT_EQ(pam_test_ring().used, 0);
  EXPECT_EQ(ids_of(taken(), 0).size(), 1001u);
  for (const seen& s : taken())
    if (s.type == WR_MSG_RECORD) {
      ASSERT_EQ(s.bytes.size(), 992u);
      EXPECT_EQ(recfx::decode_header(s.bytes.data()).length, 992u);
    }
}

// A pause while the ring is full: the oldest records left early at the high
// mark (no stop), and the close drains the rest before it passes on.
TEST_F(pam_test, PauseWithAFullRingLosesNothing) {
  start(kMiBRecPam, 0xD0000, 0xB0000);
  mode(WR_MSG_MODE_ON, CUR_REC_TIMER, {0, 0x1}, kT0RecPam);
  buffered(1, 4);  // window 33 s: nothing leaves by time
  settings();
  idle();
  std::vector<int> want;
  for (int i = 0; i < 400; ++i) {  // 4 KiB each: 1.6 MiB through a 1 MiB ring
    pkt p;
    p.ptype = kGop[i % 13];
    p.length = 4096;
    want.push_back(send(p));
  }
  idle();
  EXPECT_LT(pam_test_ring().used, 0xD0000);
  EXPECT_GT(ids_of(taken(), 0).size(), 100u) << "the oldest went on early";
  close_all();
  idle();
  const auto v = taken();
  EXPECT_EQ(ids_of(v, 0), want);
  EXPECT_EQ(v.back().type, WR_MSG_CLOSE_ALL);
  EXPECT_EQ(pam_test_ring().used, 0);
}

// A record length in the ring that no record can have (the ring file was
// damaged under the buffer): the ring restarts empty with a trace; nothing
// is read past a buffer, every record is released once, and buffering goes
// on with what comes next.
TEST_F(pam_test, ACorruptEntryRestartsTheRingEmpty) {
  buffered(0, 2);  // window 13 s
  start();
  testing::internal::CaptureStderr();
  pictures(0, kT0RecPam, kT0RecPam + 3);
  idle();
  // The first entry is held at the head; the second one's size word (in
  // 32-byte units) now says 2 MiB.
  const int fd = plat_open("/mnt/hda2/PREALARM", O_WRONLY, 0);
  ASSERT_GE(fd, 0);
  const uint8_t bad[2] = {0xFF, 0xFF};
  ASSERT_EQ(::pwrite(fd, bad, 2, 8 + 256 + 2), 2);
  ::close(fd);
  auto later = pictures(0, kT0RecPam + 3, kT0RecPam + 30);
  idle();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("pre-event ring corrupt"), std::string::npos) << err;
  EXPECT_EQ(get_pam_state(), pam_state_buffer);
  std::vector<uint32_t> masks(5, 0);
  masks[CUR_REC_ALARM - 1] = 1;
  mode(WR_MSG_MODE_ON, CUR_REC_ALARM, masks, kT0RecPam + 30);
  close_all();
  idle();
  // What reached the writer: the event, then camera 1 from an I-frame on
  // to the last picture, all of it after the restart (none of the first
  // 13 s: they were in the ring when it restarted).
  const auto v = taken();
  const std::vector<int> got = ids_of(v, 0);
  ASSERT_FALSE(got.empty());
  const auto first = std::find_if(later.begin(), later.end(), [&](const sent& x) { return x.id == got.front(); });
  ASSERT_NE(first, later.end()) << "nothing of before the restart";
  EXPECT_EQ(first->ptype, 1);
  EXPECT_GE(first->sec, kT0RecPam + 13);
  EXPECT_EQ(got, from_iframe(later, first->sec)) << "from there on without a gap";
  EXPECT_EQ(v.back().type, WR_MSG_CLOSE_ALL);
  EXPECT_EQ(pam_test_ring().used, 0);
}

}  // namespace
