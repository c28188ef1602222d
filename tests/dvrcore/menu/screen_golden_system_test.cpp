// The step records of the System category's screens, the setup main
// screen, the battery-failure screen and the diagnostics screen
// (screen_golden_fixture.h).  After a change to these screens:
//   DVR_SCREEN_GOLDEN_UPDATE=1 build/host/tests/dvrcore_menu_tests --gtest_filter='screen_golden_*'
// rewrites tests/dvrcore/menu/golden/*.txt; the difference is then read
// line by line.
#include <cstdio>
#include <cstring>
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

// What the stand-ins of this family were asked, for the step records.
std::string g_sys_notes;
std::string take_sys_notes() {
  std::string n;
  n.swap(g_sys_notes);
  return n;
}
void note_sys(const std::string& s) { g_sys_notes += (g_sys_notes.empty() ? "" : ",") + s; }

// ---- the setup main screen ----

TEST(screen_golden_system, menumain) {
  golden_screen s{};
  s.name = "menumain";
  s.screen = get_menumain_menu;
  s.over_live = true;
  // The categories round, System's sub-list down and round, out of it.
  s.rows = "DDDDDDD D R DDDDDDDDDD M";
  s.edit = "";
  s.cancel = "M";  // leaves setup
  s.change = "DD";
  s.ok = "E";  // Monitoring opens
  s.ok_outcome.lands = golden_stand_in;
  s.prepare = [](screen_harness&) {
    menumain_set_reboot_popup(golden_stand_in);
    menumain_set_direct(2, golden_stand_in);
    for (int i = 0; i < 8; ++i) get_menumain_menu()->items[i].sub_selected = 0;
    skbd_reset();
    setstat_op_mode(OP_MODE_LIVE);
  };
  s.done = [](screen_harness&) {
    menumain_set_reboot_popup(nullptr);
    menumain_set_direct(2, get_monitoring_menu);
  };
  run_golden_screen("system", s);
}

// ---- Date/Time/Language ----

TEST(screen_golden_system, date) {
  golden_screen s{};
  s.name = "date";
  s.screen = get_date_menu;
  s.rows = "DDDDD D R";
  s.edit = "L U EDE R EUE";  // DST On, its start month one on
  s.cancel = "D R E";
  s.change = "DD EDE";  // date format DD-MM-YYYY
  s.ok = "UUU E";
  s.ok_outcome = {true, true, 0, 0};
  s.prepare = [](screen_harness&) {
    date_menu_set_reboot_popup(golden_stand_in);
    setstat_backup_run(0);
  };
  s.done = [](screen_harness&) { date_menu_set_reboot_popup(nullptr); };
  run_golden_screen("system", s);
}

// ---- Password ----

TEST(screen_golden_system, passwd) {
  golden_screen s{};
  s.name = "passwd";
  s.screen = get_passwd_menu;
  s.rows = "DDDDDD RRRR D R R";
  s.edit = "D E 1234 E 1234 E E";  // the administrator's password, confirmed
  s.cancel = "U R E";
  s.change = "D EDE";  // Password Lock: the other value
  s.ok = "UU E";
  s.ok_outcome = {true, true, 0, 1};
  s.prepare = [](screen_harness&) {
    getconf_system_ptr()->key_lock = 0;
    getconf_system_ptr()->rec_lock = 0;
  };
  run_golden_screen("system", s);
}

// ---- the log viewers, over a log of 20 entries ----

int sys_log_count() { return 20; }
void sys_log_entry(int i, log_entry_text* out) {
  std::snprintf(out->text, sizeof out->text, "entry %d", i + 1);
  out->time = 1426240800u + 60u * static_cast<uint32_t>(i);
}
const log_view_source kSysLogSource = {sys_log_count, sys_log_entry};

