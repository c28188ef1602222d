#include "play_api.h"

#include <cstdio>

#include "main_sysconf.h"
#include "main_sysstat.h"
#include "play_black_screen.h"
#include "play_stream.h"
#include "play_vcdc.h"

player_info* get_pi() { return play_info(); }
player_cmd* get_player_cmd_slot() { return &play_info()->cmd; }
int32_t get_play_speed() { return play_info()->speed.load(); }
uint32_t get_play_state() { return play_info()->state.load(); }
bool is_cmd_pending() { return play_info()->cmd_pending.load() != 0; }
void clear_cmd_pending() { play_info()->cmd_pending = 0; }

int wait_cmdq(int wait, const char* caller) {
  player_info* pi = play_info();
  if (wait) {
    pi->cmd_sem.wait();
    return 0;
  }
  if (pi->cmd_sem.try_wait()) return 0;
  std::printf("%s() ignored by %d\n", caller, static_cast<int>(pi->cmd.code));
  return -1;
}

void notify_player_cmd() {
  player_info* pi = play_info();
  pi->cmd_pending = 1;
  if (pi->state.load() < PLAY_ST_PLAYING && pi->pause_sem.value() == 0) pi->pause_sem.post();
}

namespace {

void tile(int mode, int t, int ch, int size, int cursor, int clear, int audio) {
  const play_display_hooks& h = play_hooks();
  if (h.draw_play_tile_osd) h.draw_play_tile_osd(mode, t, ch, size, cursor, clear, audio, 0);
}

}  // namespace

int play_osd(int redraw) {
  if (is_black_screen()) return 0;
  player_info* pi = play_info();
  const uint32_t cls = pi->play_layout;
  const int mode = getstat_mux_mode();
  if (cls <= 2) {
    const int tiles = mode == 9 ? 4 : mode == 12 ? 9 : 16;
    for (int i = 0; i < tiles; ++i) {
      const int ch = pi->enc_ch[i];
      if (ch < 0 || ch > 15) break;
      const vf_disp_cont& d = pi->disp[ch];
      const int size = d.shown.load() ? static_cast<int>(pi->cur_resol.load()) : 0;
      const int cursor = pi->cursor_mode.load() == 1 && pi->cursor_ch.load() == ch ? 1 : 2;
      const int audio = pi->audio.load() == 1 && pi->audio_ch.load() == ch ? 2 : static_cast<int>(d.audio.load());
      tile(mode, i, ch, size, cursor, redraw, audio);
    }
    return 0;
  }
  int dmode = -1, t = 0;
  switch (cls) {
    case 3:
      dmode = 11;
      break;
    case 4:
      dmode = 15;
      break;
    case 6:
      dmode = 12;
      t = getconf_ptr()->m_monitoring.pb_channel == 1 ? 4 : 8;
      break;
    case 7:
      dmode = 13;
      t = 9;
      break;
    case 8:
      dmode = 13;
      t = 15;
      break;
    default:
      return 0;
  }
  const int sel = pi->sel_ch;
  const int audio = sel < 0 || sel > 15 || !pi->disp[sel].audio.load() ? 0 : static_cast<int>(pi->audio.load()) + 1;
  tile(dmode, t, sel, static_cast<int>(pi->cur_resol.load()), 0, redraw, audio);
  return 0;
}

void redraw_play_osd() {
  player_info* pi = play_info();
  setstat_pb_on(0);
  post_play_layout(pi->play_layout);
  play_osd(1);
  show_play_clock(pi->prev_playtime.load());
  const play_display_hooks& h = play_hooks();
  if (h.draw_play_speed) h.draw_play_speed(0);
}
