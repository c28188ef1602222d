// The recorder's run-time status: one record that tells every component what
// the system is doing now (operating mode, layout, events, disk and backup
// state, start-up and popup flags).  Never saved; filled with start values
// at start-up and changed by the component that owns each field.
//
// Every thread reads and writes it in place, through getstat_ptr or the
// accessors.  Each word is an atomic (relaxed in the accessors), so a reader
// sees either the old or the new value; read-modify-write of the event
// masks stays on the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "mid_util_channels.h"

using stat_word = std::atomic<int32_t>;

constexpr int STAT_CHANNELS = DVR_CHANNELS;

// Operating modes (op_mode).
enum op_mode_code : int32_t {
  OP_MODE_LIVE = 0,
  OP_MODE_SEARCH = 1,  // the search screen, also reopened over a paused playback
  OP_MODE_PLAYBACK = 2,
  OP_MODE_SETUP = 3,     // setup screens and system popups
  OP_MODE_PTZ = 4,       // one camera under PTZ control
  OP_MODE_PTZ_MENU = 5,  // a PTZ screen other than the function screen and the popup
  OP_MODE_PTZ_FUNCTION = 6,
  OP_MODE_PTZ_POPUP = 7,
  OP_MODE_DIAG_TEST = 8,
};

// Display modes (mux_mode): 0 to 7 the live layouts, 8 the full-screen auto
// sequence, 9 to 19 the playback layouts (15 to 19 with live tiles).
enum display_mode_code : int32_t {
  DISPLAY_SINGLE = 0,
  DISPLAY_16 = 1,
  DISPLAY_9 = 2,
  DISPLAY_4 = 3,
  DISPLAY_6 = 4,
  DISPLAY_7 = 5,
  DISPLAY_8 = 6,
  DISPLAY_2 = 7,
  DISPLAY_SEQUENCE = 8,
  DISPLAY_PB_4 = 9,
  DISPLAY_PB_4_LIVE_4 = 10,  // four played channels, live channels 1 to 4
  DISPLAY_PB_1 = 11,
  DISPLAY_PB_9 = 12,
  DISPLAY_PB_16 = 13,
  DISPLAY_PB_1_LIVE_4 = 14,   // one played channel over four cells, live channels 1 to 4
  DISPLAY_PB_1_LIVE_1 = 15,   // played channel full screen, one live picture-in-picture
  DISPLAY_PB_1_LIVE_5 = 16,   // 3 x 3: the played channel over four cells, five live
  DISPLAY_PB_1_LIVE_12 = 17,  // 4 x 4: the played channel in the centre, twelve live
  DISPLAY_PB_1_LIVE_8 = 18,   // 3 x 3: one played tile, eight live
  DISPLAY_PB_1_LIVE_15 = 19,  // 4 x 4: fifteen live, the played channel last
  DISPLAY_MODES = 20,
  DISPLAY_PLAYBACK_FIRST = DISPLAY_PB_4,
  DISPLAY_PB_LIVE_FIRST = DISPLAY_PB_1_LIVE_1,  // playback layouts with live tiles: 15 to 19
};
// Pages of the nine- and four-tile layouts and the page number that stands
// for the multi-tile auto sequence.
constexpr int STAT_PAGES9 = 2, STAT_PAGE9_AUTO = 2;
constexpr int STAT_PAGES4 = 4, STAT_PAGE4_AUTO = 4;
// Arrangements of the two-tile layouts.
constexpr int STAT_TWO_TILE_POSITIONS = 5;

// Reasons of the reboot popup (enum_menu_reboot).
enum reboot_reason : int32_t {
  REBOOT_POWER_OFF = 0,
  REBOOT_MENU = 1,
  REBOOT_MONITOR_OUT = 2,
  REBOOT_TIME_CHANGE = 3,
  REBOOT_DST_START = 4,
  REBOOT_DST_END = 5,
  REBOOT_FACTORY_TEST = 7,
  REBOOT_FACTORY_DEFAULT = 8,
  REBOOT_SW_UPDATE = 9,
  REBOOT_SPOT_TOGGLE = 10,
};

// Sub-systems that answer msg_system_pause with msg_sub_system_paused {n};
// the reboot popup keeps one pause-acknowledge word per sub-system.
enum pause_subsystem : int32_t {
  PAUSE_ACK_RECORDER = 0,
  PAUSE_ACK_PLAYER = 1,
  PAUSE_ACK_BACKUP = 2,
  PAUSE_ACK_NETWORK = 3,
  PAUSE_ACK_COUNT = 4,  // the words of sysstat::pause_ack
};

