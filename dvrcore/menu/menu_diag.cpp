// The factory diagnostics screen (menu_diag.h): the opening's factory reset,
// the rows and buttons with their own cursor, AUTO RUN, the MAC entry from
// the serial console, the model toggle, "Exit" with the factory exit codes,
// and the one watchdog thread of the tests that wait for an input.
#include "menu_diag.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "hal_audio_micom.h"
#include "hal_nvram_rtc_ds1307.h"
#include "main_msg.h"
#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_diag_testing.h"
#include "menu_diag_tests.h"
#include "menu_page.h"
#include "menu_popup_reboot.h"
#include "mid_osg_live.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "net_connect.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "plat_thread.h"
#include "plat_wait.h"

namespace {

// When this file exists at opening, the screen runs in front-panel mode with DIAG_FRONT_ROWS rows.
constexpr const char* kFrontDiagMarker = "/root/front_diag";
// Name texts are written with snprintf into buffers of this size, so a longer name is cut to 19
// characters.
constexpr int kNameLen = 20;  // the rows' 8-bit name texts
constexpr int kTextMax = 64;
// Layout: the table position of the setup screens, 24-line rows of 23-line
// cells, a 300-wide name cell and the value cell right of it.
constexpr int kTableX = 32;
// The wide values apply when the usable width is 720 or more (see wide()).
constexpr int kTableXWide = 72;
constexpr int kTableY = 90;
constexpr int kCellHeight = 23;
constexpr int kNameWidth = 300;
constexpr int kValueSpare = 364;
constexpr int kValueSpareWide = 444;
constexpr int kCellMargin = 10;
constexpr uint32_t kCellState = 0x21;
constexpr int kTextState = 0x10;
constexpr int kWideWidth = 720;
// Buttons from the usable area's right edge (wide: 720 or more).
constexpr int kCpuX = -284;
constexpr int kCpuXWide = -324;
constexpr int kExitX = -128;
constexpr int kExitXWide = -168;
// Values of s_button, which also index s_buttons.
constexpr int kButtonCpu = 0;
constexpr int kButtonExit = 1;
// The watchdog: a test that waited longer than this for an input fails.
constexpr uint64_t kActivityLimitMs = 3000;
// The watchdog ticks about once a second while a test waits. A wait over 3000 ms sends
// msg_diag_timeout at the next tick, and again at every tick until the activity is cleared.
constexpr unsigned kWatchdogPeriodS = 1;
// The MAC entry: one console line of at most this many characters.
constexpr int kConsoleLine = 128;
constexpr size_t kMacLineLen = 13;  // 12 hexadecimal digits and the newline
// The factory's own address, given to a board whose entry was refused.
constexpr uint8_t kFactoryDefaultMac[6] = {0x00, 0x1C, 0x84, 0x00, 0x00, 0x01};
// The addresses of the factory's test jig, written with every MAC entry.
constexpr uint8_t kJigServer[4] = {192, 168, 1, 201};
constexpr uint8_t kJigIp[4] = {192, 168, 1, 200};
constexpr uint8_t kJigGateway[4] = {192, 168, 1, 1};
constexpr uint8_t kJigNetmask[4] = {255, 255, 255, 0};

// The row names in DIAG row order. They are copied into s_names at each opening, then rows 0 and 6
// may be renamed.
const char kRowNames[DIAG_ROWS][kNameLen] = {
    "AUTO RUN", "KEY INPUT TEST", "ALARM IN/OUT", "BEEP",     "RS485", "NETWORK", "SUB IDE (CDROM)",
    "USB HDD",  "LIVE A/V",       "PLAYBACK A/V", "RTC Test", "MAC",   "MODEL"};
constexpr const char* kFrontRow0 = "FRONT DIAG";
constexpr const char* kNoDriveRow6 = "SUB IDE (NONE)";

// ---- state ----
char s_names[DIAG_ROWS][kNameLen] = {};
// Per-row result. Test rows hold DIAG_RESULT_* values, the USB row an index from 0 to 3, and the
// model row a DIAG_MODEL_* value.
int s_result[DIAG_ROWS] = {};
// Runs from 0 to s_row_count, where s_row_count itself means the button line.
int s_cur_row = 0;
int s_button = kButtonCpu;
int s_row_count = DIAG_ROWS;
bool s_front = false;
bool s_cdrom = false;
bool s_auto_run = false;
// While set, diag_action refuses key messages. Other messages, such as the watchdog's time-out,
// still get through.
std::atomic<bool> s_busy{false};
// Set through diag_set_test_running. While it is on, row messages go to the tests and ENTER on the
// MAC row is ignored.
std::atomic<bool> s_running{false};
popup_rec* s_popup = nullptr;
char16_t s_title[kTextMax] = {};
// Computed in set_title_and_buttons from the usable width.
int s_value_width = 0;
button_rec s_buttons[2] = {};
char16_t s_popup_text[kTextMax] = {};

// Replaced through diag_set_tests. A null argument there falls back to the board's own tests.
const diag_tests* s_tests = diag_board_tests();
// Null means mac_entry reads from stdin.
diag_console_reader s_console = nullptr;
menu_getter s_reboot_popup = get_reboot_popup_menu;

// The watchdog's shared words: the activity time (board milliseconds, 0 for
// none), woken when a test starts to wait.
std::atomic<uint64_t> s_activity_ms{0};
// Counts every watchdog tick, including ticks with no activity, and is read by
// diag_watchdog_ticks.
std::atomic<uint64_t> s_ticks{0};
// The watchdog lives as long as the process: its lock and condition are
// never destroyed, so the end of the program finds them whole.
struct watch_words {
  std::mutex lock;
  plat_cond cond;
  plat_thread thread;
};
// Created on first use by whichever of start_watchdog or diag_set_activity calls first. It is
// never deleted, so static destruction at exit cannot tear down the mutex or condition the
// detached thread waits on.
watch_words& watch() {
  static watch_words* w = new watch_words;
  return *w;
}
// The exchange lets only the first caller start the thread. It is reset when the start fails, so a
// later opening tries again.
std::atomic<bool> s_watchdog_started{false};

void diag_initfunc();
void diag_exitfunc();
void diag_draw();

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .buttons(s_buttons, 2)
                         .initfunc(diag_initfunc)
                         .exitfunc(diag_exitfunc)
                         .action(diag_action)
                         .draw(diag_draw);

bool wide() { return osg_usable_width() >= kWideWidth; }
int table_x() { return osg_left_margin() + (wide() ? kTableXWide : kTableX); }
int table_y() { return osg_top_margin() + kTableY; }

// ---- texts ----

const char* result_text(int row) {
  // The USB row has its own texts. On other rows an unknown value gives an empty text, and
  // NO_DEVICE is named only on the sub IDE row.
  const int r = s_result[row];
  if (row == DIAG_ROW_USB) {
    static const char* const kUsb[] = {"OK", "MEMORY FAIL", "HDD FAIL", "MEMORY/HDD  FAIL"};
    if (r >= 0 && r <= 3) return kUsb[r];
    return "...";
  }
  if (r == DIAG_RESULT_NONE) return "...";
  if (r == DIAG_RESULT_FAIL) return "FAIL";
  if (r == DIAG_RESULT_OK) return "OK";
  if (row == DIAG_ROW_SUB_IDE && r == DIAG_RESULT_NO_DEVICE) return "NO Device";
  return "";
}

// The value cell's text of a row (null: none).
const char* value_text(int row, char* buf, size_t size) {
  // AUTO RUN has no value, and null draws its value cell without text.
  if (row == DIAG_ROW_AUTO_RUN) return nullptr;
  if (row == DIAG_ROW_MAC) {
    // The MAC row shows the address held in the configuration, which mac_entry and read_nvram_mac
    // keep up to date.
    const uint8_t* m = getconf_system_ptr()->mac;
    std::snprintf(buf, size, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
  }
  if (row == DIAG_ROW_MODEL) return s_result[row] == DIAG_MODEL_7382 ? "ZRK7382" : "ZRK7380";
  return result_text(row);
}

// focused_cell 0 focuses the name cell, 1 the value cell, and any other value neither.
void draw_row(int row, int focused_cell) {
  char buf[kTextMax];
  draw_diag_cell_txt(row, 0, CELL_DRAW_ALL, focused_cell == 0, s_names[row]);
  const char* v = value_text(row, buf, sizeof buf);
  draw_diag_cell_txt(row, 1, CELL_DRAW_ALL, focused_cell == 1, v);
}
// A row drawn with its name cell focused or plain.
void draw_row_focus(int row, bool focused) { draw_row(row, focused ? 0 : -1); }
void draw_value(int row, bool focused) {
  char buf[kTextMax];
  draw_diag_cell_txt(row, 1, CELL_DRAW_ALL, focused, value_text(row, buf, sizeof buf));
}

// s_cur_row equal to s_row_count means the focus is on the buttons rather than on a row.
bool on_button_line() { return s_cur_row == s_row_count; }

void draw_cursor(bool focused) {
  if (on_button_line())
    menu_draw_button(&s_buttons[s_button], focused);
  else
    draw_row_focus(s_cur_row, focused);
}

// ---- the watchdog ----

void watchdog_tick() {
  // Read once, so the zero test and the elapsed time use the same value.
  const uint64_t since = s_activity_ms.load();
  s_ticks.fetch_add(1);
  if (since == 0) return;
  // Example: activity set at 10000 ms and a tick at 13001 ms gives 3001, above 3000, so a time-out
  // is queued.
  if (plat_mono_ms() - since > kActivityLimitMs) (void)send_message(msg_diag_timeout, 0, 0, 0, 1);
}

void watchdog_loop() {
  plat_set_thread_name("diag_watchdog");
  for (;;) {
    {
      std::unique_lock<std::mutex> g(watch().lock);
      // The predicate is checked under the same lock that diag_set_activity holds while storing,
      // so a notify cannot be lost between the check and the wait.
      watch().cond.wait(g, [] { return s_activity_ms.load() != 0; });
    }
    // Sleeps outside the lock, so diag_set_activity never waits on the watchdog.
    plat_sleep(kWatchdogPeriodS);
    watchdog_tick();
  }
}

// One watchdog for the program: later openings find it running.
void start_watchdog() {
  if (s_watchdog_started.exchange(true)) return;
  if (watch().thread.start(watchdog_loop) != 0) {
    std::fprintf(stderr, "menu_diag: no watchdog thread\n");
    s_watchdog_started = false;
    return;
  }
  watch().thread.detach();
}

// ---- the opening ----

void read_nvram_mac() {
  // The buffer is zeroed and a failed read is ignored. An unread text has length 0, so every byte
  // of the address becomes 0.
  char text[NVRAM_TEXT_MAX + 1] = {};
  (void)nvram_get_config("MAC_ADDRESS", text);
  diag_mac_from_nvram_text(text, getconf_system_ptr()->mac);
}

// The factory defaults, saved; the fields that come from the board (the MAC
// address, the monitor output, the video standard and the running
// firmware's version text, which the defaults leave empty) are put back.
void factory_reset() {
  // The board's own values are saved before the defaults overwrite the whole record.
  const int32_t monitor_out = getconf_monitoring_ptr()->monitor_out;
  char version[CONF_VERSION_LEN];
  std::memcpy(version, getconf_system_ptr()->version, sizeof version);
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    load_default_sysconf(getconf_ptr());
  }
  (void)save_sysconf();
  // After the save, the MAC is read back from NVRAM into the configuration and the version,
  // monitor output and video standard are put back.
  read_nvram_mac();
  std::memcpy(getconf_system_ptr()->version, version, sizeof version);
  getconf_monitoring_ptr()->monitor_out = monitor_out;
  getconf_system_ptr()->video_std = getstat_video_std();
  request_reconnect_network();
}

// The title names the running firmware's version (kept by the reset).
void set_title_and_buttons() {
  char title[kTextMax];
  std::snprintf(title, sizeof title, "Diag Mode(%s)", getconf_system_ptr()->version);
  wstr_from_str(s_title, kTextMax, title);
  s_screen.title = s_title;
  const int right = osg_left_margin() + osg_usable_width();
  // Example: a usable width of 640 is narrow, giving 640 - 364 = 276. A width of 720 is wide,
  // giving 720 - 444 = 276 as well.
  s_value_width = osg_usable_width() - (wide() ? kValueSpareWide : kValueSpare);
  s_buttons[kButtonCpu] = button_rec{right + (wide() ? kCpuXWide : kCpuX), 0, u"CPU TEST"};
  s_buttons[kButtonExit] = button_rec{right + (wide() ? kExitXWide : kExitX), 0, u"Exit"};
}

// Settings the tests want, in memory only: no event pre/post recording, the
// audio of cameras 1-4 on.
void test_settings() {
  // Changed in memory only. They are not saved here, and the defaults loaded on exit replace them.
  event_conf* ev = getconf_event_ptr();
  for (auto& cam : ev->m_event_record.cams) {
    cam.pre = 0;
    cam.post = 0;
  }
  camera_conf* cams = getconf_camera_ptr();
  for (int i = 0; i < 4; ++i) cams->m_camera_config.cams[i].audio = 1;
}

void diag_initfunc() {
  setstat_op_mode(OP_MODE_DIAG_TEST);
  s_cur_row = 0;
  s_button = kButtonCpu;
  s_running = false;
  s_auto_run = false;
  s_activity_ms = 0;
  // A popup left open from an earlier visit is closed before the state is rebuilt.
  if (s_popup != nullptr) {
    (void)popup_close(s_popup);
    s_popup = nullptr;
  }
  std::memcpy(s_names, kRowNames, sizeof s_names);
  for (int& r : s_result) r = DIAG_RESULT_NONE;
  s_result[DIAG_ROW_MODEL] = DIAG_MODEL_7380;
  // The reset comes before set_title_and_buttons so that the title shows the version the reset put
  // back.
  factory_reset();
  set_title_and_buttons();
  getstat_ptr()->diag_mode = 1;
  set_live_clock_run(0);
  s_cdrom = getstat_ptr()->cd_present.load() != 0;
  // Without a CD drive, row 6 is renamed and marked NO_DEVICE. The arrow keys then skip it.
  if (!s_cdrom) {
    std::snprintf(s_names[DIAG_ROW_SUB_IDE], kNameLen, "%s", kNoDriveRow6);
    s_result[DIAG_ROW_SUB_IDE] = DIAG_RESULT_NO_DEVICE;
  }
  s_front = plat_exists(kFrontDiagMarker);
  s_row_count = s_front ? DIAG_FRONT_ROWS : DIAG_ROWS;
  // In front-panel mode row 0 is renamed and the cursor starts on the key test.
  if (s_front) {
    std::snprintf(s_names[DIAG_ROW_AUTO_RUN], kNameLen, "%s", kFrontRow0);
    s_cur_row = DIAG_ROW_KEY;
  }
  start_watchdog();
  test_settings();
  s_busy = false;
  osg_tv_dac_onoff(1);
  osg_crt_dac_onoff(1);
  (void)mux_set_freeze(0);
  std::printf("[Diag] diagnostics screen opened (%d rows)\n", s_row_count);
  std::fflush(stdout);
}

// On leaving, the defaults are loaded under the mutex and saved again, so the in-memory test
// settings do not persist.
void diag_exitfunc() {
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    load_default_sysconf(getconf_ptr());
  }
  (void)save_sysconf();
  (void)board_config_stub();
  std::printf("-------------------------12321321321\n");
  std::fflush(stdout);
}

