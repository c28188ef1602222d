// The event log on the record database engine, its texts and its cache.
#include "log_eve.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "mid_dbman_qyvdb.h"
#include "mid_util_first_hdd.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_endian.h"

namespace {

std::atomic<evelog_notify_hook> s_notify_hook{nullptr};
std::mutex s_evelog_lock;
dbcursor* s_evelog_db = nullptr;
evelog_record s_evelog_cache[LOG_MAX_ENTRIES];

const char* const kEvelogTexts[] = {
    "Video Loss CH[%d]",           // EVELOG_VIDEO_LOSS
    "Alarm Detection Sensor[%d]",  // EVELOG_ALARM
    "Motion Detection CH[%d]",     // EVELOG_MOTION
};

}  // namespace

void log_eve_set_notify_hook(evelog_notify_hook fn) { s_notify_hook.store(fn); }

int open_evelog() {
  std::lock_guard<std::mutex> g(s_evelog_lock);
  db_close(s_evelog_db);
  s_evelog_db = nullptr;
  char prefix[9];
  if (get_first_hdd(prefix) != 1) {
    TRACE2("no hdd\n");
    return -1;
  }
  char path[64];
  std::snprintf(path, sizeof path, "%s1/log/%s", prefix, "event_log_qyv.db2");
  s_evelog_db = db_open(path, 0, 4, static_cast<int>(sizeof(evelog_record)), LOG_MAX_ENTRIES);
  return s_evelog_db ? 0 : -1;
}

int close_evelog() {
  std::lock_guard<std::mutex> g(s_evelog_lock);
  db_close(s_evelog_db);
  s_evelog_db = nullptr;
  return 0;
}

int write_evelog(int type, int channel) {
  std::lock_guard<std::mutex> g(s_evelog_lock);
  if (!s_evelog_db) return -1;
  evelog_record rec;
  rec.channel = static_cast<uint32_t>(channel + 1);
  rec.type = static_cast<uint32_t>(type);
  rec.time = static_cast<uint32_t>(plat_time());
  if (const evelog_notify_hook notify = s_notify_hook.load()) notify(&rec);

  uint8_t key[4];
  uint8_t data[12];
  put_le32(key, static_cast<uint32_t>(db_count(s_evelog_db) + 1));
  put_le32(data, rec.channel);
  put_le32(data + 4, rec.type);
  put_le32(data + 8, rec.time);
  const int put = db_put(s_evelog_db, key, data);
  const int sync = db_sync(s_evelog_db);
  if (put != 0 || sync != 0) {
    std::fprintf(stderr, "### event log write fail : type(%d) put(%d) sync(%d)\n", type, put, sync);
    return -1;
  }
  return 0;
}

int read_evelog_all() {
  std::lock_guard<std::mutex> g(s_evelog_lock);
  std::memset(s_evelog_cache, 0, sizeof s_evelog_cache);
  if (!s_evelog_db) return 0;
  int n = db_count(s_evelog_db);
  if (n > LOG_MAX_ENTRIES) n = LOG_MAX_ENTRIES;
  int loaded = 0;
  uint8_t key[4];
  uint8_t data[12];
  for (; loaded < n; ++loaded) {
    if (db_get(s_evelog_db, key, data, loaded == 0 ? DB_FIRST : DB_NEXT) != 0) break;
    s_evelog_cache[loaded].channel = get_le32(data);
    s_evelog_cache[loaded].type = get_le32(data + 4);
    s_evelog_cache[loaded].time = get_le32(data + 8);
  }
  return loaded;
}

const evelog_record* get_evelog_entry(int i) {
  if (i < 0 || i >= LOG_MAX_ENTRIES) i = 0;
  return &s_evelog_cache[i];
}

int get_evelog_text(int type, int number, char* out) {
  if (!out || type < 0 || type > EVELOG_MOTION) return -1;
  std::snprintf(out, LOG_TEXT_SIZE, kEvelogTexts[type], number);
  return 0;
}

void format_evelog_entry(const evelog_record* entry, log_entry_text* out) {
  if (!entry || !out) return;
  get_evelog_text(static_cast<int>(entry->type), static_cast<int>(entry->channel), out->text);
  out->time = entry->time;
}
