#include "main_controller_actions.h"

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "devif_blk.h"
#include "hal_audio_micom.h"
#include "hal_mux_micom_api.h"
#include "hal_skbd.h"
#include "main_autoseq.h"
#include "main_controller_actions_testing.h"
#include "main_live.h"
#include "main_live_ops.h"
#include "main_mux_state.h"
#include "main_popup3.h"
#include "main_sched.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_popup_fan.h"
#include "menu_popup_passwd2.h"
#include "menu_popup_reboot.h"
#include "mid_fman_storage_api.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "ptz_control.h"

namespace {
constexpr int kHddSlots = 9;              // recording disks named in the failure box
constexpr unsigned kBeepSeconds = 1;      // beep before a restart
constexpr int kRestartBlinks = 3;         // alarm indicator blinks before a restart
constexpr unsigned kRemoteIdSeconds = 2;  // the remote-id popup stays this long
constexpr unsigned kClockNoticeDelayMs = 200;
// The PTZ screens are fed MENU and SEARCH at most this many rounds when the
// system keyboard starts again; a screen that never gives the PTZ mode back
// is left.
constexpr int kPtzUnwindRounds = 16;
constexpr size_t kLineUnits = 128;  // 16-bit units of one popup line

// The two modal notices: each lives from its message to the MENU or ENTER
// that closes it.
popup_rec* s_startup_notice = nullptr;
popup_rec* s_hdd_failure_box = nullptr;

const live_ops& ops() { return live_get_ops(); }

bool no_screen_at_take() { return get_dispatch_menu() == nullptr; }

// ---- restarts ------------------------------------------------------------------

// The reboot popup asks or tells why the recorder restarts, and ends it.
void open_reboot_popup(int reason) {
  setstat_enum_menu_reboot(reason);
  ops().menu_change(get_reboot_popup_menu());
}

// A restart asked from the front panel: one beep and three blinks first.
void beep_and_blink() {
  buzzer_on();
  plat_sleep(kBeepSeconds);
  buzzer_off();
  micom_alarm_indicator_blink(kRestartBlinks);
}

// Monitor-output change (the front-panel key also switches monitor_out).
void restart_for_monitor_out(const dvr_message* msg) {
  beep_and_blink();
  if (msg->id == msg_dkey_num1) {
    monitoring_conf* mon = getconf_monitoring_ptr();
    mon->monitor_out = mon->monitor_out == 1 ? 0 : 1;
  }
  open_reboot_popup(REBOOT_MONITOR_OUT);
}

void restart_factory_default() {
  beep_and_blink();
  open_reboot_popup(REBOOT_FACTORY_DEFAULT);
}

void restart_factory_test() {
  rec_indicator(1);
  backup_indicator(1);
  ops().skbd_send_state(SKBD_ITEM_REC, 1);
  beep_and_blink();
  open_reboot_popup(REBOOT_FACTORY_TEST);
}

// Summer time starts or ends: the clock moves, so the recorder restarts.
void restart_for_summer_time(const dvr_message* msg) {
  setstat_popup_busy(1);
  if (ops().menu_get_current() != nullptr) {
    ops().menu_exit();
    setstat_op_mode(OP_MODE_SETUP);
  }
  cancel_live_modes();
  open_reboot_popup(msg->id == msg_summer_time_start ? REBOOT_DST_START : REBOOT_DST_END);
}

// ---- keys of the system ------------------------------------------------------

void rec_lock_key() {
  system_conf* sys = getconf_system_ptr();
  if (sys->rec_lock != 0) return;
  sys->rec_lock = 1;
  save_sysconf();
  ops().refresh_rec_lock_icon();
}

// The disc tray: opened when it is closed, closed when it is open or the
// drive does not answer.
void eject_key() {
  sysstat* st = getstat_ptr();
  if (getstat_op_mode() == OP_MODE_DIAG_TEST || getconf_system_ptr()->key_lock) return;
  if (!st->cd_present || st->cd_busy) return;
  const int status = cdrom_cmd(CDROM_MEDIA_STATUS);
  std::printf("########## %s[%d] : cmd_cdrom(%d)\n", __func__, __LINE__, status);
  if (status != 0 && status != CDROM_STATUS_MEDIA)
    cdrom_cmd(CDROM_CLOSE_TRAY);
  else
    cdrom_cmd(CDROM_OPEN_TRAY);
}

// "<label> : nn" with the id the remote sent, "DVR ID : nn" with the
// recorder's own, for two seconds.
void remote_id_popup(const dvr_message* msg) {
  char text[32];
  char16_t line1[kLineUnits], line2[kLineUnits], number[32];
  wstr_copy(line1, kLineUnits, lang_text(lang_remote_id));
  std::snprintf(text, sizeof text, " : %02d", static_cast<int>(msg->p1));
  wstr_from_str(number, sizeof number / sizeof number[0], text);
  wstr_cat(line1, kLineUnits, number);
  std::snprintf(text, sizeof text, "DVR ID : %02d", getconf_system_ptr()->m_remote_control.remocon_id);
  wstr_from_str(line2, kLineUnits, text);
  const char16_t* const lines[] = {line1, line2};
  popup_rec* p = ops().popup_init(lines, 2, nullptr, POPUP_INFO, -1);
  ops().osg_register_popup(p);
  plat_sleep(kRemoteIdSeconds);
  ops().popup_close(p);
  ops().osg_unregister_popup();
}

void disk_full() {
  setstat_hdd_full(1);
  const int op = getstat_op_mode();
  if ((op == OP_MODE_LIVE || op == OP_MODE_PTZ) && !getstat_popup_busy()) ops().draw_full_icon(1);
  if (getconf_system_ptr()->m_disk_mode.disk_end_beep) {
    if (getstat_event_state() == 0) setstat_event_state(1);
    buzzer_on();
  }
}

// Record states changed: redraw the channels whose state differs from what
// the screen shows.
void redraw_rec_states() {
  stat_word* state = getstat_rec_state_ptr();
  stat_word* shown = getstat_rec_state_shown_ptr();
  setstat_rec_active(0);
  int active = 0;
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) {
    const int32_t now = state[ch];
    if (now != shown[ch]) {
      ops().handler_msg_change_rec_info(ch);
      shown[ch] = now;
    }
    if (now != 0) active = 1;
  }
  setstat_rec_active(active);
  ops().refresh_rec_lock_icon();
}