void diag_draw() {
  for (int row = 0; row < s_row_count; ++row) draw_row_focus(row, row == s_cur_row);
}

// ---- the MAC entry ----

int read_stdin_line(char* buf, int size) {
  // fgets keeps the newline when it fits, so the returned length counts it. End of input or a read
  // error gives -1.
  if (std::fgets(buf, size, stdin) == nullptr) return -1;
  return static_cast<int>(std::strlen(buf));
}

// Formats four bytes as a dotted address. Only the server address is echoed to the console.
void set_nvram_address(const char* name, const uint8_t a[4], bool print) {
  char text[20];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  if (print) std::printf("%s --- \n", text);
  (void)nvram_set_config(name, text);
}

// The address goes both to the configuration and to NVRAM as colon-separated hex.
void store_mac(const uint8_t mac[6]) {
  std::memcpy(getconf_system_ptr()->mac, mac, 6);
  char text[20];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  (void)nvram_set_config("MAC_ADDRESS", text);
}

// The console read runs inside diag_action on the screen's thread, so no other message is handled
// until a line or end of input arrives. Auto run ends here.
void mac_entry() {
  s_auto_run = false;
  read_nvram_mac();
  draw_row(DIAG_ROW_MAC, 1);
  char line[kConsoleLine] = {};
  // A reader set through diag_set_console_reader replaces stdin.
  const int n = (s_console != nullptr ? s_console : read_stdin_line)(line, sizeof line);
  if (n < 0) {
    // No console (end of input, a read error): the board keeps its address.
    std::printf("[Diag] Mac input: no console line, MAC unchanged\n");
  } else {
    uint8_t mac[6];
    // Only a 13-character line is accepted. Example: "0A0B0C0D0E0F\n" gives the bytes 0A, 0B, 0C,
    // 0D, 0E, 0F. A line of any other length stores the factory default address instead.
    if (diag_mac_from_console_line(line, static_cast<size_t>(n), mac) == 0) {
      std::printf("[Diag] Mac input %s", line);
      store_mac(mac);
      char text[20];
      std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
      std::printf("[Diag] Mac input %s\n", text);
    } else {
      store_mac(kFactoryDefaultMac);
      std::printf("Invald MAC\n");
    }
  }
  draw_value(DIAG_ROW_MAC, false);
  // The jig addresses are written after every entry, including one with no console line.
  set_nvram_address("SERVER_ADDRESS", kJigServer, true);
  set_nvram_address("IP_ADDRESS", kJigIp, false);
  set_nvram_address("GATEWAY", kJigGateway, false);
  set_nvram_address("NETMASK", kJigNetmask, false);
  std::printf("[LEAVE] MAC\n");
  std::fflush(stdout);
  draw_row_focus(DIAG_ROW_MAC, true);
}