struct sysstat {
  stat_word video_std;                       // 0 NTSC, 1 PAL (board strap)
  stat_word op_mode;                         // 0 live, 1 search, 2 playback, 3 setup and system popups, 4 PTZ,
                                             // 6 PTZ function screen, 7 PTZ popup, 8 diagnostics test
  stat_word no_hdd;                          // no first disk
  stat_word hdd_problem;                     // a recording disk is not mounted or shows new defects
  stat_word hdd_full;                        // the recording disks are full
  stat_word rec_active;                      // at least one channel records
  stat_word backup_run;                      // a backup runs
  stat_word popup_busy;                      // a system popup is open
  stat_word init_done;                       // start-up finished; the input threads wait for it
  stat_word net_connecting;                  // a DHCP or PPPoE connection attempt runs
  stat_word event_state;                     // an event holds the alarm output
  stat_word alarm_in_mask;                   // alarm inputs in alarm during the current event
  stat_word alarm_mask;                      // cameras linked to the alarm inputs of the event
  stat_word motion_mask;                     // channels with motion in the event
  stat_word vloss_mask;                      // channels without video signal
  stat_word ptz_cam_menu;                    // the PTZ camera's own menu is open
  stat_word net_reconfig;                    // the IP settings screen changes the network set-up
  stat_word rec_state[STAT_CHANNELS];        // record state per channel
  stat_word sched_mode[STAT_CHANNELS];       // schedule record mode of the hour per channel
  stat_word rec_state_shown[STAT_CHANNELS];  // record state as last drawn
  stat_word pb_on;                           // the playback screen is active
  stat_word mux_mode;                        // display layout 0 to 19
  stat_word live_mux_mode;                   // live layout to return to after playback
  stat_word single_channel;                  // the current channel
  stat_word audio_single;                    // live audio channel in the single view, -1 none
  stat_word audio_split;                     // live audio channel in split views, -1 none
  stat_word event_screen;                    // the event screen is shown
  stat_word event_ch_mask;                   // channels shown by the event screen
  stat_word event_audio_ch;                  // first event camera (audio source of the event screen)
  stat_word event_audio;                     // audio of the event screen on
  stat_word zoom;
  stat_word zoom_x;
  stat_word zoom_y;
  stat_word zoom_box;
  stat_word freeze;
  stat_word pb_live_ch;                 // live channel of playback layout 15
  stat_word pb_live5[6];                // live channels of playback layout 16 (5 used)
  stat_word pb_live8[9];                // layout 18 (8 used)
  stat_word pb_live12[13];              // layout 17 (12 used)
  stat_word pb_live15[16];              // layout 19 (15 used)
  stat_word erase_flags[4];             // erase requests per backup device
  stat_word enum_menu_reboot;           // reason for the reboot popup
  stat_word time_change_target;         // new time of msg_system_time_change
  stat_word pause_ack[4];               // reboot popup's pause answers, by pause_subsystem (it writes them)
  stat_word diag_mode;                  // diagnostics mode on
  stat_word fan_ok;                     // the fan works
  stat_word ptz_active;                 // PTZ control of a camera is active
  stat_word seq_audio;                  // live audio follows the full-screen auto sequence
  stat_word pb_backup_media;            // playback reads a file of a backup medium
  stat_word cd_present;                 // a CD/DVD drive exists
  stat_word cd_busy;                    // the CD/DVD drive is busy
  char model_name[20];                  // "ZRK-7380" / "ZRK-7382"; written once at start-up
  stat_word oem_variant;                // the customer-variant marker exists
  stat_word search_menu_kind;           // 1: msg_search_display reopens the event search
  stat_word stop_key_time;              // time of the last STOP key in live view
  stat_word rtc_fail;                   // the clock's time was invalid at start
  stat_word cam_adjust_open;            // a camera picture-adjustment screen is open
  stat_word wide_osd;                   // the OSD is 800 pixels wide
  stat_word time_offset;                // offset the HDD manager adds (always 0)
  stat_word two_tile_pos;               // arrangement of the two-tile live layout
  stat_word pb_two_tile_pos;            // and of the two-tile playback layout
  stat_word page9;                      // nine-tile page (2 = auto sequence)
  stat_word page4;                      // four-tile page (4 = auto sequence)
  stat_word cursor_mode;                // live cursor on
  stat_word pb_enter;                   // cursor in the mixed playback layouts
  stat_word seq_page;                   // page shown by the multi-tile auto sequence
  stat_word cursor_pos[DISPLAY_MODES];  // cursor tile per display mode
  stat_word cursor9[3];                 // per nine-tile page
  stat_word cursor4[5];                 // per four-tile page
};

