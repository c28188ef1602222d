#include "mid_osg_live.h"

#include <atomic>

namespace {
std::atomic<int> s_live_clock_run{0};
}  // namespace

// The live OSD is not drawn yet: every call is accepted and leaves the screen.
void load_live_bitmaps() {}
void draw_live_layout(int mode, uint32_t flags) {}
void draw_live_tile(int mode, int tile, int channel, int cursor, int clear, uint32_t flags) {}
void draw_split_borders(int on, int layout) {}
void draw_autoseq_icon(int show) {}
void draw_freeze_icon(int show) {}
void draw_fan_fail_icon(int show) {}
void draw_full_icon(int show) {}
void draw_zoom_icon(int place, int show) {}
void draw_state_icon(int icon, int show) {}
void refresh_rec_lock_icon() {}
void update_live_clock(int force) {}
void clear_live_clock() {}
void start_live_osd_thread() {}

void set_live_clock_run(int on) { s_live_clock_run = on; }
int get_live_clock_run() { return s_live_clock_run; }
