/*
 * Runs the black period of a layout change on a thread of its own. black_screen_timer raises both
 * flags and queues a period message. The task then blanks the OSD, applies the layout, sleeps for
 * the message's milliseconds and turns the OSD back on. s_black drops as soon as the OSD is back,
 * before the clock, speed and tiles are redrawn; s_period drops only after that redraw. So
 * is_black_screen and black_screen_busy disagree during the redraw, which lets the clock show. A
 * stop message, used only by tests, ends the loop.
 */
#include "play_black_screen.h"
#include "play_black_screen_testing.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_thread.h"
#include "plat_wait.h"
#include "play_api.h"
#include "play_stream.h"
#include "play_vcdc.h"

namespace {

std::atomic<bool> s_black{false};
// A black period from its request until the task has drawn the playback
// screen back (the clock, the speed, the tiles): longer than s_black, which
// drops before that drawing so that the clock shows.
std::atomic<bool> s_period{false};
std::atomic<bool> s_running{false};
constexpr uint32_t kStopKind = 0xFFFFFFFFu;  // tests only

}  // namespace

bool is_black_screen() { return s_black.load(); }

bool black_screen_busy() { return s_black.load() || s_period.load(); }

int black_screen_timer(msg_queue* q, uint32_t ms) {
  if (!q) return -1;
  // Both flags rise before the message is queued, so the task can never clear them before they are
  // set.
  s_black = true;
  s_period = true;
  // The period's length in milliseconds travels in p1.
  const dvr_message m{BS_KIND_PERIOD, ms, 0, 0};
  if (q_put(q, &m, 1) == 0) return 0;
  s_period = false;
  return -1;
}

void* black_screen_task(void* args) {
  msg_queue* q = static_cast<msg_queue*>(args);
  s_running = true;
  for (;;) {
    dvr_message m;
    if (q_receive(q, &m, 1) != 0) continue;
    if (m.id == kStopKind) break;
    if (m.id != BS_KIND_PERIOD) continue;
    player_info* pi = play_info();
    const play_display_hooks& h = play_hooks();
    if (h.osg_off) h.osg_off();
    change_display_mode(pi);
    plat_msleep(static_cast<unsigned>(m.p1));
    if (h.osg_on) h.osg_on();
    s_black = false;
    post_play_layout(pi->play_layout);
    show_play_clock(pi->prev_playtime.load());
    // The speed mark is drawn as 0 while the state is below 4, and as the current speed otherwise.
    if (h.draw_play_speed) h.draw_play_speed(pi->state.load() < 4 ? 0 : pi->speed.load());
    play_osd(1);
    s_period = false;
    std::printf("bs end\n");
  }
  s_running = false;
  return nullptr;
}

int black_screen_start(msg_queue* q) {
  if (const int rc = plat_start_detached([q] { black_screen_task(q); }); rc != 0) {
    TRACE_ERR("the black-screen task cannot start (%s)\n", std::strerror(rc));
    return -1;
  }
  return 0;
}

void black_screen_test_stop(msg_queue* q) {
  // With no task running, nobody would take a stop message, so only the flags are cleared.
  if (!s_running.load()) {
    s_black = false;
    s_period = false;
    return;
  }
  const dvr_message m{kStopKind, 0, 0, 0};
  q_put(q, &m, 1);
  while (s_running.load()) plat_pause_ms(1);
  s_black = false;
  s_period = false;
}

void black_screen_test_clear() {
  s_black = false;
  s_period = false;
}
