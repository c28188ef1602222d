// The system log: what the operator may see of the recorder's life (start,
// shutdown, logins, setup, playback, backup, disk and codec events).  The
// store (open, write, read into the caches) is log_ring.cpp, which
// dvrcore_bdb replaces by its Berkeley DB log (log_bdb.h); in dvrcore it is a
// ring of the latest 2000 entries in the record database file
// "%s1/log/system_log_qyv.db2" on the first disk (key: the entry number, 1 to
// 2000 while the log fills, then 2001 for every further entry; data:
// {code, time}, little-endian words).  Writers on any thread append one entry
// with the current time; the log screen loads the whole log into a cache and
// formats entries for display.  One mutex guards the database handle during
// writes and cache loads; the network is told of a new entry with it held.
#pragma once

#include <cstddef>
#include <cstdint>

// One system-log entry.
struct syslog_record {
  uint32_t code;
  uint32_t time;  // seconds since 1970
};
static_assert(sizeof(syslog_record) == 8, "syslog_record is 8 bytes");

// System-log codes (syslog_record.code).  Codes without a name here have no
// text; 33 to 48 and 49 to 64 carry a channel (code - 32, code - 48).
enum syslog_code : int {
  SYSLOG_SYSTEM_START = 0,
  SYSLOG_SYSTEM_SHUTDOWN = 1,
  SYSLOG_LOGIN_ADMIN = 2,
  SYSLOG_LOGOUT_ADMIN = 3,
  SYSLOG_LOGIN_USER = 4,
  SYSLOG_LOGOUT_USER = 5,
  SYSLOG_SETUP_START = 8,  // setup menu opened on the recorder
  SYSLOG_SETUP_END = 9,
  SYSLOG_SETUP_REMOTE = 10,
  SYSLOG_PLAYBACK_START = 11,
  SYSLOG_PLAYBACK_END = 12,
  SYSLOG_CODEC_RECOVERY = 13,
  SYSLOG_TIME_CHANGE = 16,
  SYSLOG_FACTORY_DEFAULT = 17,
  SYSLOG_SYSTEM_UPGRADE = 18,
  SYSLOG_DISK_FULL = 19,
  SYSLOG_DISK_FAIL = 20,
  SYSLOG_POWER_FAILURE_RECOVERY = 21,
  SYSLOG_BACKUP_START = 22,
  SYSLOG_BACKUP_END = 23,
  SYSLOG_BACKUP_STOP = 24,
  SYSLOG_BACKUP_FAIL = 25,
  SYSLOG_BACKUP_STOP_OVERWRITE = 26,
  SYSLOG_HDD_ERASE = 27,
  SYSLOG_USB_HDD_ERASE = 30,
  SYSLOG_USB_MEMORY_ERASE = 31,
  SYSLOG_RECORD_START_CH1 = 33,  // to 48: channels 1 to 16
  SYSLOG_RECORD_END_CH1 = 49,    // to 64
  SYSLOG_HDD_FAILURE = 69,
  SYSLOG_HDD_ERROR = 70,
};

// Entries kept by each log (and held by each cache).
constexpr int LOG_MAX_ENTRIES = 2000;

// A formatted entry for the log screens: the entry's text (at most 31
// characters and a terminating null), then its time at byte 32.
constexpr int LOG_TEXT_SIZE = 32;
struct log_entry_text {
  char text[LOG_TEXT_SIZE];
  uint32_t time;
};
static_assert(sizeof(log_entry_text) == 36, "log_entry_text is 36 bytes");
static_assert(offsetof(log_entry_text, time) == 32, "log_entry_text layout");

// Told of every new entry before it is stored (the network's user sessions),
// with the log's mutex held: must not write the system log.  Installed at
// start-up (main_hooks.cpp); null = nobody is told.
using syslog_push_hook = int (*)(const syslog_record* rec);
void log_sys_set_push_hook(syslog_push_hook fn);
// For the store: tells the installed hook of a new entry.
void syslog_push_notice(const syslog_record* rec);

// Opens the system log, then the event log.  0.
int open_log_dbs();
// Closes both logs.  0.
int close_log_dbs();

// 0 when the system log is open; -1 without a first disk ("no hdd") or when
// the database cannot be opened.
int open_syslog();

// Appends {code, now}: announces it to the network services, stores it and
// syncs it to the disk before returning.  0 written; -1 when the log is not
// open (after "### system log write fail : dbp(null)") or the entry could
// not be stored.  The second argument is not used.
int write_syslog(int code, int arg = 0);

// Loads the whole log, oldest first, into the cache (cleared first).  The
// number of entries loaded; 0 when the log is not open.
int read_syslog_all();

// Cache entry i for 0 <= i < 2000, else entry 0.
const syslog_record* get_syslog_entry(int i);

// The text of a code into `out` (LOG_TEXT_SIZE bytes).  0, or -1 for a code
// without a text (out unchanged).
int get_syslog_text(int code, char* out);

// Writes the entry's text (left as the caller cleared it for a code without
// one) and its time into `out`.
void format_syslog_entry(const syslog_record* entry, log_entry_text* out);
