/*
 * Each mux_* call builds a fresh mux_state snapshot from the configuration and status records,
 * then sends one microcontroller command, passing it the snapshot or only its own arguments.
 * build_mux_state zeroes the snapshot and then fills its blocks in a fixed order through the
 * build_* helpers. split_page limits the live tile page to the tables that exist, so copy_words
 * never reads past a fold table. The on-screen-display hooks are installed once by
 * mux_set_osd_hooks and used only by mux_show_event_split when it blanks the screen.
 */
#include "main_mux_state.h"

#include <atomic>
#include <cstring>

#include "hal_mux_micom_api.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "plat_clock.h"

namespace {

// Loaded once per use. A null hook is skipped.
std::atomic<mux_osd_hook> s_osd_off{nullptr}, s_osd_on{nullptr};

// Pages of the paged live layouts, and the page number that stands for the
// auto sequence's page.
constexpr int kPages9 = 2, kSeqPage9 = 2;
// Each sequence page number equals the page count, one past the last real page.
constexpr int kPages4 = 4, kSeqPage4 = 4;

void build_head(mux_state* s) {
  s->op_mode = getstat_op_mode();
  s->mux_mode = getstat_mux_mode();
  s->event_screen = getstat_event_screen();
}

void build_camera(mux_state* s) {
  const camera_conf* cam = getconf_camera_ptr();
  const event_conf* ev = getconf_event_ptr();
  for (int i = 0; i < MUX_CHANNELS; ++i) {
    s->cam.video[i] = cam->m_camera_config.cams[i].video;
    s->cam.audio[i] = cam->m_camera_config.cams[i].audio;
    s->cam.auto_seq[i] = cam->m_camera_config.cams[i].auto_seq;
    s->cam.alarm_state[i] = ev->m_event_alarm.sensor[i].state;
  }
}

void build_spot(mux_state* s) {
  const monitoring_conf* mon = getconf_monitoring_ptr();
  s->spot.spot_out = mon->spot_out;
  s->spot.spot_eve_dur = mon->spot_eve_dur;
}

void build_remote(mux_state* s) {
  const system_conf* sys = getconf_system_ptr();
  s->remote.remocon_id = sys->m_remote_control.remocon_id;
  s->remote.remocon_onoff = sys->m_remote_control.remocon_onoff;
}

void build_motion(mux_state* s) {
  const event_conf* ev = getconf_event_ptr();
  for (int i = 0; i < MUX_CHANNELS; ++i) {
    s->hmc.state[i] = ev->m_event_motion.cams[i].state;
    s->hmc.sens[i] = ev->m_event_motion.cams[i].sens;
    // Copies MUX_MD_AREA_BYTES of each channel's motion area into the snapshot.
    std::memcpy(s->hmc.area[i], ev->m_event_motion.cams[i].area, MUX_MD_AREA_BYTES);
  }
}

void build_picture(mux_state* s) {
  const camera_conf* cam = getconf_camera_ptr();
  for (int i = 0; i < MUX_CHANNELS; ++i) {
    s->pic.bright[i] = cam->m_screen.cams[i].bright;
    s->pic.contrast[i] = cam->m_screen.cams[i].contrast;
    s->pic.color[i] = cam->m_screen.cams[i].color;
  }
}

// The page whose tiles the split block carries.  A page number outside the
// known pages (a status word not yet set up, or a sequence page of the other
// layout) is taken as page 0, so no tile order is read past its table.
int split_page(int mux_mode) {
  // Modes other than the 9- and 4-tile layouts keep one page, so they always return page 0.
  int page = 0, pages = 1;
  if (mux_mode == DISPLAY_9) {
    page = getstat_page9();
    // For example, in the 9-tile layout with page9 equal to 2, the sequence page is read instead.
    // A sequence page of 3 falls outside 0 to 1 and becomes 0.
    if (page == kSeqPage9) page = getstat_seq_page();
    pages = kPages9;
  } else if (mux_mode == DISPLAY_4) {
    page = getstat_page4();
    if (page == kSeqPage4) page = getstat_seq_page();
    pages = kPages4;
  }
  return page >= 0 && page < pages ? page : 0;
}

// Widens or narrows each element to int32_t one by one, so the source element type does not have
// to match.
template <typename T>
void copy_words(int32_t* to, const T* from, int n) {
  for (int i = 0; i < n; ++i) to[i] = from[i];
}

void build_split(mux_state* s) {
  const live_order_conf* lo = getconf_live_order_ptr();
  mux_state::split_block& sp = s->split;
  sp.mux_mode = getstat_mux_mode();
  sp.page = split_page(sp.mux_mode);
  sp.single_channel = getstat_single_channel();
  copy_words(sp.order16, lo->fold16, 16);
  // The current page selects the tile order only for the active layout. The other layout always
  // sends its page-0 table.
  copy_words(sp.order9, lo->fold9[sp.mux_mode == DISPLAY_9 ? sp.page : 0], 9);
  copy_words(sp.order4, lo->fold4[sp.mux_mode == DISPLAY_4 ? sp.page : 0], 4);
  copy_words(sp.order6, lo->fold6, 6);
  copy_words(sp.order7, lo->fold7, 7);
  copy_words(sp.order8, lo->fold8, 8);
  copy_words(sp.order2, lo->fold2, 2);
  sp.two_tile_pos = getstat_two_tile_pos();
  sp.seq_audio = getstat_seq_audio();
  sp.audio_single = getstat_audio_single();
  sp.audio_split = getstat_audio_split();
}

void build_event(mux_state* s) {
  s->event.mux_mode = getstat_mux_mode();
  s->event.event_ch_mask = getstat_event_ch_mask();
  s->event.event_audio_ch = getstat_event_audio_ch();
}

void build_playback(mux_state* s) {
  mux_state::playback_block& pb = s->pb;
  pb.mux_mode = getstat_mux_mode();
  pb.pb_two_tile_pos = getstat_pb_two_tile_pos();
  pb.pb_live_ch = getstat_pb_live_ch();
  copy_words(pb.pb_live8, getstat_pb_live8_ptr(), 8);
  copy_words(pb.pb_live12, getstat_pb_live12_ptr(), 12);
  copy_words(pb.pb_live15, getstat_pb_live15_ptr(), 15);
  copy_words(pb.pb_live5, getstat_pb_live5_ptr(), 5);
  pb.pb_channel = getconf_monitoring_ptr()->pb_channel;
}

void build_tail(mux_state* s) {
  s->vloss_mask = getstat_vloss_mask();
  s->freeze = getstat_freeze();
  s->zoom = getstat_zoom();
  s->zoom_box = getstat_zoom_box();
  s->video_std = getstat_video_std();
}

}  // namespace