void log_viewer(const char* name, menu_getter screen) {
  golden_screen s{};
  s.name = name;
  s.screen = screen;
  // The buttons round; Prev, First, Next, Last.
  s.rows = "RRRRR RE LE RRE RE";
  s.edit = "";
  s.cancel = "R E";  // Exit
  s.change = "";
  s.ok = "M";
  s.prepare = [](screen_harness&) {
    log_view_set_source(0, &kSysLogSource);
    log_view_set_source(1, &kSysLogSource);
  };
  s.done = [](screen_harness&) {
    log_view_set_source(0, nullptr);
    log_view_set_source(1, nullptr);
  };
  run_golden_screen("system", s);
}

TEST(screen_golden_system, sys_log) { log_viewer("sys_log", get_sys_log_menu); }
TEST(screen_golden_system, event_log) { log_viewer("event_log", get_event_log_menu); }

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
  note_sys(std::string("upgrade ") + path);
  return 0;
}
const sysinfo_services kSysinfoServices = {sysinfo_refresh, sysinfo_find,    sysinfo_attach,
                                           sysinfo_detach,  sysinfo_version, sysinfo_upgrade};

TEST(screen_golden_system, sysinfo) {
  golden_screen s{};
  s.name = "sysinfo";
  s.screen = get_sysinfo_menu;
  s.rows = "R L U D";
  s.edit = "U E";  // the upgrade ticked
  s.cancel = "D R E";
  s.change = "U E D";
  s.ok = "E L E";  // the question answered OK: the upgrade and the restart
  s.ok_outcome.lands = golden_stand_in;
  s.notes = take_sys_notes;
  s.prepare = [](screen_harness&) {
    sysinfo_set_services(&kSysinfoServices);
    sysinfo_set_reboot_popup(golden_stand_in);
    setstat_enum_menu_reboot(-1);
    system_conf* sys = getconf_system_ptr();
    std::snprintf(sys->version, sizeof sys->version, "%s", "B3.45-K2.61a-V2.10_061120");
    const uint8_t mac[6] = {0x00, 0x1A, 0x2b, 0x3C, 0x4d, 0x5E};
    std::memcpy(sys->mac, mac, sizeof mac);
  };
  s.done = [](screen_harness&) {
    sysinfo_set_services(nullptr);
    sysinfo_set_reboot_popup(nullptr);
  };
  run_golden_screen("system", s);
}

// ---- Storage Setup: an ATA disk, a USB disk and a USB memory ----

stoinfo_row storage_row(uint32_t bus, uint32_t kind, uint32_t usage, uint32_t num, uint64_t used, uint64_t total) {
  stoinfo_row r{};
  r.bus = bus;
  r.kind = kind;
  r.usage = usage;
  r.num_dev = num;
  r.used = used;
  r.total = total;
  return r;
}
int storage_scan(stoinfo* info) {
  constexpr uint64_t kMiB = 1ull << 20, kGiB = 1ull << 30;
  std::memset(info, 0, sizeof *info);
  info->row[0] = storage_row(STORAGE_BUS_IDE, STORAGE_KIND_USB_HDD, INTER_USAGE, 2, 1536 * kMiB, 80 * kGiB);
  info->row[1] = storage_row(STORAGE_BUS_USB, STORAGE_KIND_USB_HDD, BACKUP_USAGE, 1, 0, 32 * kGiB);
  info->row[2] = storage_row(STORAGE_BUS_USB, STORAGE_KIND_USB_MEM, BACKUP_USAGE, 1, 900 * kMiB, kGiB);
  info->count = 3;
  return 0;
}
uint32_t storage_apply(const int*, const int*, int*, stoinfo*, int) {
  note_sys("apply");
  return 0;
}
int storage_close() { return 0; }
int storage_log(int code, int) {
  note_sys("log " + std::to_string(code));
  return 0;
}
const storage_setup_services kStorageServices = {storage_scan, storage_apply, storage_close, storage_log};