// ---- commands ----

void start_test(int row) {
  if (s_tests != nullptr && s_tests->start != nullptr) s_tests->start(row);
}

// The chosen model goes into the host-name environment before the power-off reboot popup opens.
void exit_command() {
  (void)save_host_name_env(s_result[DIAG_ROW_MODEL]);
  setstat_op_mode(OP_MODE_DIAG_TEST);
  setstat_enum_menu_reboot(REBOOT_POWER_OFF);
  menu_change(s_reboot_popup != nullptr ? s_reboot_popup() : get_reboot_popup_menu());
}

bool is_arrow(uint32_t id) {
  return id == msg_key_left || id == msg_key_right || id == msg_key_up || id == msg_key_down;
}

}  // namespace

menu_desc* get_diag_menu() { return &s_screen; }

void diag_set_tests(const diag_tests* tests) { s_tests = tests != nullptr ? tests : diag_board_tests(); }

// Order of handling: keys are dropped while busy, then an open popup, then the current row's test,
// then arrows, then ENTER. After running do_command, ENTER still returns 0.
int diag_action(dvr_message* msg) {
  if (s_busy && is_key_message(msg->id)) return 0;
  if (s_popup != nullptr) {
    const int used = popup_key(s_popup, msg);
    // Only ENTER closes the popup. Answer 0, the first button, is recorded as a passed test.
    if (used && msg->id == msg_key_enter) {
      const int answer = popup_close(s_popup);
      s_popup = nullptr;
      diag_set_result(answer == 0);
    }
    return used;
  }
  if (diag_row_action(s_cur_row, msg)) return 1;
  if (is_arrow(msg->id)) {
    handle_up_down_key(msg);
    return 1;
  }
  if (msg->id == msg_key_enter) do_command();
  return 0;
}

