// What the live view and the controller's own actions ask of their
// neighbours: the screen framework, popups and live drawing of the OSD, the
// PTZ line and the system keyboard, the live cursor, the auto sequences,
// event monitoring and the firmware upgrade.  The multiplexer requests
// (main_mux_state.h), the beeper and indicators (hal_audio_micom.h) and the
// status and configuration records are used directly.
//
// One table of function pointers, filled in order with the functions of
// those units; everything in main_live and main_controller_actions calls
// through it.
#pragma once

#include <cstdint>

#include "main_controller.h"

struct menu_desc;
struct popup_rec;

struct live_ops {
  // screen framework and popups
  menu_desc* (*menu_get_current)();
  void (*menu_change)(menu_desc* screen);
  void (*menu_exit)();
  void (*start_password_popup)(int purpose);
  popup_rec* (*popup_init)(const char16_t* const* lines, int count, void* arg, int kind, int frame_colour);
  int (*popup_close)(popup_rec* popup);
  void (*osg_register_popup)(void* popup);
  void (*osg_unregister_popup)();
  void (*osg_clear_screen)();
  void (*osg_set_layout_regs)(int single, int ntsc);
  // live drawing
  void (*draw_live_layout)(int mode, uint32_t flags);
  void (*draw_live_tile)(int mode, int tile, int channel, int cursor, int clear, uint32_t flags);
  void (*draw_split_borders)(int on, int layout);
  void (*draw_autoseq_icon)(int show);
  void (*draw_freeze_icon)(int show);
  void (*draw_zoom_icon)(int place, int show);
  void (*draw_full_icon)(int show);
  void (*draw_fan_fail_icon)(int show);
  void (*draw_state_icon)(int icon, int show);
  void (*refresh_rec_lock_icon)();
  void (*clear_live_clock)();
  void (*update_live_clock)(int force);
  void (*set_live_clock_run)(int on);
  void (*load_live_bitmaps)();
  void (*start_live_osd_thread)();
  // PTZ line and system keyboard
  int (*ptz_cmd)(int channel, int cmd, int param, int mode);
  void (*ptz_key_delay)();
  int (*skbd_send_state)(int item, int value);
  void (*skbd_enter_ptz_mode)();
  // live cursor and tile maps
  void (*handle_cursor_key)(dvr_message* msg, int mode);
  void (*ptz_tile_mark)(int on);
  void (*show_pb_live_tiles)(dvr_message* msg);
  // live auto sequences
  void (*start_autoseq)();
  void (*stop_autoseq)();
  void (*toggle_seq_audio)();
  // event monitoring
  int (*handle_event_monitoring)(dvr_message* msg);
  void (*show_event_screen)(int camera, int full);
  void (*handler_msg_change_rec_info)(int camera);
  // firmware upgrade
  int (*swupgrade_from_upload)();
};

// The table in use (the program's own functions unless a test replaced it).
const live_ops& live_get_ops();
