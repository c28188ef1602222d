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

#include "hal_mux_micom.h"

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

// The on-screen display is hidden while the multiplexer switches to the event
// layout (mux_show_event_split): the display layer's off and on, installed at
// start-up (main_hooks.cpp); null = nothing to hide.
using mux_osd_hook = void (*)();
void mux_set_osd_hooks(mux_osd_hook off, mux_osd_hook on);
