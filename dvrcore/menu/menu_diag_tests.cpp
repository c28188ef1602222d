// The diagnostics rows' board tests (menu_diag_tests.h).
#include "menu_diag_tests.h"

#include <dirent.h>
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "devif_rtc.h"
#include "hal_audio_micom.h"
#include "hal_mux_micom_api.h"
#include "hal_skbd.h"
#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_cd_test.h"
#include "menu_diag_av.h"
#include "menu_diag_cpu.h"
#include "menu_diag_net.h"
#include "menu_diag_tests_testing.h"
#include "menu_page.h"
#include "mid_fman_storage_api.h"
#include "mid_serial_rtx.h"
#include "mid_util_first_hdd.h"
#include "mid_util_string.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "ptz_control.h"

namespace {

// "rm -rf <folder>/*": every entry not beginning with '.'.
void empty_folder(const std::string& folder) {
  // All the names are gathered inside this scope first, and only then removed, so nothing is
  // removed while the directory is still being read; every name that begins with '.' is skipped,
  // hidden entries included.
  std::vector<std::string> names;
  {
    plat_dir d(plat_opendir(folder.c_str()));
    if (!d) return;
    while (struct dirent* e = readdir(d.get()))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  // Each result is ignored, so an entry that cannot be removed does not stop the others.
  for (const std::string& n : names) (void)plat_remove_all((folder + "/" + n).c_str());
}

// ---- the key input test ----

constexpr int kSkbdIndicators = 11;  // the system keyboard's indicator item
constexpr unsigned kBeepS = 2;

// The panel's keys in the order the test asks for them after the number
// keys: {key, next key, text shown for the next key}.
struct key_step {
  uint32_t key;
  uint32_t next;
  const char* text;
};
// Each entry's next is the key of the entry after it, so the chain runs from EJECT to ENTER; ENTER
// has no entry of its own, which is how next_key reports the end.
constexpr key_step kKeySteps[] = {
    {msg_key_eject, msg_key_mode, "KEY MODE"},      {msg_key_mode, msg_key_audio, "KEY AUDIO"},
    {msg_key_audio, msg_key_alarm, "KEY ALARM"},    {msg_key_alarm, msg_key_ptz, "KEY PTZ"},
    {msg_key_ptz, msg_key_zoom, "KEY ZOOM"},        {msg_key_zoom, msg_key_freeze, "KEY FREEZE"},
    {msg_key_freeze, msg_key_search, "KEY SEARCH"}, {msg_key_search, msg_key_menu, "KEY MENU"},
    {msg_key_menu, msg_key_rec, "KEY REC"},         {msg_key_rec, msg_key_fb, "KEY BACK_PLAY"},
    {msg_key_fb, msg_key_stop, "KEY STOP"},         {msg_key_stop, msg_key_play, "KEY PLAY"},
    {msg_key_play, msg_key_ff, "KEY FAST_PLAY"},    {msg_key_ff, msg_key_left, "KEY LEFT"},
    {msg_key_left, msg_key_right, "KEY RIGHT"},     {msg_key_right, msg_key_up, "KEY UP"},
    {msg_key_up, msg_key_down, "KEY DOWN"},         {msg_key_down, msg_key_enter, "KEY ENTER"},
};

// The key the key test waits for; it is reset to the first number key both on start and on end, so
// every run begins at "KEY 01".
uint32_t s_expected_key = msg_key_num1;

// Switches four outputs together: record, the system keyboard's indicator item, the event state
// and backup.
void indicators(int on) {
  rec_indicator(on);
  (void)skbd_send_state(kSkbdIndicators, on);
  setstat_event_state(on);
  backup_indicator(on);
}

void show_key_text(const char* text) {
  draw_diag_cell_txt(DIAG_ROW_KEY, 0, CELL_DRAW_ALL, 0, "KEY INPUT TEST");
  draw_diag_cell_txt(DIAG_ROW_KEY, 1, CELL_DRAW_ALL, 1, text);
}

// The running flag and the activity are cleared before the result is set, and the indicators are
// turned off, on a pass and on a time-out alike.
void end_key_test(int result) {
  diag_set_test_running(false);
  s_expected_key = msg_key_num1;
  diag_set_activity(false);
  diag_set_result(result);
  indicators(0);
}

// The next key after `key`, and its text; false after ENTER (the end).
bool next_key(uint32_t key, uint32_t* next, char* text, size_t size) {
  // The next id is key + 1, which relies on the number key ids being consecutive; the text prints
  // that value with two digits.
  if (key >= msg_key_num1 && key < msg_key_num16) {
    *next = key + 1;
    std::snprintf(text, size, "KEY %02d", static_cast<int>(key + 1));
    return true;
  }
  if (key == msg_key_num16) {
    // With a drive present, EJECT is asked for next and the drive is marked busy; without one,
    // EJECT is skipped and MODE comes next.
    const bool drive = getstat_ptr()->cd_present.load() != 0;
    if (drive) setstat_cd_busy(1);  // EJECT must not open the tray meanwhile
    *next = drive ? msg_key_eject : msg_key_mode;
    std::snprintf(text, size, "%s", drive ? "KEY EJECT" : "KEY MODE");
    return true;
  }
  for (const key_step& s : kKeySteps) {
    if (s.key != key) continue;
    // The busy mark set before EJECT is cleared once EJECT has been pressed.
    if (key == msg_key_eject) setstat_cd_busy(0);
    // The indicators light at FF and stay lit until end_key_test turns them off.
    if (key == msg_key_ff) indicators(1);
    *next = s.next;
    std::snprintf(text, size, "%s", s.text);
    return true;
  }
  // Only a key with no entry, which in the chain is ENTER, gets here; the caller counts this as
  // the pass.
  return false;
}

void key_test_start() {
  diag_set_test_running(true);
  s_expected_key = msg_key_num1;
  show_key_text("KEY 01");
  // Arming the activity starts the wait for the first key; each accepted key arms it again, so the
  // time-out counts from the last correct key.
  diag_set_activity(true);
}

int key_test_message(dvr_message* msg) {
  // A time-out fails the test with result 0.
  if (msg->id == msg_diag_timeout) {
    end_key_test(0);
    return 1;
  }
  // A wrong key is consumed but does not re-arm the activity, so wrong presses do not win more
  // time.
  if (msg->id != s_expected_key) return 1;  // used and ignored
  diag_set_activity(true);
  char text[32];
  uint32_t next = 0;
  // The expected key was pressed; a false return means it was ENTER, and the test passes with 1.
  if (!next_key(msg->id, &next, text, sizeof text)) {
    end_key_test(1);
    return 1;
  }
  s_expected_key = next;
  show_key_text(text);
  return 1;
}

// ---- the alarm inputs and outputs ----

constexpr int kAlarmInputs = CONF_SENSORS;
constexpr int kAlarmOutputs = 4;
constexpr int kSensorOff = 0;
constexpr int kSensorNormallyOpen = 1;
constexpr unsigned kAlarmOutS = 2;

int s_alarm_index = 0;  // the next input expected (0-based); 16: all came

// Every input to `state`, and the configuration to the board.
void set_sensor_states(int state) {
  // The sensors are changed in a working copy, copied back into the event configuration and then
  // sent to the board, so the board sees every sensor's new state in one update.
  event_alarm_conf work = conf_working_copy(&getconf_event_ptr()->m_event_alarm);
  for (alarm_sensor& s : work.sensor) s.state = state;
  (void)conf_copy_back(&getconf_event_ptr()->m_event_alarm, work);
  (void)mux_update_event_config();
}

void show_alarm_text(const char* text) {
  draw_diag_cell_txt(DIAG_ROW_ALARM, 0, CELL_DRAW_ALL, 0, "ALARM IN/OUT");
  draw_diag_cell_txt(DIAG_ROW_ALARM, 1, CELL_DRAW_ALL, 1, text);
}

void alarm_test_start() {
  // The index, mask and sensors are reset only when no test runs; a repeated start keeps
  // s_alarm_index and only redraws and re-arms.
  if (!diag_test_running()) {
    diag_set_test_running(true);
    s_alarm_index = 0;
    setstat_alarm_mask(0);
    set_sensor_states(kSensorNormallyOpen);
  }
  show_alarm_text("ALARM_IN 01");
  diag_set_activity(true);
}

void set_alarm_outputs(int value) {
  for (int n = 0; n < kAlarmOutputs; ++n) (void)mux_alarm_out(n, value);
}

int alarm_test_message(dvr_message* msg) {
  // On a time-out the sensors are set back to off and the row fails; the outputs are not touched,
  // since they are only switched on in the ALARM branch below.
  if (msg->id == msg_diag_timeout) {
    diag_set_test_running(false);
    diag_set_activity(false);
    set_sensor_states(kSensorOff);
    diag_set_result(DIAG_RESULT_FAIL);
    return 1;
  }
  // p1 is a bitmask and only the bit of the expected input counts, so inputs must come in order:
  // with index 2, p1 0x4 advances and 0x2 is ignored; after the sixteenth, "ALARM RESET" asks for
  // the ALARM key.
  if (msg->id == msg_evt_alarm_in && s_alarm_index < kAlarmInputs && (msg->p1 & (uintptr_t{1} << s_alarm_index)) != 0) {
    diag_set_activity(true);
    ++s_alarm_index;
    char text[24];
    if (s_alarm_index < kAlarmInputs)
      std::snprintf(text, sizeof text, "ALARM_IN %02d", s_alarm_index + 1);
    else
      std::snprintf(text, sizeof text, "ALARM RESET");
    show_alarm_text(text);
    return 1;
  }
  // ALARM is taken only after every input came; the outputs are on while the question is asked and
  // for kAlarmOutS seconds after it returns, and the running flag is cleared last.
  if (msg->id == msg_key_alarm && s_alarm_index == kAlarmInputs) {
    s_alarm_index = 0;
    diag_set_activity(false);
    set_sensor_states(kSensorOff);
    set_alarm_outputs(1);
    diag_ask("Is ALARM-OUT test ok ?");
    plat_sleep(kAlarmOutS);
    set_alarm_outputs(0);
    diag_set_test_running(false);
  }
  return 1;  // every other message is used and ignored
}

// ---- the RS-485 loop ----

constexpr int kLoopBaud = 9600;
constexpr int kLoopDataBits = 8;
constexpr int kLoopStopBits = 1;
constexpr int kLoopParity = 0;  // none
constexpr int kLoopMode = 1;
constexpr int kLoopTries = 9;
constexpr unsigned kLoopWaitMs = 10;
constexpr size_t kLoopCompared = 8;  // the pattern has no check byte

// ---- USB ----

int real_attach(const uint8_t* guid, char* mount) { return attach_storage(guid, mount); }
// The real storage calls are the default; s_storage can point at a scripted table instead.
const diag_storage_services kRealStorage = {refresh_storage_devices, scan_usb_storage, get_storage_devtype, real_attach,
                                            detach_storage};
const diag_storage_services* s_storage = &kRealStorage;

// sizeof counts the ending zero, so nine bytes are written and read, but only the first eight are
// compared.
constexpr char kUsbTestBytes[] = "USB_TEST";  // 8 characters and the ending zero
constexpr size_t kUsbTestLen = sizeof kUsbTestBytes;
constexpr size_t kUsbCompared = 8;
static_assert(kUsbTestLen == 9, "nine test bytes");

// Writes the test bytes to `path` and reads them back into `back`; false
// after tracing the failing step.
bool usb_write_read(const char* path, char* back) {
  // The file is opened without truncation; the write starts at offset 0 and overwrites the first
  // nine bytes of any file already there.
  plat_fd fd(plat_open(path, O_RDWR | O_CREAT, 0666));
  if (!fd.ok()) {
    std::printf("USB20 OPEN FAILURE!\n");
    return false;
  }
  std::printf("file open : %s\n", path);
  if (plat_write(fd.get(), kUsbTestBytes, kUsbTestLen) != static_cast<ssize_t>(kUsbTestLen)) {
    std::printf("USB20 WRITE FAILURE!\n");
    return false;
  }
  std::printf("file write : %s\n", path);
  // The write left the offset at 9, so the read-back uses pread at offset 0 rather than a plain
  // read.
  if (plat_pread(fd.get(), back, kUsbTestLen, 0) != static_cast<ssize_t>(kUsbTestLen)) {
    std::printf("USB20 READ FAILURE!\n");
    return false;
  }
  return true;
}

// Reads the nine bytes of `path` into `back`; false after tracing.
bool usb_read_copy(const char* path, char* back) {
  plat_fd fd(plat_open(path, O_RDWR));
  if (!fd.ok()) {
    std::printf("USB20 Copied File OPEN FAILURE!\n");
    return false;
  }
  if (plat_read(fd.get(), back, kUsbTestLen) != static_cast<ssize_t>(kUsbTestLen)) {
    std::printf("USB20 READ FAILURE!\n");
    return false;
  }
  return true;
}

// The write, read and copy checks on a mounted device: 1 pass, 0 fail.
int usb_files_test(const char* mount) {
  const std::string file = std::string(mount) + "/diag";
  const std::string copy = std::string(mount) + "/diag_";
  // The extra zero byte keeps the buffer terminated even when the ninth byte read back is not
  // zero.
  char back[kUsbTestLen + 1] = {};
  if (!usb_write_read(file.c_str(), back)) return 0;
  if (std::memcmp(back, kUsbTestBytes, kUsbCompared) != 0) {
    std::printf("USB20 WRITE/READ  FAILURE!\n");
    return 0;
  }
  std::printf("cp %s %s\n", file.c_str(), copy.c_str());
  (void)plat_copy_file(file.c_str(), copy.c_str());
  std::printf("%s\n", copy.c_str());
  // copied is printed with %s below; its extra zero byte bounds that print.
  char copied[kUsbTestLen + 1] = {};
  if (!usb_read_copy(copy.c_str(), copied)) return 0;
  std::printf("WBuf : %s\tCBuf : %s\n", kUsbTestBytes, copied);
  for (size_t i = 0; i < kUsbTestLen; ++i) std::printf("%c/%c ", kUsbTestBytes[i], copied[i]);
  std::printf("\n");
  if (std::memcmp(copied, kUsbTestBytes, kUsbCompared) != 0) {
    std::printf("USB20 COPY FAILURE!\n");
    return 0;
  }
  // The two files are removed only on a pass; every failing way out leaves them on the device.
  std::printf("rm %s; rm %s\n", file.c_str(), copy.c_str());
  (void)plat_unlink(file.c_str());
  (void)plat_unlink(copy.c_str());
  return 1;
}

// ---- the clock chip ----

constexpr int kRtcReadings = 5;
constexpr unsigned kRtcReadingS = 1;
constexpr int kRtcFirstYear = 2006;  // a chip reading an earlier year is set to its first day

void show_rtc_text(const char* text) {
  draw_diag_cell_txt(DIAG_ROW_RTC, 0, CELL_DRAW_ALL, 0, "RTC Test");
  draw_diag_cell_txt(DIAG_ROW_RTC, 1, CELL_DRAW_ALL, 1, text);
}

void rtc_test() {
  rtc_clock_time t{};
  {
    plat_fd fd(plat_open(RTC_DEV_PATH, O_RDONLY));
    if (!fd.ok()) {
      diag_set_result(DIAG_RESULT_FAIL);
      return;
    }
    // Five readings one second apart let the tester watch the seconds advance; t keeps the last of
    // them for the year check.
    for (int i = 0; i < kRtcReadings; ++i) {
      if (plat_ioctl(fd.get(), RTC_READ_TIME, &t) != 0) {
        diag_set_result(DIAG_RESULT_FAIL);
        return;
      }
      char text[80];  // room for any field values the chip answers
      // struct tm counts years from 1900 and months from 0, hence the +1900 and +1.
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                    t.tm_hour, t.tm_min, t.tm_sec);
      show_rtc_text(text);
      plat_sleep(kRtcReadingS);
    }
  }
  // A chip that reads year 105 (2005) is below 2006, so it is set to 2006-01-01 00:00 local time;
  // tm_isdst -1 lets mktime decide daylight saving; the question is asked either way.
  if (t.tm_year + 1900 < kRtcFirstYear) {
    struct tm first {};
    first.tm_year = kRtcFirstYear - 1900;
    first.tm_mday = 1;
    first.tm_isdst = -1;
    (void)rtc_set_time(mktime(&first));
  }
  diag_ask("Is RTC test ok ?");
}

// ---- the beeper ----

void beep_test() {
  (void)buzzer_on();
  // The buzzer sounds for kBeepS seconds before the question and keeps sounding until the answer,
  // since it is switched off only after diag_ask.
  plat_sleep(kBeepS);
  diag_ask("Is BEEP test ok ?");
  (void)buzzer_off();
}

void start_row(int row) {
  switch (row) {
    case DIAG_ROW_KEY:
      // A second press while the key test runs is ignored, whereas the alarm start below handles a
      // running test itself.
      if (!diag_test_running()) key_test_start();
      return;
    case DIAG_ROW_ALARM:
      alarm_test_start();
      return;
    case DIAG_ROW_BEEP:
      beep_test();
      return;
    case DIAG_ROW_RS485:
      diag_show_message("Now Testing RS485...");
      {
        const int result = rs485_test();
        diag_close_popup();
        diag_set_result(result);
      }
      return;
    case DIAG_ROW_NETWORK:
      diag_network_row();
      return;
    case DIAG_ROW_USB:
      diag_show_message("Now Testing USB...");
      {
        const int code = usb_test();
        diag_close_popup();
        diag_set_result(code);
      }
      return;
    case DIAG_ROW_RTC:
      rtc_test();
      return;
    case DIAG_ROW_SUB_IDE:
      diag_sub_ide_test();
      return;
    case DIAG_ROW_LIVE_AV:
    case DIAG_ROW_PLAYBACK_AV:
      diag_av_start(row);
      return;
    // The CPU button runs the burn-in, which blocks the main thread until it fails.
    case DIAG_CPU_TEST:
      diag_cpu_test();
      return;
    default:
      return;  // not built yet: the row keeps its "..."
  }
}

// The AV rows get every message even when no test runs; any other row sees messages only while its
// test runs, and 0 leaves the message to the caller.
int row_message(int row, dvr_message* msg) {
  if (row == DIAG_ROW_LIVE_AV || row == DIAG_ROW_PLAYBACK_AV) return diag_av_message(row, msg);
  if (!diag_test_running()) return 0;
  if (row == DIAG_ROW_KEY) return key_test_message(msg);
  if (row == DIAG_ROW_ALARM) return alarm_test_message(msg);
  return 0;
}

const diag_tests kBoardTests = {
    start_row,    // start
    row_message,  // message
};

}  // namespace

