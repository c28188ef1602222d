// The reboot popup: the orderly end of the recorder (see the header for the
// reasons and their exit codes).
#include "menu_popup_reboot.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "log_sys.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "mid_fman_search.h"
#include "mid_osg_draw.h"
#include "mid_osg_popup.h"
#include "mid_util_first_hdd.h"
#include "mid_util_halt.h"
#include "mid_util_string.h"
#include "net_connect.h"
#include "plat_clock.h"
#include "plat_cmd.h"
#include "plat_fs.h"
#include "plat_thread.h"

namespace {

// The source name the halt records carry.
const char kSource[] = "menu_popup_reboot";

// Markers the board's start-up scripts read.
const char kSafeShutdown[] = "/root/safe_shutdown";
const char kFirstBoot[] = "/root/FIRST_BOOT";
const char kRearSpot[] = "/root/rear_spot";
const char kMarkKeyRec[] = "/root/mark_key_rec";
// The factory test program, after the first disk's prefix.
const char kFactoryTestProgram[] = "1/bin/JIG_MAIN_BOARD";

constexpr int kLanguagePowerOff54 = 5;  // power off in this language ends with 54
constexpr time_t kSummerShift = 3600;   // seconds summer time moves the clock
constexpr unsigned kNetStopPause = 1;   // seconds after stopping the link

struct reboot_popup_state {
  int reason = REBOOT_MENU;
  time_t opened = 0;  // board seconds at opening
  popup_rec* popup = nullptr;
  bool ending = false;  // the reason is being carried out: the program ends
};
reboot_popup_state s_reboot;

// Sleeps REBOOT_PAUSE_TIMEOUT_S of the board's clock and posts the time-out.
void reboot_timeout_thread() {
  plat_set_thread_name("reboot_timeout");
  plat_sleep(REBOOT_PAUSE_TIMEOUT_S);
  send_message(msg_system_timeout, 0, 0, 0, 1);
}

void reboot_popup_initfunc() {
  s_reboot.opened = plat_time();
  menu_cancel_live_modes();
  setstat_event_state(0);
  setstat_popup_busy(1);
  s_reboot.reason = getstat_enum_menu_reboot();
  s_reboot.ending = false;
  stat_word* ack = getstat_pause_ack_ptr();
  for (int i = 0; i < PAUSE_ACK_COUNT; ++i) ack[i].store(0);
  send_message(msg_system_pause, 0, 0, 0, 1);
  // Without the time-out the popup waits for every answer.
  if (const int rc = plat_start_detached(reboot_timeout_thread); rc != 0)
    std::fprintf(stderr, "no thread for the pause time-out (%s)\n", std::strerror(rc));
}

void reboot_popup_draw() {
  const char16_t* lines[3];
  int count = 1;
  if (s_reboot.reason == REBOOT_POWER_OFF) {
    lines[0] = lang_text(lang_reboot_power_off);
  } else if (s_reboot.reason == REBOOT_SW_UPDATE) {
    lines[0] = lang_text(lang_reboot_upload1);
    lines[1] = lang_text(lang_reboot_upload2);
    lines[2] = lang_text(lang_reboot_upload3);
    count = 3;
  } else {
    lines[0] = lang_text(lang_reboot_other);
  }
  // Drawn once per opening: the box stays until the program ends.
  if (s_reboot.popup == nullptr) s_reboot.popup = popup_init(lines, count, nullptr, POPUP_MESSAGE, -1);
}

// The popup never gives the screen back; a framework that leaves it anyway
// (only tests do) finds the save stack as it was.
void reboot_popup_exitfunc() {
  if (s_reboot.popup != nullptr) popup_close(s_reboot.popup);
  s_reboot.popup = nullptr;
}

// ---- the reasons ---------------------------------------------------------------

// Removes what was recorded after `t` (the clock is about to move back to it).
void remove_recordings_after(time_t t) {
  search_query q{};
  q.time = static_cast<uint32_t>(t);
  if (change_system_time(&q) != 0) std::fprintf(stderr, "%s: recordings after %ld not removed\n", kSource, long(t));
}

void set_clock_chip(time_t t) {
  if (rtc_set_time(t) != 1) std::fprintf(stderr, "%s: clock not set to %ld\n", kSource, long(t));
}

void time_change() {
  save_sysconf();
  const time_t requested = static_cast<time_t>(static_cast<uint32_t>(getstat_ptr()->time_change_target.load()));
  const time_t now = plat_time();
  const time_t target = requested + (now - s_reboot.opened);
  std::fprintf(stderr, "%s: time change now(%ld) target(%ld)\n", kSource, long(now), long(target));
  if (target < now) {
    std::fprintf(stderr, "!!!!! DB Arrange for Time Change...\n");
    remove_recordings_after(target);
    std::fprintf(stderr, "!!!!! DB Arrange for Time Change...done\n");
  }
  write_syslog(SYSLOG_TIME_CHANGE, 0);
  set_clock_chip(requested + (plat_time() - s_reboot.opened) + 1);
}

void power_off() {
  const int mode = getconf_network_ptr()->m_mode.mode;
  if (mode == NET_MODE_ADSL) {
    // Its failure changes nothing: the link ends with the program anyway.
    if (plat_run({"ppp-off"}) != 0) std::fprintf(stderr, "%s: ppp-off failed\n", kSource);
    plat_sleep(kNetStopPause);
  } else if (mode == NET_MODE_DHCP) {
    kill_process("udhcpc");
    plat_sleep(kNetStopPause);
  }
  plat_sync();
}

void factory_default() {
  load_default_sysconf(getconf_ptr());
  save_sysconf();
  write_syslog(SYSLOG_FACTORY_DEFAULT, 0);
  save_video_out_env();
  plat_unlink(kMarkKeyRec);
}

void toggle_rear_spot() {
  const int rc = plat_exists(kRearSpot) ? plat_unlink(kRearSpot) : plat_touch(kRearSpot);
  if (rc != 0) std::fprintf(stderr, "%s: %s not changed\n", kSource, kRearSpot);
}

// Carries out the reason; its exit code.
int carry_out(int reason) {
  switch (reason) {
    case REBOOT_POWER_OFF:
      power_off();
      return getconf_system_ptr()->m_date_time.lang == kLanguagePowerOff54 ? HALT_POWER_OFF_LANG5 : HALT_POWER_OFF;
    case REBOOT_MONITOR_OUT:
      save_video_out_env();
      return HALT_REBOOT;
    case REBOOT_TIME_CHANGE:
      time_change();
      return HALT_REBOOT;
    case REBOOT_DST_START:
      write_syslog(SYSLOG_TIME_CHANGE, 0);
      set_clock_chip(plat_time() + kSummerShift);
      return HALT_REBOOT;
    case REBOOT_DST_END: {
      write_syslog(SYSLOG_TIME_CHANGE, 0);
      const time_t back = plat_time() - kSummerShift;
      remove_recordings_after(back);
      set_clock_chip(back);
      return HALT_REBOOT;
    }
    case REBOOT_FACTORY_TEST:
      return HALT_SERVICE;
    case REBOOT_FACTORY_DEFAULT:
      factory_default();
      return HALT_REBOOT;
    case REBOOT_SW_UPDATE:
      return HALT_SOFTWARE_UPDATE;
    case REBOOT_SPOT_TOGGLE:
      toggle_rear_spot();
      return HALT_REBOOT;
    default:
      return HALT_REBOOT;
  }
}

// The exit code of the diagnostics mode (the factory test).
int factory_test_exit() {
  char prefix[16];
  if (get_first_hdd(prefix) != 1) return HALT_FACTORY_TEST_NO_PROGRAM;
  char program[64];
  std::snprintf(program, sizeof program, "%s%s", prefix, kFactoryTestProgram);
  if (!plat_exists(program)) return HALT_FACTORY_TEST_NO_PROGRAM;
  if (plat_touch(kFirstBoot) != 0) std::fprintf(stderr, "%s: %s not made\n", kSource, kFirstBoot);
  return HALT_FACTORY_TEST;
}

[[noreturn]] void go_on() {
  s_reboot.ending = true;
  int code = carry_out(s_reboot.reason);
  write_syslog(SYSLOG_SYSTEM_SHUTDOWN, 0);
  if (plat_touch(kSafeShutdown) != 0) std::fprintf(stderr, "%s: %s not made\n", kSource, kSafeShutdown);
  osg_clear_screen();
  if (getstat_diag_mode()) code = factory_test_exit();
  halt_program(code, kSource, __LINE__, nullptr);
}

bool pauses_all_answered() {
  const stat_word* ack = getstat_pause_ack_ptr();
  for (int i = 0; i < PAUSE_ACK_COUNT; ++i)
    if (ack[i].load() != 1) return false;
  return true;
}

int popup_reboot_action(dvr_message* msg) {
  if (msg->id != msg_sub_system_paused && msg->id != msg_system_timeout) return 0;
  if (s_reboot.ending) return 0;
  if (msg->id == msg_sub_system_paused) {
    const uintptr_t sub = msg->p1;
    std::fprintf(stderr, "[%s]%d:SYSTEM PAUSED (%d)\n", __func__, __LINE__, static_cast<int>(sub));
    if (sub >= PAUSE_ACK_COUNT) {
      std::fprintf(stderr, "%s: pause answer of an unknown sub-system %lu ignored\n", kSource,
                   static_cast<unsigned long>(sub));
      return 0;
    }
    const sysstat* st = getstat_ptr();
    if (st->rtc_fail.load() == 0 && getstat_hdd_problem() == 0) {
      getstat_pause_ack_ptr()[sub].store(1);
      if (!pauses_all_answered()) return 0;
    }
  }
  go_on();
}

menu_desc s_screen = make_menu()
                         .initfunc(reboot_popup_initfunc)
                         .exitfunc(reboot_popup_exitfunc)
                         .action(popup_reboot_action)
                         .draw(reboot_popup_draw);

}  // namespace

menu_desc* get_reboot_popup_menu() { return &s_screen; }

const lang_text_row lang_reboot_power_off = lang_same_text(u"Now processing shutdown..");
const lang_text_row lang_reboot_upload1 = lang_same_text(u"Now uploading files...");
const lang_text_row lang_reboot_upload2 = lang_same_text(u"It can take max two minutes.");
const lang_text_row lang_reboot_upload3 = lang_same_text(u"And system will be rebooted.");
const lang_text_row lang_reboot_other = lang_same_text(u"Now rebooting ...");