void fan_info(const dvr_message* msg) {
  if (getstat_diag_mode()) return;
  const int op = getstat_op_mode();
  if (op == OP_MODE_LIVE && !getstat_popup_busy()) {
    if (msg->p1 == 0)
      ops().draw_fan_fail_icon(0);
    else if (msg->p1 == 1)
      ops().menu_change(get_fan_popup_menu());
  } else if (op == OP_MODE_PTZ) {
    if (msg->p1 == 1)
      ops().draw_fan_fail_icon(1);
    else if (msg->p1 == 0)
      ops().draw_fan_fail_icon(0);
  }
}

// The clock had no valid time at start: the notice stays until MENU or
// ENTER, which opens the password popup for setting the clock.
void startup_notice() {
  if (!getstat_ptr()->rtc_fail.load() || s_startup_notice != nullptr) return;
  setstat_op_mode(OP_MODE_SETUP);
  ops().set_live_clock_run(0);
  plat_msleep(kClockNoticeDelayMs);
  ops().osg_clear_screen();
  const char16_t* const lines[] = {lang_text(lang_clock_failed)};
  s_startup_notice = ops().popup_init(lines, 1, nullptr, POPUP_QUESTION, -1);
}

// Recording disks not mounted (p1 their mask, p2 their number, p3 the number
// of recording disks): the box and the beeper stay until MENU or ENTER.
void hdd_failure_box(const dvr_message* msg) {
  const int mask = static_cast<int>(msg->p1);
  const int failed = static_cast<int>(msg->p2);
  const int total = static_cast<int>(msg->p3);
  std::printf("\n HDD Problem!!%s[%d] hdd_total_num=%d hdd_umount_num=%d hdd_flag_mask=%x", __func__, __LINE__, total,
              failed, static_cast<unsigned>(mask));
  setstat_hdd_problem(1);
  if (s_hdd_failure_box != nullptr) return;
  if (total == 0 && mask == 0) {
    setstat_op_mode(OP_MODE_SETUP);
    buzzer_on();
    const char16_t* const lines[] = {lang_text(lang_no_hdd)};
    s_hdd_failure_box = ops().popup_init(lines, 1, nullptr, POPUP_INFO, -1);
  } else if (mask != 0) {
    std::printf("\nhdd fail : ");
    char16_t names[kLineUnits] = {0};
    const char16_t* const* list = lang_list(lang_hdd_names);
    for (int bit = 0; bit < kHddSlots; ++bit) {
      if (!(mask >> bit & 1)) continue;
      std::printf("  %dth ", bit);
      if (wstr_len(names) + wstr_len(list[bit]) + 2 > kLineUnits) continue;
      wstr_cat(names, kLineUnits, list[bit]);
      wstr_cat(names, kLineUnits, u" ");
    }
    const char16_t* const lines[] = {lang_text(lang_hdd_fail_title), names, lang_text(lang_hdd_fail_close)};
    s_hdd_failure_box = ops().popup_init(lines, 3, nullptr, POPUP_WARNING, -1);
    setstat_op_mode(OP_MODE_SETUP);
    buzzer_on();
  }
  std::fflush(stdout);
}

