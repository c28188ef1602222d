/*
 * Moves the configuration record between storage, the board's NVRAM and memory. Start-up tries the
 * first disk's binary copy, then the flash copy, then zero defaults completed from the schedule
 * files and text form. It then always overwrites the board-derived fields and status values. Every
 * save snapshots the live record once and writes the disk copy, the flash copy, the schedule files
 * and the text form in turn under s_save_lock. Language and web-password work goes through hook
 * pointers that stay null until installed.
 */
#include "main_sysconf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hal_audio_micom.h"
#include "hal_nvram_rtc_ds1307.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysconf_range.h"
#include "main_sysconf_text.h"
#include "main_sysstat.h"
#include "mid_fman_hdd.h"
#include "mid_fman_storage_api.h"
#include "mid_util_first_hdd.h"
#include "mid_util_string.h"
#include "mid_util_trace.h"
#include "mid_util_variant.h"
#include "plat_fs.h"

namespace {

// Read only when the disk copy did not load; every save rewrites it with the same bytes as the
// disk copy.
constexpr const char* kFlashCopy = "/root/sysconf.dat";

// Serialises whole saves (files are written one after the other).  Taken
// before the configuration mutex, never inside it.
std::mutex s_save_lock;

std::atomic<sysconf_lang_hook> s_lang_hook{nullptr};
std::atomic<sysconf_web_password_get_hook> s_web_get_hook{nullptr};
std::atomic<sysconf_web_password_save_hook> s_web_save_hook{nullptr};

// The screens take their texts in the configured language.
void tell_lang() {
  // lang is read without sysconf_mutex; with a null hook nothing happens.
  if (const sysconf_lang_hook hook = s_lang_hook.load()) hook(getconf_system_ptr()->m_date_time.lang);
}

// With prefix "/mnt/hda" and name "sysconf.dat" this gives "/mnt/hda1/etc/sysconf.dat".
std::string disk_path(const char* prefix, const char* name) { return std::string(prefix) + "1/etc/" + name; }

// Reads a whole file of exactly `n` bytes into `buf`.  The file is opened
// read-only (the flash file system may be mounted read-only).  1 read, 0 not.
int read_exact(const char* path, void* buf, size_t n) {
  plat_fd fd(plat_open(path, O_RDONLY));
  if (!fd.ok()) return 0;
  size_t done = 0;
  // read may return fewer bytes than asked, so the loop continues until n bytes have arrived. A
  // file longer than n still returns 1, so callers check the size first.
  while (done < n) {
    ssize_t r = plat_read(fd.get(), static_cast<uint8_t*>(buf) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    // 0 is end of file before n bytes, so done stays short and the result is 0.
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done == n ? 1 : 0;
}

// Returns -1 when stat fails, as for a missing file, and that never equals an expected size.
long long file_size(const char* path) {
  struct stat st;
  if (plat_stat(path, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

// Writes one file of a save; a failure is told on the console (the save goes
// on with the other files).  0 or -1.
int write_conf_file(const std::string& path, const void* data, size_t n, mode_t mode) {
  if (sysconf_write_file(path.c_str(), data, n, mode) == 0) return 0;
  std::fprintf(stderr, "[save_sysconf] %s not written\n", path.c_str());
  return -1;
}

// The second file is tried even when the first fails; the result is -1 when either write failed.
int write_schedule_files(const char* prefix, const sysconf_record& rec) {
  const int a = write_conf_file(disk_path(prefix, "rec_sched_conf.dat"), &rec.m_schedule, sizeof rec.m_schedule, 0644);
  const int b = write_conf_file(disk_path(prefix, "alarmout_sched_conf.dat"), &rec.m_alarmout_sched,
                                sizeof rec.m_alarmout_sched, 0644);
  return a == 0 && b == 0 ? 0 : -1;
}

// Any other character counts 0, so the pair "zz" gives 0x00.
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Model code of one host-name character: 0, 1, 2, or -1 for none.
int model_code(char c) {
  if (c == 0 || c == '0') return 0;
  if (c == 1 || c == '1') return 1;
  if (c == 2 || c == '2') return 2;
  return -1;
}

}  // namespace

void sysconf_set_lang_hook(sysconf_lang_hook fn) { s_lang_hook.store(fn); }

void sysconf_set_web_password_hooks(sysconf_web_password_get_hook get, sysconf_web_password_save_hook save) {
  s_web_get_hook.store(get);
  s_web_save_hook.store(save);
}

// When n == 0, fwrite is skipped and the file is left empty. Otherwise the buffer goes out as a
// single item, so a short write gives -1.
int sysconf_write_file(const char* path, const void* data, size_t n, mode_t mode) {
  return plat_replace_file(path, nullptr, mode,
                           [data, n](FILE* f) { return n == 0 || std::fwrite(data, n, 1, f) == 1 ? 0 : -1; });
}

int load_sysconf_from_file(int where) {
  std::string path;
  // Any nonzero where selects the disk copy, whose path needs the first disk's prefix; without a
  // disk, -2 is returned before any file is touched.
  if (where) {
    char prefix[16] = {};
    if (get_first_hdd(prefix) < 0) {
      std::fprintf(stderr, "[%s]no hdd\n", __func__);
      return -2;
    }
    path = disk_path(prefix, "sysconf.dat");
  } else {
    path = kFlashCopy;
  }
  long long size = file_size(path.c_str());
  std::fprintf(stderr, "################### is_hdd(%d) filesize(%lld), structure size = %d\n", where, size,
               SYSCONF_SIZE);
  // A missing file (-1) and a file of another layout both return 0 here, with the live record
  // untouched.
  if (size != SYSCONF_SIZE) {
    std::fprintf(stderr, "#### Difference Config Size....\n");
    return 0;
  }
  // Read whole before anything of the live record changes: a short read
  // leaves the record as it was.
  std::vector<uint8_t> buf(SYSCONF_SIZE);
  if (!read_exact(path.c_str(), buf.data(), buf.size())) return 0;
  // The mutex covers only the decode, so readers never see a half-decoded record and the file read
  // does not hold the lock.
  std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
  sysconf_decode(buf.data(), getconf_ptr());
  return 1;
}

int save_schedule_config() {
  char prefix[16] = {};
  if (get_first_hdd(prefix) < 0) {
    std::fprintf(stderr, "[%s]no hdd\n", __func__);
    return -1;
  }
  // Static, so the record-sized buffer stays off the stack. It is a different object from
  // save_sysconf's snapshot, and it is used only while s_save_lock is held.
  static sysconf_record snap;
  std::lock_guard<std::mutex> s(s_save_lock);
  sysconf_snapshot(&snap);
  return write_schedule_files(prefix, snap);
}

int load_schedule_conf_from_file() {
  char prefix[16] = {};
  if (get_first_hdd(prefix) < 0) {
    std::fprintf(stderr, "[%s]no hdd\n", __func__);
    return -1;
  }
  std::string rec = disk_path(prefix, "rec_sched_conf.dat");
  std::string alarm = disk_path(prefix, "alarmout_sched_conf.dat");
  std::vector<uint8_t> buf(sizeof(schedule_conf));
  // Each section is replaced only when its file has exactly the section's size and reads in full.
  // Otherwise the section keeps its value, and the result is 1 either way.
  if (file_size(rec.c_str()) == static_cast<long long>(sizeof(schedule_conf)) &&
      read_exact(rec.c_str(), buf.data(), sizeof(schedule_conf)))
    sysconf_copy_back(getconf_schedule_ptr(), buf.data(), sizeof(schedule_conf));
  if (file_size(alarm.c_str()) == static_cast<long long>(sizeof(alarmout_sched_conf)) &&
      read_exact(alarm.c_str(), buf.data(), sizeof(alarmout_sched_conf)))
    sysconf_copy_back(getconf_alarmout_sched_ptr(), buf.data(), sizeof(alarmout_sched_conf));
  return 1;
}

int save_sysconf() {
  // Called before the disk check, so the screens are told the language even when nothing is saved.
  tell_lang();
  char prefix[16] = {};
  if (get_first_hdd(prefix) < 0) {
    std::fprintf(stderr, "[%s]no hdd\n", __func__);
    return -1;
  }

  // The static snapshot and byte buffer are shared by all saves, so they are filled and written
  // only under this lock.
  std::lock_guard<std::mutex> s(s_save_lock);
  // One snapshot for every file of this save, so the copies, the schedule
  // files and the text form always agree.
  static sysconf_record snap;
  static uint8_t bytes[SYSCONF_SIZE];
  sysconf_snapshot(&snap);
  sysconf_encode(snap, bytes);
  // The copies hold passwords: readable by the owner only.
  int rc = write_conf_file(disk_path(prefix, "sysconf.dat"), bytes, sizeof bytes, 0600);
  // Each writer returns 0 or -1, so OR-ing keeps -1 once any write has failed, and every later
  // file is still attempted.
  rc |= write_conf_file(kFlashCopy, bytes, sizeof bytes, 0600);

  check_web_password();
  rc |= write_schedule_files(prefix, snap);
  rc |= save_text_config_of(snap, disk_path(prefix, "dvr_conf.txt").c_str(), nullptr, 0);
  return rc == 0 ? 0 : -1;
}

int check_web_password() {
  const sysconf_web_password_get_hook get = s_web_get_hook.load();
  const sysconf_web_password_save_hook save = s_web_save_hook.load();
  // Both hooks must be installed; if either is missing, the password file is not touched.
  if (!get || !save) return 0;
  char file_pw[100] = {};
  get(file_pw);
  // One byte longer than the field and zeroed, so a password that fills all CONF_PASSWD_LEN bytes
  // still ends in NUL for strcmp.
  char conf_pw[CONF_PASSWD_LEN + 1] = {};
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    std::memcpy(conf_pw, getconf_network_ptr()->m_mode.admin_passwd, CONF_PASSWD_LEN);
  }
  if (std::strcmp(file_pw, conf_pw) != 0) {
    std::fprintf(stderr, "%s[%d] : different password (config, file)\n", __func__, __LINE__);
    // Only a mismatch rewrites the web server's file.
    save(conf_pw);
  }
  return 0;
}

const char* dvr_app_version() { return dvr_build_is_earlier() ? DVR_APP_VERSION_EARLIER : DVR_APP_VERSION; }
const char* dvr_build_stamp() { return dvr_build_is_earlier() ? DVR_BUILD_STAMP_EARLIER : DVR_BUILD_STAMP; }

// Example: BIOS_VERSION "1.05" and a /proc/version line starting with a letter give
// "B1.05-K1.00-V2.18-0705022211" on the later build. "Q" and then "_CHN" are appended when their
// marker files exist.
int get_cur_image_version() {
  char bios[NVRAM_TEXT_MAX] = {};
  nvram_get_config("BIOS_VERSION", bios);
  char boot[NVRAM_TEXT_MAX + 2];
  std::snprintf(boot, sizeof boot, "B%s", bios);
  std::fprintf(stderr, "########### BIOS =  %s\n", boot);

  // Kernel tag: the first four characters of the kernel's version line when
  // it begins with a digit, else "1.00"; empty when it cannot be read.
  char kernel[8] = {};
  if (plat_file f{plat_fopen("/proc/version", "r")}) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, f.get()) && line[0] >= '0' && line[0] <= '9')
      std::snprintf(kernel, sizeof kernel, "%.4s", line);
    else
      std::snprintf(kernel, sizeof kernel, "1.00");
  }

  char version[CONF_VERSION_LEN];
  // Cut to the record's field when longer.
  const int n =
      std::snprintf(version, sizeof version, "%s-K%s-%s_%s", boot, kernel, dvr_app_version(), dvr_build_stamp());
  // snprintf returns the untruncated length, so it is capped at the last usable byte; the suffix
  // then starts at the real terminator. A negative result counts as 0.
  size_t len = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof version - 1);
  if (plat_exists("/root/support_q9")) {
    std::snprintf(version + len, sizeof version - len, "%s", DVR_OEM_SUFFIX);
    getstat_ptr()->oem_variant = 1;
  } else {
    getstat_ptr()->oem_variant = 0;
  }
  // Measured again because the OEM suffix may have been appended, or cut short when the buffer was
  // full.
  len = std::strlen(version);
  if (plat_exists("/root/china_ver")) std::snprintf(version + len, sizeof version - len, "_CHN");
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    conf_set_text(getconf_system_ptr()->version, version);
  }
  std::fprintf(stderr, "SIZE_STR_VERSION = %d, version size = %d\n", CONF_VERSION_LEN,
               static_cast<int>(std::strlen(version)));
  return 0;
}

