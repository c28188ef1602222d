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
    {0, "System Start"},
    {1, "System Shutdown"},
    {2, "Login(Admin)"},
    {3, "Logout(Admin)"},
    {4, "Login(User)"},
    {5, "Logout(User)"},
    {8, "Setup Start (Local)"},
    {9, "Setup End (Local)"},
    {10, "Setup (Remote)"},
    {11, "Play Back Start"},
    {12, "Play back End"},
    {13, "Codec Recovery"},
    {16, "Time Change"},
    {17, "Load Factory Default"},
    {18, "System Upgrade"},
    {19, "Disk Full"},
    {20, "Disk Fail"},
    {21, "Power Failure Recovery"},
    {22, "Backup Start"},
    {23, "Backup End"},
    {24, "Backup Stop"},
    {25, "Backup Fail"},
    {26, "Backup Stop(Over Write)"},
    {27, "HDD Erase"},
    {30, "USB HDD Erase"},
    {31, "USB Memory Erase"},
    {69, "HDD Failure"},
    {70, "HDD Error"},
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
  if (code >= 33 && code <= 48) {
    std::snprintf(out, LOG_TEXT_SIZE, "Record Start CH[%d]", code - 32);
    return 0;
  }
  if (code >= 49 && code <= 64) {
    std::snprintf(out, LOG_TEXT_SIZE, "Record End CH[%d]", code - 48);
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