// The auto sequence reached a camera or page, or its freeze ended.
void autoseq_redraw(const dvr_message* msg) {
  if (getstat_op_mode() != OP_MODE_LIVE || !is_autoseq_active() || getstat_freeze()) return;
  if (msg->id == msg_autoseq_ch_change) {
    const int mode = static_cast<int32_t>(msg->p1);
    if (mode == -1) {
      TRACE_FAILURE(mux_cmd_21_mode10());
      ops().draw_live_layout(DISPLAY_SEQUENCE, 0);
    } else {
      mux_update_display(1);
      ops().draw_live_layout(mode, 0);
    }
  }
  ops().draw_autoseq_icon(1);
}

// The system keyboard started again while a PTZ screen or the PTZ mode was
// open: the screens are fed MENU and SEARCH until the PTZ mode is back (at
// most kPtzUnwindRounds rounds, and only while a screen is open), then PTZ
// leaves the PTZ mode.
void unwind_ptz_screens() {
  const int op = getstat_op_mode();
  if (op < OP_MODE_PTZ || op > OP_MODE_PTZ_POPUP) return;
  static const uint32_t kFeed[] = {msg_key_menu, msg_key_search};
  for (int round = 0; round < kPtzUnwindRounds && getstat_op_mode() != OP_MODE_PTZ; ++round) {
    for (uint32_t id : kFeed) {
      menu_desc* screen = ops().menu_get_current();
      if (screen == nullptr) break;
      dvr_message m = {id, 0, 0, 0};
      if (screen->action) screen->action(&m);
      if (getstat_op_mode() == OP_MODE_PTZ) break;
    }
    if (ops().menu_get_current() == nullptr) break;
  }
  if (getstat_op_mode() != OP_MODE_PTZ) {
    TRACE("PTZ screens did not close (operating mode %d): PTZ mode set\n", getstat_op_mode());
    setstat_op_mode(OP_MODE_PTZ);
  }
  dvr_message ptz = {msg_key_ptz, 0, 0, 0};
  handle_live_key(&ptz);
}

int ptz_idle_expired(int) {
  send_message(msg_key_ptz, 0, 0, 0, 1);
  return 0;
}

bool is_system_message(uintptr_t id) {
  switch (id) {
    case msg_key_alarm:
    case msg_key_rec_lock:
    case msg_key_eject:
    case msg_key_remocon_id:
    case msg_dkey_num1:
    case msg_dkey_num2:
    case msg_dkey_num4:
    case msg_key_copy:
    case msg_key_shutdown:
    case msg_evt_video_loss:
    case msg_evt_alarm_in:
    case msg_evt_motion_detect:
    case msg_rec_hddfull:
    case msg_event_monitoring_end:
    case msg_spotout_event_monitoring_end:
    case msg_system_pause:
    case msg_system_resume:
    case msg_summer_time_start:
    case msg_summer_time_end:
    case msg_change_rec_info:
    case msg_sw_update:
    case msg_fan_info:
    case msg_system_init_done:
    case msg_system_time_change:
    case msg_video_out_change:
    case msg_ptz_timeout:
    case msg_saa7115_reset:
    case msg_change_dvr_channel_num:
    case msg_autoseq_ch_change:
    case msg_draw_autoseq_icon:
    case msg_rec_key_release:
    case msg_system_keyboard_init:
    case msg_ptz_stop:
    case msg_check_rec_lock_icon:
    case msg_ontimer:
    case msg_hdd_failure:
      return true;
    default:
      return false;
  }
}
}  // namespace