// ENTER on the MAC row starts the console entry only while no test is running.
int diag_row_action(int row, dvr_message* msg) {
  if (row == DIAG_ROW_MAC && msg->id == msg_key_enter && !s_running) {
    mac_entry();
    return 1;
  }
  // A row's test gets the message while a test runs. It also gets the watchdog's time-out when no
  // test runs.
  if (row >= 0 && row < s_row_count && s_tests != nullptr && s_tests->message != nullptr) {
    // A running test takes its messages; the audio/video rows also their
    // time-out after the thread's walk.
    if (s_running || msg->id == msg_diag_timeout) return s_tests->message(row, msg);
  }
  return 0;
}

// Outside front-panel mode, UP from row 0 wraps to the button line with Exit selected. DOWN from
// the button line goes to row 0. Without a CD drive, row 6 is skipped in both directions, for
// example UP from 7 lands on 5.
void handle_up_down_key(dvr_message* msg) {
  const uint32_t id = msg->id;
  const bool sideways = id == msg_key_left || id == msg_key_right;
  if (sideways && !s_front) {
    // LEFT and RIGHT only switch the buttons.
    if (!on_button_line()) return;
    menu_draw_button(&s_buttons[s_button], 0);
    s_button = s_button == kButtonCpu ? kButtonExit : kButtonCpu;
    menu_draw_button(&s_buttons[s_button], 1);
    return;
  }
  draw_cursor(false);
  if (s_front) {
    // Front-panel mode: every arrow alternates the key test and the buttons.
    s_cur_row = on_button_line() ? DIAG_ROW_KEY : s_row_count;
  } else if (id == msg_key_up) {
    if (s_cur_row == 0) {
      s_cur_row = s_row_count;
      s_button = kButtonExit;
    } else {
      --s_cur_row;
      if (s_cur_row == DIAG_ROW_SUB_IDE && !s_cdrom) --s_cur_row;
    }
  } else if (on_button_line()) {
    s_cur_row = 0;
  } else {
    ++s_cur_row;
    if (s_cur_row == DIAG_ROW_SUB_IDE && !s_cdrom) ++s_cur_row;
  }
  draw_cursor(true);
}