TEST(screen_golden_system, storage) {
  golden_screen s{};
  s.name = "storage";
  s.screen = get_storage_menu;
  // The device rows (the USB disk's two cells), the disk-end rows, Cancel.
  s.rows = "D D R L D D D D R";
  s.edit = "U EDE";  // Disk End Beep On
  s.cancel = "D R E";
  s.change = "UU EDE";  // Disk End Mode OverWrite
  s.ok = "D E";
  s.ok_outcome = {true, true, 0, 7};
  s.notes = take_sys_notes;
  s.prepare = [](screen_harness&) {
    storage_setup_set_services(&kStorageServices);
    disk_mode_conf& dm = getconf_system_ptr()->m_disk_mode;
    dm.disk_end_mode = 0;
    dm.disk_end_beep = 0;
    setstat_hdd_full(0);
  };
  s.done = [](screen_harness&) { storage_setup_set_services(nullptr); };
  run_golden_screen("system", s);
}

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
  note_sys(std::string("export ") + name + " " + std::to_string(skip_network) + std::to_string(overwrite) +
           std::to_string(to_usb));
  return 0;
}
int exim_import(const char* name, int skip_network, int from_usb) {
  note_sys(std::string("import ") + name + " " + std::to_string(skip_network) + std::to_string(from_usb));
  return 0;
}
const exim_services kEximServices = {exim_find, exim_list, exim_names, exim_export, exim_import};

TEST(screen_golden_system, export_import) {
  golden_screen s{};
  s.name = "export_import";
  s.screen = get_export_import_menu;
  s.rows = "D D R L U U";
  s.edit = "EDE D EDE D E";  // Import, the second file, the network settings ticked
  s.cancel = "D R E";
  s.change = "";
  s.ok = "DD E";  // Apply: the export under the proposed name
  s.notes = take_sys_notes;
  s.prepare = [](screen_harness&) {
    exim_set_services(&kEximServices);
    exim_set_reboot_popup(golden_stand_in);
    setstat_enum_menu_reboot(-1);
  };
  s.done = [](screen_harness&) {
    exim_set_services(nullptr);
    exim_set_reboot_popup(nullptr);
  };
  run_golden_screen("system", s);
}

// ---- Remote Control Device, a system keyboard attached ----

std::shared_ptr<sim_ptz> g_sys_rs485;

TEST(screen_golden_system, remote_ctrl) {
  golden_screen s{};
  s.name = "remote_ctrl";
  s.screen = get_remote_ctrl_menu;
  s.earlier = true;
  // The table's cells round, the Remocon line's two cells, the buttons.
  s.rows = "D RRRRRR D R L D R D";
  s.edit = "D R EDE";  // Baudrate 19200
  s.cancel = "D D R E";
  s.change = "DD R EUE";  // the remote-control ID one up
  s.ok = "D E";
  s.ok_outcome = {true, true, 0, 8};
  s.prepare = [](screen_harness&) {
    skbd_reset();
    g_sys_rs485 = sim_ptz_install();
    EXPECT_EQ(mid_serial_init(), 0);
    getconf_system_ptr()->m_remote_control = {1, 1, 4, 0, 1, 0, 0, 1, 5};
  };
  s.done = [](screen_harness&) {
    mid_serial_shutdown();
    skbd_reset();
    g_sys_rs485.reset();
  };
  run_golden_screen("system", s);
}

// ---- the battery-failure screen: no Cancel, OK restarts ----

