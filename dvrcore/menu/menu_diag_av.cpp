// The diagnostics screen's live and playback audio/video rows
// (menu_diag_av.h).
#include "menu_diag_av.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "hal_audio_micom.h"
#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_diag.h"
#include "menu_diag_av_testing.h"
#include "menu_page.h"
#include "mid_fman_eve_files.h"
#include "mid_fman_search.h"
#include "mid_osg_draw.h"
#include "mid_osg_live.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_thread.h"
#include "play_search_msg.h"
#include "rec_sched.h"

namespace {

constexpr int32_t kRecordSeconds = 100;  // the live walk records every camera this long
constexpr int32_t kNoWindow = -1;
constexpr int32_t kFromNow = 0;
constexpr unsigned kLayoutS = 3;       // each live layout is shown this long
constexpr unsigned kClockStopMs = 30;  // after the live clock stops, before the audio mutes
constexpr unsigned kPlaybackS = 5;     // each playback request plays this long
constexpr unsigned kAfterStopS = 1;    // after STOP, before the next request
constexpr unsigned kEndPauseS = 1;     // after the walk, before the screen comes back
constexpr int kAudioCameras = 4;       // cameras 1-4 are shown alone with their audio
constexpr int kPage4 = 1;              // the second page of the four-tile order
constexpr int kPage9 = 1;              // the second page of the nine-tile order
constexpr int kPage9FirstChannel = 8;  // cameras 9-16 take its first eight tiles
constexpr int kPage9Filled = 8;
constexpr uint32_t kAllChannels = 0xFFFF;
// The playback walk's groups after the single cameras: cameras 5-8, 9-16.
constexpr int kGroup4First = 4, kGroup4Count = 4;
constexpr int kGroup8First = 8, kGroup8Count = 8;

// A row's test: idle, its thread runs, or its end message waits.
enum av_state : int { kIdle, kRunning, kEnded };
std::atomic<int> s_state[2] = {{kIdle}, {kIdle}};  // rows 8 and 9
std::atomic<int> s_threads{0};
std::atomic<diag_record_times_fn> s_record_times{nullptr};
std::atomic<diag_av_post_observer> s_observer{nullptr};

// The playback walk's channel list: it must stay put until the player has
// copied it (while it handles the request on the controller thread).
int32_t s_search_list[SEARCH_LIST_LEN];

std::atomic<int>* state_of(int row) {
  if (row == DIAG_ROW_LIVE_AV) return &s_state[0];
  if (row == DIAG_ROW_PLAYBACK_AV) return &s_state[1];
  return nullptr;
}

void observe(uint32_t id, uintptr_t p1, uintptr_t p2, uintptr_t p3) {
  const diag_av_post_observer fn = s_observer.load();
  if (fn != nullptr) fn(dvr_message{id, p1, p2, p3});
}

void post(uint32_t id) {
  observe(id, 0, 0, 0);
  (void)send_message(id, 0, 0, 0, 1);
}

void end_walk(int row) {
  state_of(row)->store(kEnded);
  post(msg_diag_timeout);
}

void show_live(int mode) {
  (void)mux_update_display(1);
  draw_live_layout(mode, 0);
}

void post_windows(sched_window* table, int32_t start, int32_t end) {
  for (int c = 0; c < SCHED_WINDOWS; ++c) table[c] = sched_window{static_cast<uint32_t>(c), start, end};
  observe(msg_tmr_sched_rec_start, reinterpret_cast<uintptr_t>(table), 0, 0);
  if (sched_window_post(table) != 0) TRACE_ERR("the recording windows were not posted\n");
}

void post_search(int count) {
  observe(msg_new_search, 0, static_cast<uintptr_t>(count), reinterpret_cast<uintptr_t>(s_search_list));
  if (new_search_msg(0, static_cast<uint32_t>(count), s_search_list) != 0)
    TRACE_ERR("the playback request was not posted\n");
}

void search_list(int first, int count) {
  for (int i = 0; i < SEARCH_LIST_LEN; ++i) s_search_list[i] = i < count ? first + i : -1;
}

// STOP to the player, then a request of `count` channels from `first` on.
void stop_then_play(int first, int count) {
  setstat_pb_on(1);
  post(msg_key_stop);
  plat_sleep(kAfterStopS);
  search_list(first, count);
  post_search(count);
  plat_sleep(kPlaybackS);
}

int record_times(const record_time_request* request, record_time_row* rows) {
  const diag_record_times_fn fn = s_record_times.load();
  return fn != nullptr ? fn(request, rows, 0) : get_visible_record_time_total(request, rows, 0);
}

void run_thread(int row, void (*body)()) {
  ++s_threads;
  const int rc = plat_start_detached([body] {
    body();
    --s_threads;
  });
  if (rc == 0) return;
  --s_threads;
  TRACE_ERR("no thread for the audio/video test (%d)\n", rc);
  state_of(row)->store(kIdle);
  diag_set_busy(false);
  diag_set_result(0);
}

}  // namespace