void do_command() {
  if (on_button_line()) {
    if (s_button == kButtonCpu)
      start_test(DIAG_CPU_TEST);
    else
      exit_command();
    return;
  }
  int row = s_cur_row;
  // AUTO RUN moves the cursor to the key test and starts it. diag_set_result then chains each
  // following row.
  if (row == DIAG_ROW_AUTO_RUN) {
    s_auto_run = true;
    draw_row_focus(DIAG_ROW_AUTO_RUN, false);
    s_cur_row = row = DIAG_ROW_KEY;
    draw_row_focus(row, true);
  }
  // Rows from the key test to RTC start their tests. The model row toggles between the two models.
  // The MAC row is handled in diag_row_action instead.
  if (row >= DIAG_ROW_KEY && row <= DIAG_ROW_RTC) {
    start_test(row);
  } else if (row == DIAG_ROW_MODEL) {
    s_result[row] = s_result[row] == DIAG_MODEL_7382 ? DIAG_MODEL_7380 : DIAG_MODEL_7382;
    draw_value(row, false);
  }
}

// The result goes to the current row. The USB row keeps the raw value, and other rows map nonzero
// to OK and zero to FAIL.
void diag_set_result(int value) {
  const int row = s_cur_row;
  if (row < 0 || row >= DIAG_ROWS) return;
  s_result[row] = row == DIAG_ROW_USB ? value : (value != 0 ? DIAG_RESULT_OK : DIAG_RESULT_FAIL);
  draw_row_focus(row, true);
  // During auto run, a result on a row before MAC queues DOWN and ENTER, which starts the next
  // row. A result on the MAC row queues only DOWN and ends auto run.
  if (!s_auto_run || row > DIAG_ROW_MAC) return;
  (void)send_message(msg_key_down, 0, 0, 0, 1);
  if (row < DIAG_ROW_MAC)
    (void)send_message(msg_key_enter, 0, 0, 0, 1);
  else
    s_auto_run = false;
}

