// Drawing the live view on the simulated chip at 720 x 480: the sixteen-tile
// layout with titles and status icons, and one redraw of the clock line.
#include <stdlib.h>

#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "mid_osg_live.h"
#include "mid_osg_tvia.h"
#include "plat_fs.h"
#include "sim_board.h"
#include "sim_display.h"

namespace {

// A sandbox with the pictures, the chip in 720 x 480 NTSC, the display and
// the live bitmaps set up, every camera titled and recording.
bool setup() {
  static bool done = false;
  if (done) return true;
  char dir[] = "/tmp/osd_bench.XXXXXX";
  if (!mkdtemp(dir) || sim_sandbox_create(dir) != 0) return false;
  plat_set_root(dir);
  sim_display_mode m;
  m.width = 720;
  m.height = 480;
  m.standard = 0;
  m.bits_per_pixel = 24;
  if (!sim_display_install(m)) return false;
  osg_load_bitmaps(0, 0, 0, 0);
  load_default_sysconf(getconf_ptr());
  monitoring_conf* mon = getconf_monitoring_ptr();
  mon->osg_date = mon->osg_time = mon->osg_title = mon->osg_status = 1;
  for (int i = 0; i < 16; ++i) {
    getconf_camera_ptr()->m_camera_config.cams[i].audio = 1;
    getstat_rec_state_ptr()[i] = 0x101;
  }
  setstat_video_std(0);
  setstat_op_mode(OP_MODE_LIVE);
  load_live_bitmaps();
  done = true;
  return true;
}

void BM_SixteenTileLayout(benchmark::State& state) {
  if (!setup()) {
    state.SkipWithError("no simulated display");
    return;
  }
  for (auto _ : state) draw_live_layout(DISPLAY_16, 0);
}
BENCHMARK(BM_SixteenTileLayout)->Unit(benchmark::kMillisecond);

void BM_ClockRedraw(benchmark::State& state) {
  if (!setup()) {
    state.SkipWithError("no simulated display");
    return;
  }
  for (auto _ : state) update_live_clock(1);
}
BENCHMARK(BM_ClockRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
