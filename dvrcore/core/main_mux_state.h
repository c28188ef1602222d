// The display multiplexer's snapshot and the requests the program makes of it.
//
// The video multiplexer of the board (which cameras the monitor shows, in
// which layout, with which audio, zoomed or frozen, and the camera, sensor,
// motion and picture settings it needs) is driven by command frames to the
// board microcontroller (hal_mux_micom, hal_mux_micom_api).  Every frame is
// built from one `mux_state`, filled afresh from `sysconf` and `sysstat` by
// build_mux_state() just before the request, on the caller's stack: the
// microcontroller always gets the configuration and status of the moment,
// and there is no cached copy to keep coherent.
//
// The request functions below each build a state, hand it with their own
// arguments to one request of hal_mux_micom_api, and return what that
// returns (0, or -1 when the frame could not be delivered).  None of them
// changes `sysconf` or `sysstat`.  They may be called from any thread; the
// frames themselves are serialised by the frame writer.
#pragma once

#include <cstdint>

constexpr int MUX_CHANNELS = 16;
constexpr int MUX_MD_AREA_BYTES = 80;

// Every field a 32-bit word or an array of 16 words, except the motion
// areas.  Blocks in the order they are filled.  The arrays of the split and
// playback blocks carry meaning only in their first n words (n = tiles).
struct mux_state {
  // head: the frame builders take the display mode from here
  int32_t op_mode;       // operating mode (0 live, 2 playback, 4 PTZ, ...)
  int32_t mux_mode;      // display mode 0..19
  int32_t event_screen;  // 1 while the event screen is shown

  struct camera_block {
    int32_t video[MUX_CHANNELS];
    int32_t audio[MUX_CHANNELS];
    int32_t auto_seq[MUX_CHANNELS];     // dwell code of the full-screen sequence
    int32_t alarm_state[MUX_CHANNELS];  // alarm sensor: 0 off, 1 N.O, 2 N.C
  } cam;

  struct spot_block {
    int32_t spot_out;  // 0..15 a camera, 16 the spot-out sequence
    int32_t spot_eve_dur;
  } spot;

  struct remote_block {
    int32_t remocon_id;
    int32_t remocon_onoff;
  } remote;

  struct motion_block {
    int32_t state[MUX_CHANNELS];
    int32_t sens[MUX_CHANNELS];  // 0..2
    uint8_t area[MUX_CHANNELS][MUX_MD_AREA_BYTES];
  } hmc;

  struct picture_block {
    int32_t bright[MUX_CHANNELS];
    int32_t contrast[MUX_CHANNELS];
    int32_t color[MUX_CHANNELS];
  } pic;

  struct split_block {
    int32_t mux_mode;
    int32_t page;            // page of the 9- and 4-tile layouts
    int32_t single_channel;  // -1 none
    int32_t order16[MUX_CHANNELS];
    int32_t order9[MUX_CHANNELS];
    int32_t order4[MUX_CHANNELS];
    int32_t order6[MUX_CHANNELS];
    int32_t order7[MUX_CHANNELS];
    int32_t order8[MUX_CHANNELS];
    int32_t order2[MUX_CHANNELS];
    int32_t two_tile_pos;
    int32_t seq_audio;     // audio follows the full-screen sequence
    int32_t audio_single;  // -1 none
    int32_t audio_split;   // -1 none
  } split;

  struct event_block {
    int32_t mux_mode;
    int32_t event_ch_mask;
    int32_t event_audio_ch;
  } event;

  struct playback_block {
    int32_t mux_mode;
    int32_t pb_two_tile_pos;
    int32_t pb_live_ch;
    int32_t pb_live8[MUX_CHANNELS];
    int32_t pb_live12[MUX_CHANNELS];
    int32_t pb_live15[MUX_CHANNELS];
    int32_t pb_live5[MUX_CHANNELS];
    int32_t pb_channel;  // PB_CHANNEL_POS
  } pb;

  // tail
  int32_t vloss_mask;
  int32_t freeze;
  int32_t zoom;
  int32_t zoom_box;
  int32_t video_std;  // 0 NTSC, 1 PAL
};

// Fills every field from the live configuration and status, block by block.
// Nothing is validated (the range check keeps the configuration sane); a
// page number outside the known pages is taken as page 0 so that no tile
// order is read past its table.
void build_mux_state(mux_state* s);

// --- requests ---------------------------------------------------------------
int mux_show_full_channel(int channel);                         // 0x21: that camera full screen
int mux_update_display(int flag);                               // 0x21 (flag) or 0x25: current split
int mux_update_event_config();                                  // 0x10
int mux_update_md_config();                                     // 0x11
int mux_reset_and_init();                                       // reset, then the initial configuration
int mux_board_init();                                           // nothing on this board
int mux_refresh_display();                                      // 0x25
int mux_set_zoom(int on);                                       // 0x23 {on, freeze}
int mux_set_two_tile_pos(int first, int second, int position);  // 0x24
int mux_set_freeze(int on);                                     // 0x23 {zoom | zoom box, on}
int mux_first_live();                                           // nothing on this board
int mux_event_notice(int value);                                // nothing on this board
int mux_show_event_split(int blank);                            // 0x21 with the event channels
int mux_update_pb_layout(int flag);                             // 0x22 (flag) or 0x26
int mux_show_pb_layout(int a, int b, int c);                    // 0x22
int mux_set_motion_view(int channel);                           // 0x29
int mux_show_channel(int channel, int flag);                    // 0x21: one camera (flag) or the split
int mux_set_brightness(int channel, int value, int extra);      // 0x50 (channel < 0) or 0x51
int mux_set_contrast(int channel, int value, int extra);
int mux_set_color(int channel, int value, int extra);
