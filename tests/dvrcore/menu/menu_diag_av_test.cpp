// The diagnostics screen's "LIVE A/V" and "PLAYBACK A/V" rows in the screen
// harness: the walks' threads run on a board clock that moves with their
// pauses; every message they post is noted as it is posted (with the board
// time) and the multiplexer's split frames as they are sent, since the
// recorder and the player are not running here.  Then the end message is
// handed to the screen, which asks its question.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hal_nvram_rtc_ds1307.h"
#include "main_controller_testing.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_diag.h"
#include "menu_diag_av.h"
#include "menu_diag_av_testing.h"
#include "menu_diag_testing.h"
#include "mid_fman_eve_files.h"
#include "mid_osg_live.h"
#include "plat_clock.h"
#include "play_search_msg.h"
#include "rec_sched.h"
#include "sim_micom.h"
#include "sim_rtc_ds1307.h"
#include "test_screen_harness.h"
#include "test_wait.h"

namespace {

constexpr time_t kStartDiagAv = 1'700'000'000;
constexpr uint8_t kSplitFrame = 0x21;
constexpr int kSplitCount = 2, kSplitTiles = 3, kSplitAudio = 20;

// A message one of the walks posted.
struct posted {
  uint32_t id;
  uint64_t ms;                        // board time of the post
  std::vector<sched_window> windows;  // msg_tmr_sched_rec_start
  uint32_t count = 0;                 // msg_new_search
  std::vector<int32_t> list;          // msg_new_search
};

// A split frame to the multiplexer with the status record as it was sent.
struct split {
  int mode, single, audio, page4, page9;
  std::vector<int> tiles;
  bool audio_on;
};

// What the walk's thread did, noted on its thread; the first post may wait
// until the test lets it go on.
struct notes {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<posted> posts;
  std::vector<split> splits;
  bool hold = false;  // the first post waits while set
  bool held = false;  // it waits now
};
notes g_notes;

void note_post(const dvr_message& m) {
  posted p{static_cast<uint32_t>(m.id), plat_mono_ms(), {}, 0, {}};
  if (m.id == msg_tmr_sched_rec_start) {
    const auto* w = reinterpret_cast<const sched_window*>(m.p1);
    p.windows.assign(w, w + SCHED_WINDOWS);
  } else if (m.id == msg_new_search) {
    p.count = static_cast<uint32_t>(m.p2);
    const auto* l = reinterpret_cast<const int32_t*>(m.p3);
    p.list.assign(l, l + SEARCH_LIST_LEN);
  }
  std::unique_lock<std::mutex> g(g_notes.lock);
  g_notes.posts.push_back(p);
  if (g_notes.posts.size() == 1 && g_notes.hold) {
    g_notes.held = true;
    g_notes.cv.notify_all();
    g_notes.cv.wait(g, [] { return !g_notes.hold; });
    g_notes.held = false;
  }
}

// The channels the recording search lists for the playback walk.
std::vector<int> g_recorded;
bool g_search_fails = false;
int scripted_times(const record_time_request* request, record_time_row* rows, int32_t) {
  if (g_search_fails) return -1;
  EXPECT_EQ(request->mask, 0xFFFFu);
  EXPECT_EQ(request->max_rows, 16u);
  int n = 0;
  for (int c : g_recorded) rows[n++] = record_time_row{static_cast<uint32_t>(c), 1000, 2000};
  return n;
}

class diag_av : public ::testing::Test {
 protected:
  diag_av() {
    chip = sim_rtc_register(h.sandbox().root());
    diag_set_tests(nullptr);
    diag_av_set_record_times(scripted_times);
    diag_av_set_post_observer(note_post);
    g_recorded.clear();
    g_search_fails = false;
    EXPECT_EQ(nvram_set_config("MAC_ADDRESS", "00:1C:84:12:34:56"), 0);
  }
  ~diag_av() override {
    h.micom()->set_frame_listener(nullptr);
    diag_av_set_post_observer(nullptr);
    diag_av_set_record_times(nullptr);
    diag_set_tests(nullptr);
    rtc_close();
  }
  diag_state st() { return diag_get_state(); }