bool is_menu_or_enter(const dvr_message* msg) { return msg->id == msg_key_menu || msg->id == msg_key_enter; }

int close_startup_notice(dvr_message* msg) {
  if (s_startup_notice == nullptr) return 0;
  if (is_menu_or_enter(msg)) {
    ops().popup_close(s_startup_notice);
    s_startup_notice = nullptr;
    ops().start_password_popup(PASSWD_PURPOSE_CLOCK);
  }
  return 1;
}

int close_hdd_failure_box(dvr_message* msg) {
  if (s_hdd_failure_box == nullptr) return 0;
  if (is_menu_or_enter(msg)) {
    ops().popup_close(s_hdd_failure_box);
    s_hdd_failure_box = nullptr;
    buzzer_off();
    setstat_op_mode(OP_MODE_LIVE);
  }
  return 1;
}

int check_key_lock(dvr_message* msg) {
  if (!no_screen_at_take() || getconf_system_ptr()->key_lock != 1) return 0;
  if (msg->id < msg_key_num1 || msg->id >= msg_key_max) return 0;
  ops().start_password_popup(PASSWD_PURPOSE_KEY_LOCK);
  return 1;
}

void ptz_idle_timer(int mode_at_start, dvr_message* msg) {
  if (!is_key_message(msg->id)) return;
  if (getstat_op_mode() == OP_MODE_PTZ) {
    const sched_request req = {0, PTZ_IDLE_SECONDS, 0, ptz_idle_expired};
    req_sched_svc(SCHED_CLIENT_PTZ_IDLE, SCHED_CMD_START, &req);
  } else if (mode_at_start == OP_MODE_PTZ) {
    req_sched_svc(SCHED_CLIENT_PTZ_IDLE, SCHED_CMD_CANCEL, nullptr);
  }
}

int cdrom_cmd(int op) {
  char path[256];
  get_cdrom_info(path);
  plat_fd fd(plat_open(path, O_RDONLY | O_NONBLOCK));
  if (!fd.ok()) return -1;
  switch (op) {
    case CDROM_OPEN_TRAY:
      open_cdrom();
      return -1;
    case CDROM_CLOSE_TRAY:
      return plat_ioctl(fd.get(), CDROM_CLOSETRAY);
    case CDROM_MEDIA_STATUS: {
      // GET EVENT STATUS NOTIFICATION, polled, media class, 8 bytes.
      unsigned char answer[8] = {0};
      unsigned char sense[PLAT_CDROM_SENSE_BYTES] = {0};
      plat_cdrom_generic_command cgc;
      std::memset(&cgc, 0, sizeof cgc);
      cgc.cmd[0] = 0x4A;
      cgc.cmd[1] = 0x01;
      cgc.cmd[4] = 0x10;
      cgc.cmd[8] = sizeof answer;
      cgc.buffer = answer;
      cgc.buflen = sizeof answer;
      cgc.sense = sense;
      cgc.data_direction = PLAT_CGC_DATA_READ;
      // A drive that does not answer reports no medium.
      if (plat_ioctl(fd.get(), CDROM_SEND_PACKET, &cgc) != 0) return 0;
      return answer[5];
    }
    default:
      return -1;
  }
}