unsigned char hex_pair_to_byte(char hi, char lo) { return static_cast<unsigned char>(nibble(hi) << 4 | nibble(lo)); }

int load_mac_address() {
  char text[NVRAM_TEXT_MAX] = {};
  nvram_get_config("MAC_ADDRESS", text);
  uint8_t* mac = getconf_system_ptr()->mac;
  // Expects hex pairs at every third character, as in "00:1A:2B:3C:4D:5E", which gives mac[1] =
  // 0x1A. The separators are not checked, and an empty text gives all zeros.
  for (int k = 0; k < 6; ++k) {
    mac[k] = hex_pair_to_byte(text[3 * k], text[3 * k + 1]);
    std::fprintf(stderr, "mac[%d] : 0x%x\n", k, mac[k]);
  }
  return 0;
}

int get_host_name_chars(char out[2]) {
  char text[NVRAM_TEXT_MAX] = {};
  nvram_get_config("HOST_NAME", text);
  int len = static_cast<int>(strnlen(text, sizeof text - 1));
  out[0] = len >= 1 ? text[len - 1] : 0;
  out[1] = len >= 2 ? text[len - 2] : 0;
  return len;
}

int set_model_name() {
  char* model = getstat_ptr()->model_name;
  std::memset(model, 0, sizeof getstat_ptr()->model_name);
  char c[2];
  get_host_name_chars(c);
  // The last character decides; the one before it counts only when the last is no model code. Code
  // 0 gives the suffix '0', and codes 1, 2 and -1 all give '2'. So "dvr1" gets '2', and "ab0x"
  // falls back to '0' and gets '0'.
  int code = model_code(c[0]);
  if (code < 0) code = model_code(c[1]);
  std::snprintf(model, sizeof getstat_ptr()->model_name, "%.7s%c", DVR_MODEL_FAMILY, code == 0 ? '0' : '2');
  std::fprintf(stderr, "###################################### MODEL = %s\n", model);
  return 0;
}

