// The step records of the System category's screens, the setup main
// screen, the battery-failure screen and the diagnostics screen
// (screen_golden_fixture.h).  After a change to these screens:
//   DVR_SCREEN_GOLDEN_UPDATE=1 build/host/tests/dvrcore_menu_tests --gtest_filter='*screen_golden_*'
// rewrites tests/dvrcore/menu/golden/*.txt; the difference is then read
// line by line.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "hal_nvram_rtc_ds1307.h"
#include "hal_skbd_testing.h"
#include "main_conf_export_import.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_date_time.h"
#include "menu_date_time_setup.h"
#include "menu_date_time_setup_testing.h"
#include "menu_date_time_testing.h"
#include "menu_diag.h"
#include "menu_diag_testing.h"
#include "menu_export_import.h"
#include "menu_export_import_testing.h"
#include "menu_main.h"
#include "menu_main_testing.h"
#include "menu_monitoring.h"
#include "menu_passwd_setup.h"
#include "menu_remote_ctrl.h"
#include "menu_storage_setup.h"
#include "menu_storage_setup_testing.h"
#include "menu_sys_log.h"
#include "menu_sys_log_testing.h"
#include "menu_system_info2.h"
#include "menu_system_info2_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_storage_api.h"
#include "mid_serial_rtx.h"
#include "mid_serial_rtx_testing.h"
#include "mid_storage_main.h"
#include "screen_golden_fixture.h"
#include "sim_ptz.h"
#include "sim_rtc_ds1307.h"