sysstat* getstat_ptr();

// The fixed start values of start-up (the board-derived fields -- video
// standard, CD drive, model name, clock failure -- are set by the
// configuration loader).  Goes through setstat_event_state.
void sysstat_load_start_values();

int getstat_video_std();
void setstat_video_std(int v);
int getstat_op_mode();
void setstat_op_mode(int v);
int getstat_no_hdd();
int getstat_hdd_problem();
void setstat_hdd_problem(int v);
int getstat_hdd_full();
void setstat_hdd_full(int v);
int getstat_rec_active();
void setstat_rec_active(int v);
int getstat_backup_run();
void setstat_backup_run(int v);
int getstat_popup_busy();
void setstat_popup_busy(int v);
int getstat_init_done();
void setstat_init_done(int v);
int getstat_net_connecting();
void setstat_net_connecting(int v);
int getstat_event_state();
// Also drives the alarm output and tells the system keyboard (item 46),
// through the hook below.
void setstat_event_state(int v);
// Told of every event-state change (the alarm output and the system
// keyboard).  Installed at start-up (main_hooks.cpp); null = nobody.
using sysstat_event_state_hook = void (*)(int v);
void sysstat_set_event_state_hook(sysstat_event_state_hook fn);
int getstat_alarm_in_mask();
void setstat_alarm_in_mask(int v);
int getstat_alarm_mask();
void setstat_alarm_mask(int v);
int getstat_motion_mask();
void setstat_motion_mask(int v);
int getstat_vloss_mask();
void setstat_vloss_mask(int v);
int getstat_ptz_cam_menu();
void setstat_ptz_cam_menu(int v);
int getstat_net_reconfig();
void setstat_net_reconfig(int v);
stat_word* getstat_rec_state_ptr();           // STAT_CHANNELS words
stat_word* getstat_sched_mode_ptr();          // STAT_CHANNELS words
void setstat_sched_mode(int channel, int v);  // a channel outside 0 to 15 is ignored
stat_word* getstat_rec_state_shown_ptr();     // STAT_CHANNELS words
int getstat_pb_on();
void setstat_pb_on(int v);
int getstat_mux_mode();
void setstat_mux_mode(int v);
int getstat_live_mux_mode();
void setstat_live_mux_mode(int v);
int getstat_single_channel();
void setstat_single_channel(int v);
int getstat_audio_single();
void setstat_audio_single(int v);
int getstat_audio_split();
void setstat_audio_split(int v);
int getstat_event_screen();
void setstat_event_screen(int v);
int getstat_event_ch_mask();
void setstat_event_ch_mask(int v);
int getstat_event_audio_ch();
void setstat_event_audio_ch(int v);
int getstat_event_audio();
void setstat_event_audio(int v);
int getstat_zoom();
void setstat_zoom(int v);
int getstat_zoom_x();
void setstat_zoom_x(int v);
int getstat_zoom_y();
void setstat_zoom_y(int v);
int getstat_zoom_box();
void setstat_zoom_box(int v);
int getstat_freeze();
void setstat_freeze(int v);
int getstat_pb_live_ch();
stat_word* getstat_pb_live5_ptr();     // 6 words
stat_word* getstat_pb_live8_ptr();     // 9 words
stat_word* getstat_pb_live12_ptr();    // 13 words
stat_word* getstat_pb_live15_ptr();    // 16 words
stat_word* getstat_erase_flags_ptr();  // 4 words
int getstat_enum_menu_reboot();
void setstat_enum_menu_reboot(int v);
stat_word* getstat_pause_ack_ptr();  // PAUSE_ACK_COUNT words, by pause_subsystem
int getstat_diag_mode();
int getstat_fan_ok();
void setstat_ptz_active(int v);
int getstat_seq_audio();
void setstat_cd_busy(int v);
const char* getstat_model_name();
int getstat_oem_variant();
int getstat_search_menu_kind();
void setstat_search_menu_kind(int v);
void setstat_stop_key_time(int v);
int getstat_two_tile_pos();
int getstat_pb_two_tile_pos();
int getstat_page9();
int getstat_page4();
int getstat_cursor_mode();
void setstat_cursor_mode(int v);
int getstat_pb_enter();
void setstat_pb_enter(int v);
int getstat_seq_page();