int save_host_name_env(int c) {
  int v = (c == 1 || c == '1') ? 1 : (c == 2 || c == '2') ? 2 : 0;
  char text[8];
  std::snprintf(text, sizeof text, "%d", v);
  nvram_set_config("HOST_NAME", text);
  return 0;
}

int get_monitor_out() {
  getstat_ptr()->wide_osd = 0;
  char text[NVRAM_TEXT_MAX] = {};
  nvram_get_config("VIDEO_OUT", text);
  int out = text[0] == '1' ? 1 : 0;
  std::fprintf(stderr, "!!!!!!! %s[%d] : output(%d)\n", __func__, __LINE__, out);
  return out;
}

int save_video_out_env() {
  // Only the low byte is kept: 257 stores "1", while 2 or 256 store "0".
  int v = getconf_monitoring_ptr()->monitor_out & 0xFF;
  if (v != 1) v = 0;
  char text[8];
  std::snprintf(text, sizeof text, "%d", v);
  nvram_set_config("VIDEO_OUT", text);
  return 0;
}

int check_cd_drive(const char* dev, const char* kind) {
  // For any other device and kind, 0 is returned without probing storage.
  if (!(dev && std::strncmp(dev, "hdc", 3) == 0) && !(kind && std::strncmp(kind, "cdrom", 5) == 0)) return 0;
  refresh_storage_devices();
  uint8_t ids[16][12] = {};
  int n = scan_backup_storage(ids);
  // n is capped at 16, the size of ids. A device whose type or bus cannot be read is skipped, and
  // the first with type 3 or 4 on bus 0 gives 1.
  for (int i = 0; i < n && i < 16; ++i) {
    int type = -1, bus = -1;
    if (get_storage_devtype(ids[i], &type) < 0) continue;
    if (get_storage_bus(ids[i], &bus) < 0) continue;
    if ((type == 3 || type == 4) && bus == 0) return 1;
  }
  return 0;
}