namespace {

// ---- the setup main screen ----

void menumain_prepare(screen_harness&) {
  menumain_set_reboot_popup(golden_stand_in);
  menumain_set_direct(2, golden_stand_in);
  for (int i = 0; i < 8; ++i) get_menumain_menu()->items[i].sub_selected = 0;
  skbd_reset();
  setstat_op_mode(OP_MODE_LIVE);
}
void menumain_done(screen_harness&) {
  menumain_set_reboot_popup(nullptr);
  menumain_set_direct(2, get_monitoring_menu);
}

// ---- Date/Time/Language, Password ----

void date_prepare(screen_harness&) {
  date_menu_set_reboot_popup(golden_stand_in);
  setstat_backup_run(0);
}
void date_done(screen_harness&) { date_menu_set_reboot_popup(nullptr); }

void passwd_prepare(screen_harness&) {
  getconf_system_ptr()->key_lock = 0;
  getconf_system_ptr()->rec_lock = 0;
}

// ---- the log viewers, over a log of 20 entries ----

int sys_log_count() { return 20; }
void sys_log_entry(int i, log_entry_text* out) {
  std::snprintf(out->text, sizeof out->text, "entry %d", i + 1);
  out->time = 1426240800u + 60u * static_cast<uint32_t>(i);
}
const log_view_source kSysLogSource = {sys_log_count, sys_log_entry};
void logs_prepare(screen_harness&) {
  log_view_set_source(0, &kSysLogSource);
  log_view_set_source(1, &kSysLogSource);
}
void logs_done(screen_harness&) {
  log_view_set_source(0, nullptr);
  log_view_set_source(1, nullptr);
}

// ---- System Information, with an upgrade image on a USB memory ----

const uint8_t kSysGuid[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
int sysinfo_refresh() { return 0; }
int sysinfo_find(uint8_t* guid, int) {
  std::memcpy(guid, kSysGuid, sizeof kSysGuid);
  return 1;
}
int sysinfo_attach(const uint8_t*, char* mount) {
  std::snprintf(mount, STORAGE_TEXT, "%s", "/mnt/sdb1");
  return 0;
}
int sysinfo_detach(const uint8_t*) { return 0; }
int sysinfo_version(const char*, char* text) {
  std::snprintf(text, 40, "%s", "B1.02-K2.06-V1.30_070502");
  return 0;
}
int sysinfo_upgrade(const char* path) {
  golden_note(std::string("upgrade ") + path);
  return 0;
}
const sysinfo_services kSysinfoServices = {sysinfo_refresh, sysinfo_find,    sysinfo_attach,
                                           sysinfo_detach,  sysinfo_version, sysinfo_upgrade};
void sysinfo_prepare(screen_harness&) {
  sysinfo_set_services(&kSysinfoServices);
  sysinfo_set_reboot_popup(golden_stand_in);
  setstat_enum_menu_reboot(-1);
  system_conf* sys = getconf_system_ptr();
  std::snprintf(sys->version, sizeof sys->version, "%s", "B3.45-K2.61a-V2.10_061120");
  const uint8_t mac[6] = {0x00, 0x1A, 0x2b, 0x3C, 0x4d, 0x5E};
  std::memcpy(sys->mac, mac, sizeof mac);
}
void sysinfo_done(screen_harness&) {
  sysinfo_set_services(nullptr);
  sysinfo_set_reboot_popup(nullptr);
}

// ---- Storage Setup: an ATA disk, a USB disk and a USB memory ----

int storage_scan(stoinfo* info) {
  constexpr uint64_t kMiB = 1ull << 20, kGiB = 1ull << 30;
  std::memset(info, 0, sizeof *info);
  info->row[0] = {{}, STORAGE_BUS_IDE, STORAGE_KIND_USB_HDD, INTER_USAGE, 2, 1536 * kMiB, 80 * kGiB};
  info->row[1] = {{}, STORAGE_BUS_USB, STORAGE_KIND_USB_HDD, BACKUP_USAGE, 1, 0, 32 * kGiB};
  info->row[2] = {{}, STORAGE_BUS_USB, STORAGE_KIND_USB_MEM, BACKUP_USAGE, 1, 900 * kMiB, kGiB};
  info->count = 3;
  return 0;
}
uint32_t storage_apply(const int*, const int*, int*, stoinfo*, int) {
  golden_note("apply");
  return 0;
}
int storage_close() { return 0; }
int storage_log(int code, int) {
  golden_note("log " + std::to_string(code));
  return 0;
}
const storage_setup_services kStorageServices = {storage_scan, storage_apply, storage_close, storage_log};
void storage_prepare(screen_harness&) {
  storage_setup_set_services(&kStorageServices);
  disk_mode_conf& dm = getconf_system_ptr()->m_disk_mode;
  dm.disk_end_mode = 0;
  dm.disk_end_beep = 0;
  setstat_hdd_full(0);
}
void storage_done(screen_harness&) { storage_setup_set_services(nullptr); }

// ---- Export/Import, with one USB memory holding two exports ----

int exim_find() { return 1; }
int exim_list() { return 2; }
int exim_names(char* names) {
  std::memset(names, 0, 2 * CONF_EXPORT_NAME_SLOT);
  std::snprintf(names, CONF_EXPORT_NAME_SLOT, "%s", "15031200.dat");
  std::snprintf(names + CONF_EXPORT_NAME_SLOT, CONF_EXPORT_NAME_SLOT, "%s", "15031300.dat");
  return 0;
}
int exim_export(const char* name, int skip_network, int overwrite, int to_usb) {
  golden_note(std::string("export ") + name + " " + std::to_string(skip_network) + std::to_string(overwrite) +
              std::to_string(to_usb));
  return 0;
}
int exim_import(const char* name, int skip_network, int from_usb) {
  golden_note(std::string("import ") + name + " " + std::to_string(skip_network) + std::to_string(from_usb));
  return 0;
}
const exim_services kEximServices = {exim_find, exim_list, exim_names, exim_export, exim_import};
void exim_prepare(screen_harness&) {
  exim_set_services(&kEximServices);
  exim_set_reboot_popup(golden_stand_in);
  setstat_enum_menu_reboot(-1);
}
void exim_done(screen_harness&) {
  exim_set_services(nullptr);
  exim_set_reboot_popup(nullptr);
}

// ---- Remote Control Device, a system keyboard attached ----

std::shared_ptr<sim_ptz> g_sys_rs485;
void remote_prepare(screen_harness&) {
  skbd_reset();
  g_sys_rs485 = sim_ptz_install();
  EXPECT_EQ(mid_serial_init(), 0);
  getconf_system_ptr()->m_remote_control = {1, 1, 4, 0, 1, 0, 0, 1, 5};
}
void remote_done(screen_harness&) {
  mid_serial_shutdown();
  skbd_reset();
  g_sys_rs485.reset();
}

// ---- the board settings of the battery-failure and diagnostics screens ----

std::shared_ptr<sim_ds1307> g_sys_rtc;
std::string sys_nvram(const char* name) {
  char text[NVRAM_TEXT_MAX + 1] = {};
  if (nvram_get_config(name, text) != 0) return "(none)";
  return text;
}
std::string sys_nvram_notes() {
  return "nvram " + sys_nvram("MAC_ADDRESS") + " " + sys_nvram("HOST_NAME") + " " + sys_nvram("VIDEO_OUT");
}
void sys_rtc_prepare(screen_harness& h, const char* mac) {
  rtc_close();
  g_sys_rtc = sim_rtc_register(h.sandbox().root());
  EXPECT_EQ(nvram_set_config("MAC_ADDRESS", mac), 0);
}
void sys_rtc_done() {
  rtc_close();
  g_sys_rtc.reset();
}

// The model the battery-failure screen offers is kept between openings
// for the program's run: every run starts on the first (and leaves it so).
void first_model(screen_harness& h) {
  h.open(get_date_time_setup_menu());
  if (dts_get_state().model != 0) {
    for (uint32_t k : golden_keys("DD EDE")) h.key(k);
  }
  EXPECT_EQ(dts_get_state().model, 0);
  menu_exit();
}
void dts_prepare(screen_harness& h) {
  sys_rtc_prepare(h, "00:11:22:33:44:1F");
  dts_set_reboot_popup(golden_stand_in);
  setstat_enum_menu_reboot(-1);
  setstat_op_mode(0);
  getstat_ptr()->time_change_target = 0;
  first_model(h);
}
void dts_done(screen_harness& h) {
  first_model(h);
  dts_set_reboot_popup(nullptr);
  sys_rtc_done();
}

void diag_start_stand_in(int row) {
  golden_note("test " + std::to_string(row));
  diag_set_result(1);
}
int diag_message_stand_in(int, dvr_message*) { return 0; }
const diag_tests kDiagStandIn = {diag_start_stand_in, diag_message_stand_in};
int diag_no_console(char*, int) { return -1; }
void diag_prepare(screen_harness& h) {
  sys_rtc_prepare(h, "00:1C:84:12:34:56");
  diag_set_tests(&kDiagStandIn);
  diag_set_console_reader(diag_no_console);
  diag_set_reboot_popup(golden_stand_in);
  getstat_ptr()->cd_present = 0;
}
void diag_done(screen_harness&) {
  diag_set_tests(nullptr);
  diag_set_console_reader(nullptr);
  diag_set_reboot_popup(nullptr);
  getstat_ptr()->diag_mode = 0;
  sys_rtc_done();
}

// The log viewers: the buttons round; Prev, First, Next, Last; Exit; MENU.
golden_screen log_viewer(const char* name, menu_getter screen) {
  return golden(name, screen, "RRRRR RE LE RRE RE", "", "R E", "", "M").with(logs_prepare, logs_done);
}

const golden_screen kSystemScreens[] = {
    // The categories round, System's sub-list down and round, out of it;
    // MENU leaves setup; Monitoring opens.
    golden("menumain", get_menumain_menu, "DDDDDDD D R DDDDDDDDDD M", "", "M", "DD", "E")
        .over_live_view()
        .landing_on(golden_stand_in)
        .with(menumain_prepare, menumain_done),
    // DST On and its start month one on; the date format DD-MM-YYYY.
    golden("date", get_date_menu, "DDDDD D R", "L U EDE R EUE", "D R E", "DD EDE", "UUU E")
        .announcing(0, 0)
        .with(date_prepare, date_done),
    // The administrator's password typed and confirmed; Password Lock's
    // other value.
    golden("passwd", get_passwd_menu, "DDDDDD RRRR D R R", "D E 1234 E 1234 E E", "U R E", "D EDE", "UU E")
        .announcing(0, 1)
        .with(passwd_prepare),
    log_viewer("sys_log", get_sys_log_menu),
    log_viewer("event_log", get_event_log_menu),
    // The upgrade ticked; then asked, answered OK: the upgrade and the
    // restart.
    golden("sysinfo", get_sysinfo_menu, "R L U D", "U E", "D R E", "U E D", "E L E")
        .landing_on(golden_stand_in)
        .with(sysinfo_prepare, sysinfo_done),
    // The device rows (the USB disk's two cells), the disk-end rows; Disk
    // End Beep On; Disk End Mode OverWrite.
    golden("storage", get_storage_menu, "D D R L D D D D R", "U EDE", "D R E", "UU EDE", "D E")
        .announcing(0, 7)
        .with(storage_prepare, storage_done),
    // Import, the second file, the network settings ticked; Apply: the
    // export under the proposed name.
    golden("export_import", get_export_import_menu, "D D R L U U", "EDE D EDE D E", "D R E", "", "DD E")
        .with(exim_prepare, exim_done),
    // The table's cells round, the Remocon line's two cells, the buttons;
    // Baudrate 19200; the remote-control ID one up.
    golden("remote_ctrl", get_remote_ctrl_menu, "D RRRRRR D R L D R D", "D R EDE", "D D R E", "DD R EUE", "D E")
        .announcing(0, 8)
        .with(remote_prepare, remote_done)
        .in_earlier_build(),
    // No Cancel: OK asks, Cancel keeps the screen.  MAC bytes 0-2 one up;
    // the other model, then OK answered OK: the restart.
    golden("date_time_setup", get_date_time_setup_menu, "DDDD D U", "U EUR UR UE", "DD E RL E", "DD EDE", "DDD E L E")
        .cancel_staying()
        .changing()
        .landing_on(golden_stand_in)
        .noting(sys_nvram_notes)
        .with(dts_prepare, dts_done),
    // No way out but Exit, which restarts: the rows, the buttons, the model
    // toggled.
    golden("diag", get_diag_menu, "DDDDDDDDDDD D R L U", "E", "", "U U E", "D E")
        .over_live_view()
        .cancel_staying()
        .landing_on(golden_stand_in)
        .noting(sys_nvram_notes)
        .with(diag_prepare, diag_done),
};

class screen_golden_system : public ::testing::TestWithParam<golden_screen> {};
TEST_P(screen_golden_system, screen) { run_golden_screen("system", GetParam()); }
INSTANTIATE_TEST_SUITE_P(steps, screen_golden_system, ::testing::ValuesIn(kSystemScreens), golden_test_name);

}  // namespace
