// The event log on the record database engine, its texts and its cache.
#include "log_eve.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "log_ring.h"
#include "plat_clock.h"

namespace {

std::atomic<evelog_notify_hook> s_notify_hook{nullptr};
log_ring s_evelog{"event_log_qyv.db2", log_ring_words<evelog_record>(), "event log", "type", false};
evelog_record s_evelog_cache[LOG_MAX_ENTRIES];

const char* const kEvelogTexts[] = {
    "Video Loss CH[%d]",           // EVELOG_VIDEO_LOSS
    "Alarm Detection Sensor[%d]",  // EVELOG_ALARM
    "Motion Detection CH[%d]",     // EVELOG_MOTION
};

}  // namespace

void log_eve_set_notify_hook(evelog_notify_hook fn) { s_notify_hook.store(fn); }

int open_evelog() { return log_ring_open(s_evelog); }

int close_evelog() { return log_ring_close(s_evelog); }

int write_evelog(int type, int channel) {
  return log_ring_write(s_evelog, type, [type, channel](uint32_t* words) {
    const evelog_record rec{static_cast<uint32_t>(channel + 1), static_cast<uint32_t>(type),
                            static_cast<uint32_t>(plat_time())};
    if (const evelog_notify_hook notify = s_notify_hook.load()) notify(&rec);
    words[0] = rec.channel;
    words[1] = rec.type;
    words[2] = rec.time;
  });
}

int read_evelog_all() {
  std::memset(s_evelog_cache, 0, sizeof s_evelog_cache);
  return log_ring_read(s_evelog, [](int i, const uint32_t* words) {
    s_evelog_cache[i] = {words[0], words[1], words[2]};
  });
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