void mux_set_osd_hooks(mux_osd_hook off, mux_osd_hook on) {
  s_osd_off.store(off);
  s_osd_on.store(on);
}

void build_mux_state(mux_state* s) {
  // The words behind the filled ones of the tile tables carry no meaning;
  // clear them so no stale stack bytes travel.
  std::memset(s, 0, sizeof *s);
  build_head(s);
  build_camera(s);
  build_spot(s);
  build_remote(s);
  build_motion(s);
  build_picture(s);
  build_split(s);
  build_event(s);
  build_playback(s);
  build_tail(s);
}

int mux_show_full_channel(int channel) {
  mux_state s;
  build_mux_state(&s);
  // Only the snapshot changes; the status keeps its display mode.
  s.mux_mode = 0;
  // Only the single channel is replaced. The split screen command is always sent with flag 1.
  s.split.single_channel = channel;
  return mux_split_screen(1, &s);
}

int mux_update_display(int flag) {
  mux_state s;
  build_mux_state(&s);
  return mux_split_screen(flag, &s);
}

int mux_update_event_config() {
  mux_state s;
  build_mux_state(&s);
  return mux_alarm_config(&s);
}

int mux_update_md_config() {
  mux_state s;
  build_mux_state(&s);
  return mux_md_info(&s);
}

int mux_reset_and_init() {
  mux_state s;
  build_mux_state(&s);
  return mux_init(&s);
}

int mux_board_init() {
  mux_state s;
  build_mux_state(&s);
  return board_init_stub();
}

int mux_refresh_display() {
  mux_state s;
  build_mux_state(&s);
  return mux_split_screen_25(&s);
}

int mux_set_zoom(int on) {
  mux_state s;
  build_mux_state(&s);
  // The zoom box position (zoom_x, zoom_y) is not sent: this board's
  // microcontroller zooms the fixed box.
  return mux_zoom(on, &s);
}

int mux_set_two_tile_pos(int first, int second, int position) {
  mux_state s;
  build_mux_state(&s);
  return mux_cmd_24(first, second, position);
}

int mux_set_freeze(int on) {
  mux_state s;
  build_mux_state(&s);
  return mux_cmd_23b(on, &s);
}

int mux_first_live() {
  mux_state s;
  build_mux_state(&s);
  return mux_live_key_stub();
}

int mux_event_notice(int value) {
  mux_state s;
  build_mux_state(&s);
  return mux_event_stub(value);
}

int mux_show_event_split(int blank) {
  mux_state s;
  build_mux_state(&s);
  // Without blanking, the layout is switched with the on-screen display left as it is and no
  // pause.
  if (!blank) return mux_split_by_mask(&s);
  // Hide the on-screen display while the multiplexer switches the layout.
  const mux_osd_hook off = s_osd_off.load(), on = s_osd_on.load();
  if (off) off();
  int rc = mux_split_by_mask(&s);
  // Gives the multiplexer 100 ms to switch before the display is shown again. The result of the
  // switch is returned only after the "on" hook has run.
  plat_msleep(100);
  if (on) on();
  return rc;
}

int mux_update_pb_layout(int flag) {
  mux_state s;
  build_mux_state(&s);
  return mux_pb_live_layout(flag, &s);
}

int mux_show_pb_layout(int a, int b, int c) {
  mux_state s;
  build_mux_state(&s);
  return mux_pb_live_layout_on(a, b, c, &s);
}

int mux_set_motion_view(int channel) {
  mux_state s;
  build_mux_state(&s);
  return mux_cmd_29(channel);
}

int mux_show_channel(int channel, int flag) {
  mux_state s;
  build_mux_state(&s);
  return mux_cmd_21_table(channel, flag, &s);
}

int mux_set_brightness(int channel, int value, int extra) {
  mux_state s;
  build_mux_state(&s);
  // The channel and value come first, then the snapshot, then `extra`. Contrast and colour use the
  // same argument order.
  return mux_picture_adjust0(channel, value, &s, extra);
}

int mux_set_contrast(int channel, int value, int extra) {
  mux_state s;
  build_mux_state(&s);
  return mux_picture_adjust1(channel, value, &s, extra);
}

int mux_set_color(int channel, int value, int extra) {
  mux_state s;
  build_mux_state(&s);
  return mux_picture_adjust2(channel, value, &s, extra);
}