int check_rtc_time() {
  plat_fd fd(plat_open(RTC_DEV_PATH, O_RDONLY));
  if (!fd.ok()) return 0;
  rtc_clock_time t = {};
  if (plat_ioctl(fd.get(), RTC_READ_TIME, static_cast<void*>(&t)) < 0) return 0;
  fd.reset();
  // The fields are checked one after another; the first one out of range is printed and gives 0.
  if (t.tm_year < 0 || t.tm_year > 137) {
    std::fprintf(stderr, "RTC FAIL  rtc_tm.tm_year= %d\n", t.tm_year);
    return 0;
  }
  if (t.tm_mon < 0 || t.tm_mon > 11) {
    std::fprintf(stderr, "RTC FAIL  rtc_tm.tm_mon= %d\n", t.tm_mon);
    return 0;
  }
  if (t.tm_mday < 0 || t.tm_mday > 31) {
    std::fprintf(stderr, "RTC FAIL  rtc_tm.tm_mday= %d\n", t.tm_mday);
    return 0;
  }
  if (t.tm_hour < 0 || t.tm_hour > 23) {
    std::fprintf(stderr, "RTC FAIL  rtc_tm.tm_hour= %d\n", t.tm_hour);
    return 0;
  }
  if (t.tm_min < 0 || t.tm_min > 59) {
    std::fprintf(stderr, "RTC FAIL  rtc_tm.tm_min= %d\n", t.tm_min);
    return 0;
  }
  if (t.tm_sec < 0 || t.tm_sec > 59) {
    std::fprintf(stderr, "RTC FAIL rtc_tm.tm_sec = %d\n", t.tm_sec);
    return 0;
  }
  return 1;
}

