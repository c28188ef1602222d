// The event log's texts and its notice; the store is log_ring.cpp.
#include "log_eve.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<evelog_notify_hook> s_notify_hook{nullptr};

// Indexed by the EVELOG_* type, so the order must follow codes 0 to 2; each text takes one %d.
const char* const kEvelogTexts[] = {
    "Video Loss CH[%d]",           // EVELOG_VIDEO_LOSS
    "Alarm Detection Sensor[%d]",  // EVELOG_ALARM
    "Motion Detection CH[%d]",     // EVELOG_MOTION
};

}  // namespace

void log_eve_set_notify_hook(evelog_notify_hook fn) { s_notify_hook.store(fn); }

void evelog_notify_notice(const evelog_record* rec) {
  if (const evelog_notify_hook notify = s_notify_hook.load()) notify(rec);
}

// The type check guards the array index. For example, type 2 with number 3 gives "Motion Detection
// CH[3]", cut to LOG_TEXT_SIZE - 1 characters.
int get_evelog_text(int type, int number, char* out) {
  if (!out || type < 0 || type > EVELOG_MOTION) return -1;
  std::snprintf(out, LOG_TEXT_SIZE, kEvelogTexts[type], number);
  return 0;
}

// The time is copied even when the type has no text; then the text stays as the caller left it.
void format_evelog_entry(const evelog_record* entry, log_entry_text* out) {
  if (!entry || !out) return;
  get_evelog_text(static_cast<int>(entry->type), static_cast<int>(entry->channel), out->text);
  out->time = entry->time;
}