  // Opens the screen on `row` with the notes emptied.
  void open_on(int row) {
    h.sandbox().fake_clock(kStartDiagAv);
    h.open(get_diag_menu());
    for (int i = 0; i < 20 && st().cur_row != row; ++i) h.key(msg_key_down);
    ASSERT_EQ(st().cur_row, row);
    std::lock_guard<std::mutex> g(g_notes.lock);
    g_notes.posts.clear();
    g_notes.splits.clear();
    h.micom()->set_frame_listener([](const std::vector<uint8_t>& f) {
      if (f.size() <= kSplitAudio || f[0] != kSplitFrame) return;
      split s{getstat_mux_mode(), getstat_single_channel(), getstat_audio_single(),
              getstat_page4(),    getstat_page9(),          {},
              f[kSplitAudio] != 0};
      for (int i = 0; i < f[kSplitCount]; ++i) s.tiles.push_back(f[kSplitTiles + i]);
      std::lock_guard<std::mutex> g(g_notes.lock);
      g_notes.splits.push_back(s);
    });
  }

  // ENTER as the one message the controller takes, so that what the walk
  // posts stays on the queue.
  void enter() {
    ASSERT_EQ(send_message(msg_key_enter, 0, 0, 0, 1), 0);
    ASSERT_EQ(controller_dispatch_one(0), 0);
  }

  // ENTER starts the walk; while its first post waits, the screen takes no
  // key: ENTER starts no second walk and UP leaves the cursor.  Then the walk
  // runs to its end; its posts are taken off the queue (the copies of the
  // window tables freed), the end message among them.
  std::vector<posted> walk() {
    {
      std::lock_guard<std::mutex> g(g_notes.lock);
      g_notes.hold = true;
    }
    enter();
    const int row = st().cur_row;
    {
      std::unique_lock<std::mutex> g(g_notes.lock);
      EXPECT_TRUE(g_notes.cv.wait_for(g, std::chrono::seconds(60), [] { return g_notes.held; }));
    }
    for (uint32_t key : {msg_key_enter, msg_key_up}) {
      EXPECT_EQ(send_message(key, 0, 0, 0, 1), 0);
      EXPECT_EQ(controller_dispatch_one(0), 0);
    }
    EXPECT_EQ(st().cur_row, row);
    EXPECT_EQ(diag_av_threads_running(), 1);
    EXPECT_TRUE(diag_av_row_pending(row));
    {
      std::lock_guard<std::mutex> g(g_notes.lock);
      g_notes.hold = false;
      g_notes.cv.notify_all();
    }
    EXPECT_TRUE(test_eventually([] { return diag_av_threads_running() == 0; }));
    std::vector<uint32_t> queued;
    dvr_message m;
    while (msg_take(&m, 0) == 0) {
      if (is_key_message(m.id)) (void)msg_key_taken(m.id);
      if (m.id == msg_tmr_sched_rec_start) sched_window_free(m.p1);
      queued.push_back(static_cast<uint32_t>(m.id));
    }
    std::lock_guard<std::mutex> g(g_notes.lock);
    EXPECT_FALSE(queued.empty());
    EXPECT_EQ(queued.back(), static_cast<uint32_t>(msg_diag_timeout)) << "the end message is posted last";
    return g_notes.posts;
  }