std::string sys_nvram(const char* name) {
  char text[NVRAM_TEXT_MAX + 1] = {};
  if (nvram_get_config(name, text) != 0) return "(none)";
  return text;
}
std::shared_ptr<sim_ds1307> g_sys_rtc;
std::string g_sys_nvram_seen;
// The board settings the screens write, when they change.
std::string sys_nvram_notes() {
  std::string now = sys_nvram("MAC_ADDRESS") + " " + sys_nvram("HOST_NAME") + " " + sys_nvram("VIDEO_OUT");
  std::string n = take_sys_notes();
  if (now != g_sys_nvram_seen) n += (n.empty() ? "" : ",") + std::string("nvram ") + now;
  g_sys_nvram_seen = now;
  return n;
}
void sys_rtc_prepare(screen_harness& h) {
  rtc_close();
  g_sys_rtc = sim_rtc_register(h.sandbox().root());
  EXPECT_EQ(nvram_set_config("MAC_ADDRESS", "00:11:22:33:44:1F"), 0);
  g_sys_nvram_seen = "";
  sys_nvram_notes();
}

// The model the screen offers is kept between openings for the program's
// run: every run starts on the first (and leaves it so).
void first_model(screen_harness& h) {
  h.open(get_date_time_setup_menu());
  if (dts_get_state().model != 0) {
    for (uint32_t k : golden_keys("DD EDE")) h.key(k);
  }
  EXPECT_EQ(dts_get_state().model, 0);
  menu_exit();
}

TEST(screen_golden_system, date_time_setup) {
  golden_screen s{};
  s.name = "date_time_setup";
  s.screen = get_date_time_setup_menu;
  s.rows = "DDDD D U";
  s.edit = "U EUR UR UE";  // MAC byte 0 one up, byte 1 one up, byte 2 one up
  s.cancel = "DD E RL E";  // OK, the question answered Cancel: the screen stays
  s.cancel_outcome.leaves = false;
  s.change = "DD EDE";  // the other model
  s.ok = "DDD E L E";
  s.ok_outcome.changes = true;
  s.ok_outcome.lands = golden_stand_in;
  s.notes = sys_nvram_notes;
  s.prepare = [](screen_harness& h) {
    sys_rtc_prepare(h);
    dts_set_reboot_popup(golden_stand_in);
    setstat_enum_menu_reboot(-1);
    setstat_op_mode(0);
    getstat_ptr()->time_change_target = 0;
    first_model(h);
  };
  s.done = [](screen_harness& h) {
    first_model(h);
    dts_set_reboot_popup(nullptr);
    rtc_close();
    g_sys_rtc.reset();
  };
  run_golden_screen("system", s);
}

// ---- the diagnostics screen: no way out but Exit, which restarts ----

void diag_start_stand_in(int row) {
  note_sys("test " + std::to_string(row));
  diag_set_result(1);
}
int diag_message_stand_in(int, dvr_message*) { return 0; }
const diag_tests kDiagStandIn = {diag_start_stand_in, diag_message_stand_in};
int diag_no_console(char*, int) { return -1; }

TEST(screen_golden_system, diag) {
  golden_screen s{};
  s.name = "diag";
  s.screen = get_diag_menu;
  s.over_live = true;
  s.rows = "DDDDDDDDDDD D R L U";
  s.edit = "E";  // the model toggled
  s.cancel = "";
  s.cancel_outcome.leaves = false;
  s.change = "U U E";
  s.ok = "D E";  // Exit: the restart
  s.ok_outcome.lands = golden_stand_in;
  s.notes = sys_nvram_notes;
  s.prepare = [](screen_harness& h) {
    sys_rtc_prepare(h);
    EXPECT_EQ(nvram_set_config("MAC_ADDRESS", "00:1C:84:12:34:56"), 0);
    sys_nvram_notes();
    diag_set_tests(&kDiagStandIn);
    diag_set_console_reader(diag_no_console);
    diag_set_reboot_popup(golden_stand_in);
    getstat_ptr()->cd_present = 0;
  };
  s.done = [](screen_harness&) {
    diag_set_tests(nullptr);
    diag_set_console_reader(nullptr);
    diag_set_reboot_popup(nullptr);
    getstat_ptr()->diag_mode = 0;
    rtc_close();
    g_sys_rtc.reset();
  };
  run_golden_screen("system", s);
}

}  // namespace