void draw_diag_cell_txt(int row, int cell, int flags, int focused, const char* text) {
  const cell_rec name{kCellMargin, kNameWidth, kCellState};
  const cell_rec value{kCellMargin, s_value_width, kCellState};
  // The name cell starts at table_x() and the value cell 300 to its right.
  const int x = table_x() + (cell == 0 ? 0 : kNameWidth);
  char16_t wide_text[kTextMax] = {};
  if (text != nullptr) wstr_from_str(wide_text, kTextMax, text);
  menu_draw_cell_ex(x, table_y(), row, cell == 0 ? &name : &value, kCellHeight, text != nullptr ? wide_text : nullptr,
                    kTextState, flags, focused);
}

bool diag_test_running() { return s_running; }
void diag_set_test_running(bool on) { s_running = on; }

// 0 means no activity, so a clock reading of 0 is stored as 1. The value is stored under the
// watchdog's lock before the notify, which wakes the thread.
void diag_set_activity(bool on) {
  if (!on) {
    s_activity_ms = 0;
    return;
  }
  uint64_t now = plat_mono_ms();
  if (now == 0) now = 1;
  {
    std::lock_guard<std::mutex> g(watch().lock);
    s_activity_ms = now;
  }
  watch().cond.notify_all();
}

// Any earlier popup is closed first. s_popup_text lives at file level, so the text outlives this
// call.
void diag_ask(const char* question) {
  diag_close_popup();
  wstr_from_str(s_popup_text, kTextMax, question);
  const char16_t* lines[1] = {s_popup_text};
  s_popup = popup_init(lines, 1, nullptr, POPUP_QUESTION, -1);
}