  screen_harness h;
  std::shared_ptr<sim_ds1307> chip;
};

std::vector<uint32_t> ids(const std::vector<posted>& p) {
  std::vector<uint32_t> out;
  for (const posted& m : p) out.push_back(m.id);
  return out;
}

std::vector<int> range(int first, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

// The live walk: every camera recorded from now for 100 s, the 16 tiles,
// cameras 1-4 alone with their audio (one in video loss skipped), the
// second four-tile page, the second nine-tile page with cameras 9-16 in its
// first eight tiles, the windows closed, then the end message.  ENTER before
// that message was handled starts nothing; the question's answer is the
// row's result.
TEST_F(diag_av, LiveWalkRecordsEveryCameraAndShowsTheLayoutsInOrder) {
  struct live_case {
    uint32_t vloss;
    std::vector<int> singles;
  };
  const live_case cases[] = {{0x0000, {0, 1, 2, 3}}, {0x0002, {0, 2, 3}}, {0xFFF0, {0, 1, 2, 3}}, {0x000F, {}}};
  for (const live_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "video loss " << std::hex << c.vloss);
    open_on(DIAG_ROW_LIVE_AV);
    setstat_vloss_mask(static_cast<int>(c.vloss));
    const int32_t ninth = getconf_live_order_ptr()->fold9[1][8];
    std::vector<int> page4;
    for (int32_t ch : getconf_live_order_ptr()->fold4[1]) page4.push_back(ch);
    const int32_t now = static_cast<int32_t>(plat_time());

    const std::vector<posted> p = walk();
    ASSERT_EQ(ids(p), (std::vector<uint32_t>{msg_tmr_sched_rec_start, msg_tmr_sched_rec_start, msg_diag_timeout}));
    for (int ch = 0; ch < SCHED_WINDOWS; ++ch) {
      EXPECT_EQ(p[0].windows[ch].ch, static_cast<uint32_t>(ch));
      EXPECT_EQ(p[0].windows[ch].start, 0);
      EXPECT_GE(p[0].windows[ch].end, now + 100);
      EXPECT_LE(p[0].windows[ch].end, now + 101);
      EXPECT_EQ(p[1].windows[ch].ch, static_cast<uint32_t>(ch));
      EXPECT_EQ(p[1].windows[ch].start, -1);
      EXPECT_EQ(p[1].windows[ch].end, -1);
    }
    // Three seconds per layout between the two window tables (and the
    // multiplexer's frame pauses).
    const uint64_t layouts = 3 + c.singles.size();
    EXPECT_GE(p[1].ms - p[0].ms, layouts * 3000);
    EXPECT_LE(p[1].ms - p[0].ms, layouts * 3000 + 3000);

    std::vector<split> splits;
    {
      std::lock_guard<std::mutex> g(g_notes.lock);
      splits = g_notes.splits;
    }
    ASSERT_EQ(splits.size(), 3 + c.singles.size());
    EXPECT_EQ(splits[0].mode, DISPLAY_16);
    EXPECT_EQ(splits[0].tiles, range(0, 16));
    for (size_t i = 0; i < c.singles.size(); ++i) {
      const split& s = splits[1 + i];
      const int cam = c.singles[i];
      SCOPED_TRACE(cam);
      EXPECT_EQ(s.mode, DISPLAY_SINGLE);
      EXPECT_EQ(s.single, cam);
      EXPECT_EQ(s.audio, cam);
      EXPECT_EQ(s.tiles, std::vector<int>{cam});
      EXPECT_TRUE(s.audio_on);
    }
    const split& four = splits[1 + c.singles.size()];
    EXPECT_EQ(four.mode, DISPLAY_4);
    EXPECT_EQ(four.page4, 1);
    EXPECT_EQ(four.tiles, page4);
    const split& nine = splits[2 + c.singles.size()];
    EXPECT_EQ(nine.mode, DISPLAY_9);
    EXPECT_EQ(nine.page9, 1);
    std::vector<int> want9 = range(8, 8);
    want9.push_back(ninth);
    EXPECT_EQ(nine.tiles, want9);
    EXPECT_FALSE(h.menu_mode()) << "the live view is shown";
    EXPECT_TRUE(diag_av_row_pending(DIAG_ROW_LIVE_AV));

    // The flag holds until the end message was handled: ENTER does nothing.
    enter();
    EXPECT_EQ(diag_av_threads_running(), 0);
    dvr_message m;
    EXPECT_NE(msg_take(&m, 0), 0) << "nothing posted";

    h.post(msg_diag_timeout);
    EXPECT_FALSE(diag_av_row_pending(DIAG_ROW_LIVE_AV));
    EXPECT_TRUE(st().popup);
    EXPECT_TRUE(h.menu_mode());
    EXPECT_EQ(getstat_op_mode(), OP_MODE_DIAG_TEST);
    EXPECT_EQ(get_live_clock_run(), 0);
    h.key(msg_key_left);  // from "Cancel" to "OK"
    h.key(msg_key_enter);
    EXPECT_FALSE(st().popup);
    EXPECT_EQ(st().result[DIAG_ROW_LIVE_AV], DIAG_RESULT_OK);
  }
}

// The playback walk: all 16 recorded channels, then STOP and each of
// cameras 1-4 that has recordings alone, then cameras 5-8 and 9-16, and a
// last STOP; no recordings (or a failing search): the end message at once,
// nothing shown.  The answer gives the row's result.
TEST_F(diag_av, PlaybackWalkRequestsTheChannelsInOrder) {
  struct pb_case {
    const char* name;
    std::vector<int> recorded;
    bool fails;
    std::vector<int> singles;  // cameras played alone
    bool ok;                   // the operator's answer
  };
  const pb_case cases[] = {
      {"every channel", range(0, 16), false, {0, 1, 2, 3}, true},
      {"cameras 1 and 3 of the first four", {0, 2, 5, 12}, false, {0, 2}, false},
      {"only cameras 5-16", range(4, 12), false, {}, true},
      {"no recordings", {}, false, {}, false},
      {"the search fails", {}, true, {}, true},
  };
  for (const pb_case& c : cases) {
    SCOPED_TRACE(c.name);
    open_on(DIAG_ROW_PLAYBACK_AV);
    g_recorded = c.recorded;
    g_search_fails = c.fails;
    setstat_pb_on(0);
    const bool plays = !c.recorded.empty();

    const std::vector<posted> p = walk();
    // {count, first channel} of each request, 0 for STOP.
    struct want_msg {
      uint32_t id;
      int first, count;
    };
    std::vector<want_msg> want;
    if (plays) {
      want.push_back({msg_new_search, 0, 16});
      for (int cam : c.singles) {
        want.push_back({msg_key_stop, 0, 0});
        want.push_back({msg_new_search, cam, 1});
      }
      want.push_back({msg_key_stop, 0, 0});
      want.push_back({msg_new_search, 4, 4});
      want.push_back({msg_key_stop, 0, 0});
      want.push_back({msg_new_search, 8, 8});
      want.push_back({msg_key_stop, 0, 0});
    }
    want.push_back({msg_diag_timeout, 0, 0});
    ASSERT_EQ(p.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(p[i].id, want[i].id);
      if (want[i].id != msg_new_search) continue;
      EXPECT_EQ(p[i].count, static_cast<uint32_t>(want[i].count));
      std::vector<int> list = range(want[i].first, want[i].count);
      list.resize(SEARCH_LIST_LEN, -1);
      EXPECT_EQ(std::vector<int>(p[i].list.begin(), p[i].list.end()), list);
      // A second after STOP, five seconds of playback before the next one.
      EXPECT_GE(p[i].ms - p[i - (i > 0 ? 1 : 0)].ms, i > 0 ? 1000u : 0u);
      if (i + 1 < p.size()) {
        EXPECT_GE(p[i + 1].ms - p[i].ms, 5000u);
      }
    }
    EXPECT_EQ(getstat_pb_on(), plays ? 1 : 0);
    EXPECT_EQ(h.menu_mode(), !plays) << "the menu is hidden only while playing";

    h.post(msg_diag_timeout);
    EXPECT_TRUE(st().popup);
    if (c.ok) h.key(msg_key_left);  // from "Cancel" to "OK"
    h.key(msg_key_enter);
    EXPECT_EQ(st().result[DIAG_ROW_PLAYBACK_AV], c.ok ? DIAG_RESULT_OK : DIAG_RESULT_FAIL);
    EXPECT_FALSE(diag_av_row_pending(DIAG_ROW_PLAYBACK_AV));
  }
}

// The end message counts only after the row's own walk: on another row, or
// on row 8 without a walk, it is not used and asks nothing.
TEST_F(diag_av, EndMessageWithoutAWalkAsksNothing) {
  for (int row : {DIAG_ROW_LIVE_AV, DIAG_ROW_PLAYBACK_AV}) {
    SCOPED_TRACE(row);
    open_on(row);
    dvr_message m{msg_diag_timeout, 0, 0, 0};
    EXPECT_EQ(diag_av_message(row, &m), 0);
    h.post(msg_diag_timeout);
    EXPECT_FALSE(st().popup);
    EXPECT_EQ(st().result[row], DIAG_RESULT_NONE);
  }
}

}  // namespace
