// The event log: video loss, alarm sensor and motion events.  A ring of the
// latest 2000 entries in "%s1/log/event_log_qyv.db2" on the first disk (key:
// the entry number as in the system log; data: {channel + 1, type, time},
// little-endian words), with its own cache and mutex.
#pragma once

#include <cstdint>

#include "log_sys.h"

// One event-log entry.
struct evelog_record {
  uint32_t channel;  // 0-based channel (or alarm sensor) + 1
  uint32_t type;     // EVELOG_*
  uint32_t time;     // seconds since 1970
};
static_assert(sizeof(evelog_record) == 12, "evelog_record is 12 bytes");

// Event types with a text.
constexpr int EVELOG_VIDEO_LOSS = 0;
constexpr int EVELOG_ALARM = 1;
constexpr int EVELOG_MOTION = 2;

// Told of every new entry before it is stored (the call-back notice and the
// user sessions), with the log's mutex held: must not write the event log.
// Installed at start-up (main_hooks.cpp); null = nobody is told.
using evelog_notify_hook = void (*)(const evelog_record* rec);
void log_eve_set_notify_hook(evelog_notify_hook fn);
// For the store: tells the installed hook of a new entry.
void evelog_notify_notice(const evelog_record* rec);

// 0 when the event log is open; -1 without a first disk or when the
// database cannot be opened.
int open_evelog();
int close_evelog();

// Appends {channel + 1, type, now} for a 0-based channel (or alarm sensor):
// tells the network services, stores it and syncs it.  0 written; -1 when the
// log is not open or the entry could not be stored.
int write_evelog(int type, int channel);

// Loads the whole log, oldest first, into the cache.  The number of entries
// loaded; 0 when the log is not open.
int read_evelog_all();

// Cache entry i for 0 <= i < 2000, else entry 0.
const evelog_record* get_evelog_entry(int i);

// The text of an event type with its number (the stored channel + 1) into
// `out` (LOG_TEXT_SIZE bytes).  0, or -1 for a type without a text.
int get_evelog_text(int type, int number, char* out);

// Writes the entry's text and time into `out` (text left as the caller
// cleared it for a type without one).
void format_evelog_entry(const evelog_record* entry, log_entry_text* out);
