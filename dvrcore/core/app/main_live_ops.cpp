#include "main_live_ops.h"

#include <atomic>

#include "bkup_swupgrade.h"
#include "hal_skbd.h"
#include "main_autoseq.h"
#include "main_event.h"
#include "main_live_cursor.h"
#include "main_live_ops_testing.h"
#include "menu_control.h"
#include "menu_popup_passwd2.h"
#include "mid_osg_draw.h"
#include "mid_osg_live.h"
#include "mid_osg_popup.h"
#include "mid_osg_tvia.h"
#include "ptz_control.h"

namespace {
const live_ops kOps = {
    // screen framework and popups
    menu_get_current,      // menu_get_current
    menu_change,           // menu_change
    menu_exit,             // menu_exit
    start_password_popup,  // start_password_popup
    popup_init,            // popup_init
    popup_close,           // popup_close
    osg_register_popup,    // osg_register_popup
    osg_unregister_popup,  // osg_unregister_popup
    osg_clear_screen,      // osg_clear_screen
    osg_set_layout_regs,   // osg_set_layout_regs
    // live drawing
    draw_live_layout,       // draw_live_layout
    draw_live_tile,         // draw_live_tile
    draw_split_borders,     // draw_split_borders
    draw_autoseq_icon,      // draw_autoseq_icon
    draw_freeze_icon,       // draw_freeze_icon
    draw_zoom_icon,         // draw_zoom_icon
    draw_full_icon,         // draw_full_icon
    draw_fan_fail_icon,     // draw_fan_fail_icon
    draw_state_icon,        // draw_state_icon
    refresh_rec_lock_icon,  // refresh_rec_lock_icon
    clear_live_clock,       // clear_live_clock
    update_live_clock,      // update_live_clock
    set_live_clock_run,     // set_live_clock_run
    load_live_bitmaps,      // load_live_bitmaps
    start_live_osd_thread,  // start_live_osd_thread
    // PTZ line and system keyboard
    ptz_cmd,              // ptz_cmd
    ptz_key_delay,        // ptz_key_delay
    skbd_send_state,      // skbd_send_state
    skbd_enter_ptz_mode,  // skbd_enter_ptz_mode
    // live cursor and tile maps
    handle_cursor_key,   // handle_cursor_key
    ptz_tile_mark,       // ptz_tile_mark
    show_pb_live_tiles,  // show_pb_live_tiles
    // live auto sequences
    start_autoseq,     // start_autoseq
    stop_autoseq,      // stop_autoseq
    toggle_seq_audio,  // toggle_seq_audio
    // event monitoring
    handle_event_monitoring,      // handle_event_monitoring
    show_event_screen,            // show_event_screen
    handler_msg_change_rec_info,  // handler_msg_change_rec_info
    // firmware upgrade
    swupgrade_from_upload,  // swupgrade_from_upload
};

std::atomic<const live_ops*> s_ops{&kOps};
}  // namespace

const live_ops& live_get_ops() { return *s_ops.load(); }

void live_set_ops(const live_ops* ops) { s_ops = ops ? ops : &kOps; }
const live_ops& live_default_ops() { return kOps; }
