/*
 * Brings the recorder up in dvrcore_main's fixed order, then hands the main thread to the
 * controller loop. Hooks go in first, then the first disk is found, the configuration is loaded
 * and saved, and the mux, codec, audio and input threads start. Next come the disk manager, the
 * screen bitmaps, the logs and the timer service, and the controller is initialized before the
 * first live screen. The microcontroller check either blocks before the first screen (earlier
 * build) or runs later on a detached thread; either way, micom_check_run halts the system when no
 * answer comes in time.
 */
#include "main_init.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "hal_audio_micom.h"
#include "hal_codec_at2041_api.h"
#include "hal_event_inputs.h"
#include "hal_mux_micom.h"
#include "hal_mux_micom_api.h"
#include "log_sys.h"
#include "main_controller.h"
#include "main_hooks.h"
#include "main_input.h"
#include "main_live.h"
#include "main_mux_state.h"
#include "main_sched.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "mid_fman_hdd.h"
#include "mid_osg_tvia.h"
#include "mid_storage_main.h"
#include "mid_util_first_hdd.h"
#include "mid_util_halt.h"
#include "mid_util_trace.h"
#include "mid_util_variant.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "plat_thread.h"

namespace {
// Empties the upload folder of network firmware uploads: every entry the
// shell pattern "%s1/upload/*" names (dot files stay, as with the pattern).
void empty_upload_folder(const char* prefix) {
  // The folder is the prefix plus "1/upload"; each entry not starting with a dot is removed with
  // everything under it.
  const std::string folder = std::string(prefix) + "1/upload";
  plat_dir d(plat_opendir(folder.c_str()));
  // A missing folder is not an error.
  if (!d) return;
  while (struct dirent* e = readdir(d.get())) {
    if (e->d_name[0] == '.') continue;
    plat_remove_all((folder + "/" + e->d_name).c_str());
  }
}

// Left by the disk monitor when it restarted the recorder for a failing disk.
constexpr const char* kRebootByMonitorDefect = "/root/reboot_by_monitor_defect";

void thread_check_micom() {
  plat_set_thread_name("micom_check");
  micom_check_run(fan_status_ready);
}

void note_reboot_by_monitor_defect() {
  if (!plat_exists(kRebootByMonitorDefect)) return;
  write_syslog(SYSLOG_DISK_FAIL, 0);
  plat_unlink(kRebootByMonitorDefect);
}
}  // namespace

void micom_check_run(int (*ready)()) {
  int count = 0;
  for (;;) {
    const int is_ready = ready();
    // Each pass calls ready, counts, sleeps 1 s and then returns on success. Diagnostics print
    // from the 32nd pass, and the 36th failed pass (count 36 > 35) gives up, so about 36 seconds
    // are allowed.
    if (count > 30) std::printf("###### is_checked_micom_fan(%d), count(%d)\n", is_ready, count);
    count++;
    plat_sleep(1);
    if (is_ready) {
      std::printf("############# Micom Init OK... \n");
      return;
    }
    if (count > 35) {
      std::printf("############# Micom Init Fail... restart\n");
      // On failure the microcontroller is reset, 10 s pass and the system halts, so the function
      // returns only on success.
      micom_reset(1);
      plat_sleep(10);
      HALT(HALT_MICOM_NO_ANSWER, nullptr);
    }
  }
}

int start_micom_check() {
  // plat_start_detached returns an error number, which is printed with strerror; the thread is
  // detached and never joined.
  if (const int rc = plat_start_detached(thread_check_micom); rc != 0) {
    TRACE_ERR("the microcontroller check cannot start (%s)\n", std::strerror(rc));
    return -1;
  }
  return 0;
}

// Mode 0 checks the mounted disks; any other mode reports the disks that are not mounted.
int check_hdd_mount(int mode) { return mode == 0 ? check_mounted_hdds() : report_unmounted_hdds(); }

int main_init_subsystems() {
  // The video standard is read before any hardware is set up, because the codec initialization
  // takes it.
  const int video_std = getstat_video_std();
  mux_reset_and_init();
  mux_board_init();
  at2041_init(video_std);
  audio_init();
  // Every thread start is attempted and the results are ORed, so the result is nonzero if any
  // start failed, without saying which.
  int rc = start_video_loss_thread();
  rc |= start_key_thread();
  rc |= start_motion_thread();
  rc |= start_alarm_thread();
  rc |= start_fan_thread();
  return rc;
}