const diag_tests* diag_board_tests() { return &kBoardTests; }

void diag_sub_ide_test() {
  diag_show_message("Now Testing SUB IDE ...");
  const int result = checkcd();
  char prefix[16] = {};
  if (get_first_hdd(prefix) == -1) std::printf("there's no available HDD\n");
  // The staging folder is emptied whatever checkcd returned, and also after the disk lookup
  // failed.
  empty_folder(std::string(prefix) + "1/cdbackup");
  diag_close_popup();
  diag_set_result(result);
}

int rs485_loop_try() {
  (void)serial_set_params(kLoopBaud, kLoopDataBits, kLoopStopBits, kLoopParity, kLoopMode);
  uint8_t sent[PTZ_FRAME_LEN];
  // The frame counts up from PTZ_FRAME_START, giving A0, A1 and onward.
  for (int i = 0; i < PTZ_FRAME_LEN; ++i) sent[i] = static_cast<uint8_t>(PTZ_FRAME_START + i);
  (void)mid_serial_tx(sent, PTZ_FRAME_LEN);
  // The 10 ms wait lets the looped-back bytes arrive before the frame is fetched.
  plat_msleep(kLoopWaitMs);
  uint8_t got[PTZ_FRAME_LEN];
  (void)rs485_diag_get_frame(got);
  if (std::memcmp(got, sent, kLoopCompared) == 0) return 1;
  // On a mismatch the received bytes are traced in hex.
  for (uint8_t b : got) std::printf("%x ", b);
  std::printf("\n");
  return 0;
}

