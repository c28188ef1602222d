#include "main_hooks.h"

#include <cstring>
#include <mutex>

#include "bkup_control.h"
#include "bkup_service.h"
#include "bkup_usb_upgrade.h"
#include "hal_audio_micom.h"
#include "hal_skbd.h"
#include "log_eve.h"
#include "log_sys.h"
#include "main_autoseq.h"
#include "main_control_table.h"
#include "main_controller.h"
#include "main_controller_actions.h"
#include "main_live.h"
#include "main_mux_state.h"
#include "main_net_apply.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_date_time.h"
#include "menu_diag.h"
#include "menu_main.h"
#include "menu_popup_passwd2.h"
#include "menu_popup_reboot.h"
#include "mid_fman_storage_api.h"
#include "mid_osg_draw.h"
#include "mid_osg_live.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "net_adsl.h"
#include "net_api.h"
#include "net_connect.h"
#include "net_server.h"
#include "net_web.h"
#include "net_xfer.h"
#include "plat_board.h"
#include "play_api.h"
#include "play_main.h"
#include "play_search_msg.h"
#include "play_stream.h"
#include "rec_avwriter.h"
#include "rec_main.h"
#include "rec_mode.h"

namespace {
// An event holds the alarm output, and the system keyboard shows it.
void event_state_changed(int v) {
  micom_alarm_indicator(v);
  skbd_send_state(SKBD_ITEM_EVENT, v);
}

void set_screen_lang(int lang) { cur_lang = lang; }

// Messages of the board's service tools carry numbers only: messages whose
// parameters are pointers (their payload kind in main_msg_ids.inc) are
// refused.
int post_service_message(uint32_t id, uint32_t p1, uint32_t p2, uint32_t p3) {
  if (id >= msg_end || msg_carries_pointer(id)) return -1;
  return send_message(id, p1, p2, p3, 1) == 0 ? 0 : -1;
}

// Searches of the board's service tools, posted as the search screens post
// them.  A search screen keeps its list or record until the player has
// copied it; here every request gets its own entry of a ring longer than the
// controller queue.  Requests are posted one at a time, waiting for room, so
// an entry comes round again only after its message was handled.
struct search_entry {
  int32_t list[SEARCH_LIST_LEN];
  PLAY_BUPARA bupara;
};
constexpr int kSearchRing = CONTROLLER_QUEUE_DEPTH + 2;
std::mutex s_search_lock;
search_entry s_search_ring[kSearchRing];
int s_search_next = 0;

int post_service_search(const plat_search_request* r) {
  if (r->count < 1 || r->count > SEARCH_LIST_LEN) return -1;
  std::lock_guard<std::mutex> g(s_search_lock);
  search_entry& e = s_search_ring[s_search_next];
  s_search_next = (s_search_next + 1) % kSearchRing;
  if (!r->backup) {
    std::memcpy(e.list, r->channels, sizeof e.list);
    return new_search_msg(r->start, r->count, e.list);
  }
  PLAY_BUPARA& b = e.bupara;
  std::memset(&b, 0, sizeof b);
  b.time = r->start;
  b.count = r->count;
  std::memcpy(b.enc_ch, r->channels, sizeof b.enc_ch);
  static_assert(sizeof b.dev_id == sizeof r->device, "device id words");
  std::memcpy(b.dev_id, r->device, sizeof b.dev_id);
  std::memcpy(b.name, r->name, sizeof b.name);
  b.name[sizeof b.name - 1] = 0;
  return send_message(msg_new_search_backup, reinterpret_cast<uintptr_t>(&b), 0, 0, 1) == 0 ? 0 : -1;
}

// The System Information screen's USB upgrade for the board's service
// tools: the version text, or the upgrade and, once staged, the reboot popup
// with the software-update reason.  Runs on the caller's thread.
int post_usb_upgrade(int check, char* text) {
  if (check) return usb_upgrade_version(text);
  const int rc = usb_upgrade_run();
  if (rc == 0) {
    setstat_enum_menu_reboot(REBOOT_SW_UPDATE);
    menu_change(get_reboot_popup_menu());
  }
  return rc;
}

// The network service's operations that the network apply functions use.
const net_service_hooks kNetService = {
    restart_dvrserver, request_reconnect_network, restart_web_server,
    apply_dns_setting, write_pppoe_config,        refresh_dhcp_address,
    get_current_ip,    get_current_gateway,       get_current_netmask,
};
}  // namespace

const menu_screen_hooks* main_menu_screen_hooks() {
  static const menu_screen_hooks kHooks = {
      start_password_popup,   // start_password_popup
      get_reboot_popup_menu,  // get_reboot_popup_menu
      get_diag_menu,          // get_diag_menu
      get_menumain_menu,      // get_menumain_menu
  };
  return &kHooks;
}

const menu_live_hooks* main_menu_live_hooks() {
  static const menu_live_hooks kHooks = {
      cancel_live_modes,    // cancel_live_modes
      restore_live_screen,  // restore_live_screen
      enter_ptz_mode,       // enter_ptz_mode
  };
  return &kHooks;
}

void main_install_hooks() {
  controller_set_control_table(main_control_table());
  controller_set_menu_hook(menu_get_current);
  menu_set_screen_hooks(main_menu_screen_hooks());
  menu_set_live_hooks(main_menu_live_hooks());
  controller_set_post_dispatch_hook(controller_post_dispatch);
  sysstat_set_event_state_hook(event_state_changed);
  log_sys_set_push_hook(push_system_log);
  log_eve_set_notify_hook(notify_event_log);
  mux_set_osd_hooks(osg_off, osg_on);
  live_set_autoseq_hook(is_autoseq_active);
  live_set_date_menu_clock_hook(refresh_date_menu_clock);
  sysconf_set_lang_hook(set_screen_lang);
  sysconf_set_web_password_hooks(get_web_password_from_file, save_web_password_to_file);
  rec_set_live_feed_hook(feed_live_frame);
  avwriter_set_backup_hour_hook(backup_current_hour);
  avwriter_set_backup_overwrite_hook(backup_rec_overwrite);
  net_apply_set_service_hooks(&kNetService);
  skbd_set_autoseq_hook(is_autoseq_active);
  skbd_set_sched_rec_hook(get_sched_rec_state);
  plat_set_message_poster(post_service_message);
  plat_set_search_poster(post_service_search);
  plat_set_backup_poster(bkup_service_post);
  plat_set_usb_upgrade_poster(post_usb_upgrade);
  storage_set_burn_folder_hook(get_temp_archive_dir);
  static const play_display_hooks kPlayDisplay = {
      osg_off,              // osg_off
      osg_on,               // osg_on
      osg_set_layout_regs,  // osg_set_layout_regs
      draw_play_clock,      // draw_play_clock
      draw_play_speed,      // draw_play_speed
      draw_play_tile_osd,   // draw_play_tile_osd
      restore_live_screen,  // restore_live_screen
  };
  play_set_display_hooks(&kPlayDisplay);
  static const play_api_hooks kPlayApi = {
      cancel_live_modes,  // cancel_live_modes
      osg_clear_screen,   // osg_clear_screen
      draw_zoom_icon,     // draw_zoom_icon
  };
  play_set_api_hooks(&kPlayApi);
  play_set_password_hook(start_password_popup);
}