int start_hddman() {
  sysstat* st = getstat_ptr();
  record_conf* rec = getconf_record_ptr();
  hdd_status* hs = get_hdd_status();
  // The disk status gets pointers into the status and record configuration records, so the disk
  // manager reads their current values; they are set before hddman_start.
  hs->time_offset = &st->time_offset;
  hs->auto_del_onoff = &rec->m_record_video.auto_del_onoff;
  hs->auto_del_date = &rec->m_record_video.auto_del_date;
  hs->no_hdd = &st->no_hdd;
  hddman_start();
  return 0;
}

int init_screen_geometry() {
  const int video_std = getstat_video_std();
  const monitoring_conf* mon = getconf_monitoring_ptr();
  const int monitor_out = mon->monitor_out;
  const int one_channel = mon->only_one_channel;
  // The disk manager starts here, before the bitmaps load.
  start_hddman();
  osg_load_bitmaps(video_std, monitor_out, getstat_ptr()->rtc_fail.load(), one_channel);
  const int width = osg_screen_width();
  const int height = osg_screen_height();
  // A screen width of 800 selects the wide on-screen layout.
  getstat_ptr()->wide_osd.store(width == 800 ? 1 : 0);
  std::printf("################## Swidth(%d), Sheight(%d)\n", width, height);
  return 0;
}

int dvrcore_main() {
  // The console is read line by line (and through pipes on the host).
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Hooks go in before any other call can reach through them.
  main_install_hooks();                                   // upward calls between the layers
  const time_t start = plat_time();                       // 1
  first_hdd_init();                                       // 2
  check_hdd_mount(0);                                     // 3
  std::printf("System start at %s", std::ctime(&start));  // 4
  std::fflush(stdout);

  char prefix[9];  // 5
  // get_first_hdd fills prefix and returns a positive value when a disk is found.
  if (get_first_hdd(prefix) > 0) {
    getstat_ptr()->no_hdd.store(0);
    empty_upload_folder(prefix);
  } else {
    std::printf("[%s]no hdd\n", "main");
    getstat_ptr()->no_hdd.store(1);
  }

  storage_man_sig_register();  // 6

  const std::string test_dat = std::string(prefix) + "3/test.dat";  // 7
  if (plat_exists(test_dat.c_str())) plat_unlink(test_dat.c_str());

  plat_symlink("/proc/self/fd", "/dev/fd");  // 8

  // The configuration is loaded and then written straight back.
  load_sysconf();  // 9
  save_sysconf();

  main_init_subsystems();  // 10
  init_screen_geometry();  // 11

  open_log_dbs();  // 12
  write_syslog(SYSLOG_SYSTEM_START, 0);
  // The earlier build notes a restart by the disk monitor as a disk failure.
  if (dvr_build_is_earlier()) note_reboot_by_monitor_defect();

  sched_svc_init();  // 13
  start_periodic_jobs();

  controller_init();  // 14

  // A present marker file means the last shutdown was orderly and the marker is removed; an absent
  // one is logged as a recovery from power failure.
  const int safe = plat_access("/root/safe_shutdown", F_OK);  // 15
  std::printf("Safe Shutdown : %d\n", safe);
  if (safe != 0)
    write_syslog(SYSLOG_POWER_FAILURE_RECOVERY, 0);
  else
    plat_unlink("/root/safe_shutdown");
  // The earlier build has no check thread: it waits here, before the first
  // screen, until the video-loss thread has read the microcontroller.
  if (dvr_build_is_earlier()) micom_check_run(get_vloss_read_flag);

  show_first_live_screen();                        // 16
  // init_done is set before msg_system_init_done is posted, so the handlers of that message see
  // the flag.
  setstat_init_done(1);                            // 17
  send_message(msg_system_init_done, 0, 0, 0, 1);  // 18

  // A 300 ms beep marks the end of start-up.
  buzzer_on();  // 19
  plat_msleep(300);
  buzzer_off();

  // The newer build checks the microcontroller only now, in the background.
  if (!dvr_build_is_earlier()) start_micom_check();  // 20
  check_hdd_mount(1);                                // 21
  std::fflush(stdout);
  // The controller loop takes over the main thread; dvrcore_main returns 0 only if the loop
  // returns.
  controller_main_loop();  // 22
  return 0;
}