int rs485_test() {
  // Nine tries in a row must pass; the first failing one ends the test.
  for (long n = 1; n <= kLoopTries; ++n) {
    if (rs485_loop_try() == 0) {
      std::printf("\ntry #%d  : FAIL \n", 0);
      return 0;
    }
    std::printf(" %ld ", n);
  }
  std::printf("\ntry #%d  : OK\n", kLoopTries);
  return 1;
}

void diag_set_storage_services(const diag_storage_services* services) {
  // A null argument brings back the real services.
  s_storage = services != nullptr ? services : &kRealStorage;
}

int usb_storage_test(int kind) {
  std::printf("##################### USB storage Test ##################\n");
  uint8_t ids[MAX_STORAGE_DEVICE][12];
  const int n = s_storage->scan_usb(ids);
  const uint8_t* id = nullptr;
  // The first scanned device whose type query returns 1 with the wanted kind is taken; n is the
  // count that scan_usb returned.
  for (int i = 0; i < n && id == nullptr; ++i) {
    int k = -1;
    if (s_storage->devtype(ids[i], &k) == 1 && k == kind) id = ids[i];
  }
  if (id == nullptr) {
    std::printf("[%s:%d]:%s:Not Found USB HDD\n", "menu_diag", __LINE__, __func__);
    return 0;
  }
  char mount[STORAGE_TEXT] = {};
  if (s_storage->attach(id, mount) < 0) {
    std::printf("[%s:%d]:%s:mount error\n", "menu_diag", __LINE__, __func__);
    return 0;
  }
  // Detach follows the file checks whatever their result; it is not called when attach failed,
  // since nothing was mounted.
  const int result = usb_files_test(mount);
  (void)s_storage->detach(id);
  return result;
}

int usb_test() {
  (void)s_storage->refresh();
  const int disk = usb_storage_test(STORAGE_KIND_USB_HDD);
  std::printf("USB HDD TEST ret : %d\n", disk);
  const int memory = usb_storage_test(STORAGE_KIND_USB_MEM);
  std::printf("USB FLASH TEST ret : %d\n", memory);
  // Each failed kind adds its bit: disk passed and memory failed gives 0 + 1 = 1, and both failed
  // gives 2 + 1 = 3.
  const int code = (disk != 0 ? 0 : 2) + (memory != 0 ? 0 : 1);
  std::printf("USB TEST ret : %d\n", code);
  return code;
}