int load_sysconf() {
  int loaded = 0;
  // Only a copy actually read counts as loaded (a missing first disk, -2,
  // must not leave a zero record in use).
  if (getstat_no_hdd() == 0 && load_sysconf_from_file(1) == 1) {
    loaded = 1;
    check_sysconf_range(getconf_ptr());
  }
  if (!loaded && load_sysconf_from_file(0) == 1) {
    loaded = 1;
    check_sysconf_range(getconf_ptr());
  }
  // Defaults zero the whole record; the schedule files and the text form then fill in what they
  // can from the first disk.
  if (!loaded) {
    std::fprintf(stderr, "Load Default System Configuration..\n");
    load_default_sysconf(getconf_ptr());
    load_schedule_conf_from_file();
    load_text_config(0);
  }

  // These values from the board replace whatever the loaded copy held, on every path.
  load_mac_address();
  get_cur_image_version();

  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    sysconf_record* c = getconf_ptr();
    // In single-channel mode every camera except 0 loses its video and its alarm, motion and
    // video-loss events, and sensor 0 is pointed at camera mask 1.
    if (c->m_monitoring.only_one_channel != 0) {
      for (int i = 1; i < CONF_CAMS; ++i) {
        c->m_camera.m_camera_config.cams[i].video = 0;
        c->m_event.m_event_alarm.sensor[i].state = 0;
        c->m_event.m_event_motion.cams[i].state = 0;
        c->m_event.m_event_videoloss.cams[i].state = 0;
      }
      c->m_camera.m_camera_config.cams[0].auto_seq = 0;
      c->m_monitoring.eve_dur = 0;
      c->m_monitoring.spot_eve_dur = 0;
      c->m_monitoring.spot_out = 0;
      c->m_event.m_event_alarm.sensor[0].cams = 1;
    }
  }

  tell_lang();

  // Start values of the status record.
  sysstat_load_start_values();
  // The board strap overrides the configured video standard in both the status record and the
  // configuration.
  int std = get_video_std_strap();
  setstat_video_std(std);
  getconf_system_ptr()->video_std = std;
  getstat_ptr()->cd_present = check_cd_drive("hdc", "cdrom");
  set_model_name();
  getconf_monitoring_ptr()->monitor_out = get_monitor_out();

  check_web_password();
  // check_rtc_time returns 1 for a valid clock, so rtc_fail is its inverse.
  getstat_ptr()->rtc_fail = check_rtc_time() == 0 ? 1 : 0;
  return 0;
}
