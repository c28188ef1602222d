#include "main_autoseq.h"

#include <atomic>

#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_osg_live.h"

namespace {
std::atomic<int> s_autoseq_stop{0};
}  // namespace

int is_autoseq_active() {
  sysstat* st = getstat_ptr();
  const int mode = st->mux_mode;
  if (mode == DISPLAY_SEQUENCE) return 1;
  const bool multi = getconf_monitoring_ptr()->multi_channel != 0;
  if (mode == DISPLAY_4 && st->page4 == STAT_PAGE4_AUTO) {
    if (multi) return 1;
    st->page4 = 0;
  } else if (mode == DISPLAY_9 && st->page9 == STAT_PAGE9_AUTO) {
    if (multi) return 1;
    st->page9 = 0;
  }
  return 0;
}

// The sequence threads are not built yet: the request is noted and the
// first camera set, nothing steps.
void start_autoseq() {
  s_autoseq_stop = 0;
  setstat_single_channel(0);
}

void stop_autoseq() { s_autoseq_stop = 1; }

void toggle_seq_audio() {
  sysstat* st = getstat_ptr();
  const int on = st->seq_audio.load() ? 0 : 1;
  st->seq_audio = on;
  const int camera = getstat_single_channel();
  setstat_audio_single(on ? camera : -1);
  draw_live_tile(DISPLAY_SINGLE, 0, camera, TILE_CURSOR_KEEP, 0, 0);
  mux_refresh_display();
}