int handle_system_message(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_alarm:
    case msg_evt_alarm_in:
      ops().handle_event_monitoring(msg);
      return 0;
    case msg_evt_video_loss:
    case msg_evt_motion_detect:
    case msg_event_monitoring_end:
    case msg_ontimer:
      ops().handle_event_monitoring(msg);
      return 1;
    case msg_key_rec_lock:
      rec_lock_key();
      return 0;
    case msg_key_eject:
      eject_key();
      return 0;
    case msg_key_remocon_id:
      remote_id_popup(msg);
      return 1;
    case msg_dkey_num1:
    case msg_video_out_change:
      restart_for_monitor_out(msg);
      return 1;
    case msg_dkey_num2:
      restart_factory_default();
      return 1;
    case msg_dkey_num4:
      restart_factory_test();
      return 1;
    case msg_key_copy:
    case msg_key_shutdown:
      if (no_screen_at_take() && getstat_op_mode() == OP_MODE_LIVE)
        ops().start_password_popup(msg->id == msg_key_copy ? PASSWD_PURPOSE_BACKUP : PASSWD_PURPOSE_SHUTDOWN);
      return 1;
    case msg_rec_hddfull:
      disk_full();
      return 1;
    case msg_summer_time_start:
    case msg_summer_time_end:
      restart_for_summer_time(msg);
      return 1;
    case msg_change_rec_info:
      redraw_rec_states();
      return 1;
    case msg_sw_update:
      if (ops().swupgrade_from_upload() == 0) open_reboot_popup(REBOOT_SW_UPDATE);
      return 1;
    case msg_fan_info:
      fan_info(msg);
      return 1;
    case msg_system_init_done:
      if (getstat_ptr()->rtc_fail.load())
        startup_notice();
      else
        open_modal_popup3();
      return 1;
    case msg_system_time_change:
      getstat_ptr()->time_change_target = static_cast<int32_t>(msg->p1);
      open_reboot_popup(REBOOT_TIME_CHANGE);
      return 1;
    case msg_ptz_timeout:
      if (getstat_op_mode() == OP_MODE_PTZ) send_message(msg_key_ptz, 0, 0, 0, 1);
      return 1;
    case msg_saa7115_reset:
      board_system_msg_stub();
      return 1;
    case msg_autoseq_ch_change:
    case msg_draw_autoseq_icon:
      autoseq_redraw(msg);
      return 1;
    case msg_rec_key_release:
      if (msg->p1 == 0 && !getstat_popup_busy() && getstat_op_mode() == OP_MODE_LIVE)
        ops().start_password_popup(PASSWD_PURPOSE_REC_RELEASE);
      return 1;
    case msg_system_keyboard_init:
      unwind_ptz_screens();
      return 1;
    case msg_ptz_stop: {
      const int cam = getstat_single_channel();
      if (cam >= 0 && cam < DVR_CHANNELS) ops().ptz_cmd(cam, PTZ_STOP, 0, PTZ_MODE_SINGLE);
      return 1;
    }
    case msg_check_rec_lock_icon:
      ops().refresh_rec_lock_icon();
      return 1;
    case msg_hdd_failure:
      hdd_failure_box(msg);
      return 1;
    default:
      return 0;
  }
}

int controller_post_dispatch(dvr_message* msg) {
  const int mode_at_start = getstat_op_mode();
  if (msg->id == msg_hdd_defect) {
    setstat_hdd_problem(1);
    return 1;
  }
  if (close_startup_notice(msg)) return 1;
  if (check_key_lock(msg)) return 1;
  if (close_hdd_failure_box(msg)) return 1;
  if (route_msg_to_modal_popup3(msg)) return 1;
  int result = 0;
  if (is_system_message(msg->id)) result = handle_system_message(msg);
  if (no_screen_at_take()) handle_live_key(msg);
  if (is_key_message(msg->id)) ptz_idle_timer(mode_at_start, msg);
  return result;
}

bool controller_actions_startup_notice_shown() { return s_startup_notice != nullptr; }
bool controller_actions_hdd_failure_box_shown() { return s_hdd_failure_box != nullptr; }

void controller_actions_reset() {
  if (s_startup_notice) ops().popup_close(s_startup_notice);
  if (s_hdd_failure_box) ops().popup_close(s_hdd_failure_box);
  s_startup_notice = nullptr;
  s_hdd_failure_box = nullptr;
  modal_popup3_reset();
}
