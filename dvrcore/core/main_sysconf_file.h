// Keeping the configuration record on storage and bringing it into memory.
//
// Files (prefix = the first disk's mount prefix, "/mnt/hda"):
//   "%s1/etc/sysconf.dat"              the whole record (disk copy)
//   "/root/sysconf.dat"                the same (flash copy)
//   "%s1/etc/rec_sched_conf.dat"       the record schedule section
//   "%s1/etc/alarmout_sched_conf.dat"  the alarm-output schedule section
//   "%s1/etc/dvr_conf.txt"             the text form
// Nothing is written without a first disk, the flash copy neither.
//
// A save never leaves a copy half written: each file is written to a
// temporary file in its own folder, flushed and renamed over the old one, one
// file after the other, so at any moment each copy is either the old or the
// new record.  Saves are serialised; the record is snapshot under the
// configuration mutex.  Files holding passwords are created with mode 0600.
//
// Board settings kept in the clock chip's NVRAM: "MAC_ADDRESS", "HOST_NAME",
// "VIDEO_OUT" and "BIOS_VERSION" are read at start; "VIDEO_OUT" and
// "HOST_NAME" are written by the screens that change them.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Model family and the build's version parts.
constexpr const char* DVR_MODEL_FAMILY = "ZRK-738x";
constexpr const char* DVR_APP_VERSION = "V2.18";
constexpr const char* DVR_BUILD_STAMP = "0705022211";
// The earlier build (dvrcore_bdb) carries its own version and stamp.
constexpr const char* DVR_APP_VERSION_EARLIER = "V2.17";
constexpr const char* DVR_BUILD_STAMP_EARLIER = "0704202031";
// The version and stamp of the build this program is (mid_util_variant.h).
const char* dvr_app_version();
const char* dvr_build_stamp();
constexpr const char* DVR_OEM_SUFFIX = "Q";  // appended when /root/support_q9 exists

// Start-up load: disk copy, else flash copy, else the factory defaults
// completed from the text form; then the fields that always come from the
// board and the status record's start values.  Runs once, before any other
// thread reads the record.  0.
int load_sysconf();
// Writes both copies, the schedule files and the text form.  0, or -1 when
// one of them could not be written (each failure is told on the console and
// the other files are still written); -1 also without a first disk, when
// nothing at all is written.  Safe from any thread.
int save_sysconf();

// Reads one binary copy (where 1: first disk, 0: flash) into the live record.
// 1 loaded, 0 not loaded (missing, wrong size, short), -2 no first disk.
[[nodiscard]] int load_sysconf_from_file(int where);
// Writes the two schedule files.  0, or -1 without a first disk or when one
// could not be written.
[[nodiscard]] int save_schedule_config();
// Reads the two schedule files over their sections when their sizes match.
// 1, or -1 without a first disk.
int load_schedule_conf_from_file();

// Makes the web server's user file agree with the remote administrator
// password (nothing while the hooks below are not installed).  0.
int check_web_password();

// Upward hooks, installed at start-up (main_hooks.cpp); null = nothing:
// the screens' language slot, told at every load and save;
using sysconf_lang_hook = void (*)(int lang);
void sysconf_set_lang_hook(sysconf_lang_hook fn);
// the web server's administrator password: read from its user file into a
// zeroed buffer of 100 bytes (empty when the file is missing), and rewritten.
using sysconf_web_password_get_hook = int (*)(char* out);
using sysconf_web_password_save_hook = int (*)(const char* password);
void sysconf_set_web_password_hooks(sysconf_web_password_get_hook get, sysconf_web_password_save_hook save);
// Builds the firmware version text into `version` of m_system.  0.
int get_cur_image_version();
// Copies the board's MAC address into `mac` of m_system.  0.
int load_mac_address();
// Hexadecimal pair to a byte; a character that is not a hex digit counts 0.
unsigned char hex_pair_to_byte(char hi, char lo);
// Model text of the status record from the board's "HOST_NAME".  0.
int set_model_name();
// Last and second-to-last character of "HOST_NAME" into out[0], out[1]
// (0 where the text is shorter).  The text's length.
int get_host_name_chars(char out[2]);
// Writes "HOST_NAME" from a model digit (1/'1' or 2/'2', else 0).  0.
int save_host_name_env(int c);
// 1 when the board's "VIDEO_OUT" begins with "1", else 0; clears wide_osd.
int get_monitor_out();
// Writes "VIDEO_OUT" from m_monitoring.monitor_out (1 stays 1, else 0).  0.
int save_video_out_env();
// 1 when a CD/DVD drive sits on the IDE bus (only asked for "hdc"/"cdrom").
int check_cd_drive(const char* dev, const char* kind);
// 1 when the clock's current time fields are valid, 0 otherwise (also when
// the clock cannot be read).
int check_rtc_time();

// Writes `n` bytes to a board path through a temporary file in the same
// folder: written, flushed, renamed over the old file, folder flushed.  On
// failure the old file is left as it was.  0 or -1 (also when only the final
// folder flush failed: the new file is in place but may not survive a power
// cut).
[[nodiscard]] int sysconf_write_file(const char* path, const void* data, size_t n, mode_t mode);