void diag_live_test_thread() {
  plat_set_thread_name("diag_live");
  sched_window* table = get_sched_window_table();
  diag_set_busy(true);
  const int32_t now = static_cast<int32_t>(plat_time());
  post_windows(table, kFromNow, now + kRecordSeconds);
  set_live_clock_run(1);
  menu_show_page(nullptr);

  setstat_mux_mode(DISPLAY_16);
  show_live(DISPLAY_16);
  plat_sleep(kLayoutS);

  for (int c = 0; c < kAudioCameras; ++c) {
    if ((static_cast<uint32_t>(getstat_vloss_mask()) >> c) & 1u) continue;
    osg_clear_screen();
    setstat_mux_mode(DISPLAY_SINGLE);
    setstat_single_channel(c);
    setstat_audio_single(c);
    show_live(getstat_mux_mode());
    plat_sleep(kLayoutS);
  }
  set_live_clock_run(0);
  plat_msleep(kClockStopMs);
  (void)audio_mute(0);

  setstat_mux_mode(DISPLAY_4);
  getstat_ptr()->page4 = kPage4;
  show_live(DISPLAY_4);
  plat_sleep(kLayoutS);

  setstat_mux_mode(DISPLAY_9);
  getstat_ptr()->page9 = kPage9;
  int32_t* tiles = getconf_live_order_ptr()->fold9[kPage9];
  for (int t = 0; t < kPage9Filled; ++t) tiles[t] = kPage9FirstChannel + t;
  show_live(DISPLAY_9);
  plat_sleep(kLayoutS);

  post_windows(table, kNoWindow, kNoWindow);
  end_walk(DIAG_ROW_LIVE_AV);
  diag_set_busy(false);
}

void diag_av_test_thread() {
  plat_set_thread_name("diag_playback");
  diag_set_busy(true);
  const record_time_request request{kAllChannels, DVR_CHANNELS};
  record_time_row rows[DVR_CHANNELS] = {};
  bool recorded[DVR_CHANNELS] = {};
  const int n = record_times(&request, rows);
  for (int i = 0; i < n && i < DVR_CHANNELS; ++i)
    if (rows[i].channel < DVR_CHANNELS) recorded[rows[i].channel] = true;

  if (n > 0) {
    menu_show_page(nullptr);
    search_list(0, DVR_CHANNELS);
    post_search(DVR_CHANNELS);
    plat_sleep(kPlaybackS);
    for (int c = 0; c < kAudioCameras; ++c)
      if (recorded[c]) stop_then_play(c, 1);
    stop_then_play(kGroup4First, kGroup4Count);
    stop_then_play(kGroup8First, kGroup8Count);
    setstat_pb_on(1);
    post(msg_key_stop);
  }
  end_walk(DIAG_ROW_PLAYBACK_AV);
  set_live_clock_run(0);
  diag_set_busy(false);
}

void diag_av_start(int row) {
  std::atomic<int>* state = state_of(row);
  if (state == nullptr) return;
  int idle = kIdle;
  if (!state->compare_exchange_strong(idle, kRunning)) return;
  // Busy before the thread runs, so that no key starts a second walk.
  diag_set_busy(true);
  run_thread(row, row == DIAG_ROW_LIVE_AV ? diag_live_test_thread : diag_av_test_thread);
}

int diag_av_message(int row, dvr_message* msg) {
  std::atomic<int>* state = state_of(row);
  if (state == nullptr || msg->id != msg_diag_timeout || state->load() != kEnded) return 0;
  setstat_op_mode(OP_MODE_DIAG_TEST);
  set_live_clock_run(0);
  plat_sleep(kEndPauseS);
  state->store(kIdle);
  menu_show_page(get_diag_menu());
  const char* question =
      row == DIAG_ROW_LIVE_AV ? "Is LIVE AUDIO/VIDEO test ok ?" : "Is PLAYBACK AUDIO/VIDEO test ok ?";
  std::printf("[Diag] %s\n", question);
  diag_ask(question);
  return 1;
}

void diag_av_set_record_times(diag_record_times_fn fn) { s_record_times = fn; }
void diag_av_set_post_observer(diag_av_post_observer fn) { s_observer = fn; }
int diag_av_threads_running() { return s_threads.load(); }
bool diag_av_row_pending(int row) {
  std::atomic<int>* state = state_of(row);
  return state != nullptr && state->load() != kIdle;
}
