// The system log on the record database engine, its texts and its cache.
#include "log_sys.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "log_eve.h"
#include "mid_dbman_qyvdb.h"
#include "mid_util_first_hdd.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_endian.h"

namespace {

std::atomic<syslog_push_hook> s_push_hook{nullptr};
std::mutex s_syslog_lock;
dbcursor* s_syslog_db = nullptr;
syslog_record s_syslog_cache[LOG_MAX_ENTRIES];

struct code_text {
  int code;
  const char* text;
};
const code_text kSyslogTexts[] = {
    {SYSLOG_SYSTEM_START, "System Start"},
    {SYSLOG_SYSTEM_SHUTDOWN, "System Shutdown"},
    {SYSLOG_LOGIN_ADMIN, "Login(Admin)"},
    {SYSLOG_LOGOUT_ADMIN, "Logout(Admin)"},
    {SYSLOG_LOGIN_USER, "Login(User)"},
    {SYSLOG_LOGOUT_USER, "Logout(User)"},
    {SYSLOG_SETUP_START, "Setup Start (Local)"},
    {SYSLOG_SETUP_END, "Setup End (Local)"},
    {SYSLOG_SETUP_REMOTE, "Setup (Remote)"},
    {SYSLOG_PLAYBACK_START, "Play Back Start"},
    {SYSLOG_PLAYBACK_END, "Play back End"},
    {SYSLOG_CODEC_RECOVERY, "Codec Recovery"},
    {SYSLOG_TIME_CHANGE, "Time Change"},
    {SYSLOG_FACTORY_DEFAULT, "Load Factory Default"},
    {SYSLOG_SYSTEM_UPGRADE, "System Upgrade"},
    {SYSLOG_DISK_FULL, "Disk Full"},
    {SYSLOG_DISK_FAIL, "Disk Fail"},
    {SYSLOG_POWER_FAILURE_RECOVERY, "Power Failure Recovery"},
    {SYSLOG_BACKUP_START, "Backup Start"},
    {SYSLOG_BACKUP_END, "Backup End"},
    {SYSLOG_BACKUP_STOP, "Backup Stop"},
    {SYSLOG_BACKUP_FAIL, "Backup Fail"},
    {SYSLOG_BACKUP_STOP_OVERWRITE, "Backup Stop(Over Write)"},
    {SYSLOG_HDD_ERASE, "HDD Erase"},
    {SYSLOG_USB_HDD_ERASE, "USB HDD Erase"},
    {SYSLOG_USB_MEMORY_ERASE, "USB Memory Erase"},
    {SYSLOG_HDD_FAILURE, "HDD Failure"},
    {SYSLOG_HDD_ERROR, "HDD Error"},
};

}  // namespace

void log_sys_set_push_hook(syslog_push_hook fn) { s_push_hook.store(fn); }

int open_log_dbs() {
  open_syslog();
  open_evelog();
  return 0;
}

int close_log_dbs() {
  {
    std::lock_guard<std::mutex> g(s_syslog_lock);
    db_close(s_syslog_db);
    s_syslog_db = nullptr;
  }
  close_evelog();
  return 0;
}

int open_syslog() {
  std::lock_guard<std::mutex> g(s_syslog_lock);
  // A second open starts afresh (the first disk may have changed).
  db_close(s_syslog_db);
  s_syslog_db = nullptr;
  char prefix[9];
  if (get_first_hdd(prefix) != 1) {
    TRACE2("no hdd\n");
    return -1;
  }
  char path[64];
  std::snprintf(path, sizeof path, "%s1/log/system_log_qyv.db2", prefix);
  s_syslog_db = db_open(path, 0, 4, static_cast<int>(sizeof(syslog_record)), LOG_MAX_ENTRIES);
  return s_syslog_db ? 0 : -1;
}

int write_syslog(int code, int /*arg*/) {
  std::lock_guard<std::mutex> g(s_syslog_lock);
  if (!s_syslog_db) {
    std::fprintf(stderr, "### system log write fail : dbp(null)\n");
    return -1;
  }
  syslog_record rec;
  rec.code = static_cast<uint32_t>(code);
  rec.time = static_cast<uint32_t>(plat_time());
  if (const syslog_push_hook push = s_push_hook.load()) push(&rec);

  uint8_t key[4];
  uint8_t data[8];
  put_le32(key, static_cast<uint32_t>(db_count(s_syslog_db) + 1));
  put_le32(data, rec.code);
  put_le32(data + 4, rec.time);
  const int put = db_put(s_syslog_db, key, data);
  const int sync = db_sync(s_syslog_db);
  if (put != 0 || sync != 0) {
    std::fprintf(stderr, "### system log write fail : code(%d) put(%d) sync(%d)\n", code, put, sync);
    return -1;
  }
  return 0;
}

int read_syslog_all() {
  std::lock_guard<std::mutex> g(s_syslog_lock);
  std::memset(s_syslog_cache, 0, sizeof s_syslog_cache);
  if (!s_syslog_db) return 0;
  int n = db_count(s_syslog_db);
  // A file left by another build may hold more than a ring's worth.
  if (n > LOG_MAX_ENTRIES) n = LOG_MAX_ENTRIES;
  int loaded = 0;
  uint8_t key[4];
  uint8_t data[8];
  for (; loaded < n; ++loaded) {
    if (db_get(s_syslog_db, key, data, loaded == 0 ? DB_FIRST : DB_NEXT) != 0) break;
    s_syslog_cache[loaded].code = get_le32(data);
    s_syslog_cache[loaded].time = get_le32(data + 4);
  }
  return loaded;
}

const syslog_record* get_syslog_entry(int i) {
  if (i < 0 || i >= LOG_MAX_ENTRIES) i = 0;
  return &s_syslog_cache[i];
}

int get_syslog_text(int code, char* out) {
  if (!out) return -1;
  if (code >= SYSLOG_RECORD_START_CH1 && code < SYSLOG_RECORD_START_CH1 + 16) {
    std::snprintf(out, LOG_TEXT_SIZE, "Record Start CH[%d]", code - SYSLOG_RECORD_START_CH1 + 1);
    return 0;
  }
  if (code >= SYSLOG_RECORD_END_CH1 && code < SYSLOG_RECORD_END_CH1 + 16) {
    std::snprintf(out, LOG_TEXT_SIZE, "Record End CH[%d]", code - SYSLOG_RECORD_END_CH1 + 1);
    return 0;
  }
  for (const code_text& t : kSyslogTexts) {
    if (t.code == code) {
      std::snprintf(out, LOG_TEXT_SIZE, "%s", t.text);
      return 0;
    }
  }
  return -1;
}

void format_syslog_entry(const syslog_record* entry, log_entry_text* out) {
  if (!entry || !out) return;
  get_syslog_text(static_cast<int>(entry->code), out->text);
  out->time = entry->time;
}