void diag_show_message(const char* text) {
  diag_close_popup();
  wstr_from_str(s_popup_text, kTextMax, text);
  const char16_t* lines[1] = {s_popup_text};
  s_popup = popup_init(lines, 1, nullptr, POPUP_MESSAGE, -1);
}

void diag_close_popup() {
  if (s_popup == nullptr) return;
  (void)popup_close(s_popup);
  s_popup = nullptr;
}

void diag_set_busy(bool on) { s_busy = on; }

// A character that is not hex reads as 0, and so does the '\0' that ends a one-character text.
// Example: "3F" gives 63, "G1" gives 1, and "A" gives 160.
int parse_hex_byte(const char* text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  if (text == nullptr || text[0] == '\0') return 0;
  return nibble(text[0]) << 4 | nibble(text[1]);
}

// Pairs are read 3 characters apart, at 0, 3, 6 and so on. Bytes that start past the text's end
// are 0. Example: "12:34" has length 5, giving 12, 34, 0, 0, 0, 0.
void diag_mac_from_nvram_text(const char* text, uint8_t mac[6]) {
  const size_t len = text != nullptr ? std::strlen(text) : 0;
  for (size_t i = 0; i < 6; ++i) {
    const size_t at = 3 * i;
    mac[i] = at < len ? static_cast<uint8_t>(parse_hex_byte(text + at)) : 0;
  }
}

// The length must be exactly 13. The twelve characters before the last are read as six pairs with
// no separators, and the last character is not examined.
int diag_mac_from_console_line(const char* line, size_t len, uint8_t mac[6]) {
  if (line == nullptr || len != kMacLineLen) return -1;
  char pair[3] = {};
  for (size_t i = 0; i < 6; ++i) {
    pair[0] = line[2 * i];
    pair[1] = line[2 * i + 1];
    mac[i] = pair[0] == '\0' ? 0 : static_cast<uint8_t>(parse_hex_byte(pair));
  }
  return 0;
}

// ---- test access ----

void diag_set_console_reader(diag_console_reader reader) { s_console = reader; }
// A null getter is allowed, and exit_command then opens the program's own reboot popup.
void diag_set_reboot_popup(menu_getter getter) { s_reboot_popup = getter; }

diag_state diag_get_state() {
  diag_state st{};
  st.cur_row = s_cur_row;
  st.button = s_button;
  st.row_count = s_row_count;
  st.front = s_front;
  st.auto_run = s_auto_run;
  st.cdrom = s_cdrom;
  st.popup = s_popup != nullptr;
  st.running = s_running;
  st.activity_ms = s_activity_ms;
  std::memcpy(st.result, s_result, sizeof st.result);
  std::memcpy(st.row6_name, s_names[DIAG_ROW_SUB_IDE], kNameLen);
  std::memcpy(st.row0_name, s_names[DIAG_ROW_AUTO_RUN], kNameLen);
  return st;
}

uint64_t diag_watchdog_ticks() { return s_ticks; }
bool diag_watchdog_started() { return s_watchdog_started; }
