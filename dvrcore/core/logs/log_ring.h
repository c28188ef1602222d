// The one writer of the recorder's logs: a ring of LOG_MAX_ENTRIES entries
// in a record database file "<first disk>1/log/<name>", keyed by a running
// number (the count before the entry + 1), each write synced.  The system
// and the event log are two rings; each keeps its own texts and cache.
#pragma once

#include <cstdint>
#include <mutex>

#include "log_sys.h"

struct dbcursor;

// An entry's data is `words` little-endian 32-bit words.
struct log_ring {
  const char* file_name;  // under <first disk>1/log/
  int words;              // words of an entry's data
  const char* what;       // "system log", "event log": failure traces
  const char* field;      // the field the failure trace names ("code")
  bool trace_closed;      // a write to a closed ring is traced
  std::mutex lock;        // every access to `db`
  dbcursor* db = nullptr;
};

// The words of an entry record made of 32-bit fields.
template <typename Record>
constexpr int log_ring_words() {
  static_assert(sizeof(Record) % 4 == 0 && sizeof(Record) / 4 <= 4, "an entry is at most four 32-bit words");
  return static_cast<int>(sizeof(Record) / 4);
}

// Opens the ring on the first disk; a second open starts afresh (the first
// disk may have changed).  0, or -1 without a first disk or with a file the
// engine refuses (the ring stays closed).
int log_ring_open(log_ring& r);
// Closes it.  0.
int log_ring_close(log_ring& r);

// Under the ring's lock: -1 when the ring is closed; otherwise `fill`
// (uint32_t* words) gives the entry's words (and tells whoever must hear of
// it), and the entry is appended and synced.  0, or -1 when the disk
// refused it (traced with `value` in the ring's field); a refused entry
// stays with the ring and reaches the disk with a later write.
template <typename Fill>
int log_ring_write(log_ring& r, int value, Fill fill);

// Under the ring's lock: `take` (int i, const uint32_t* words) gets the live
// entries, oldest first, at most LOG_MAX_ENTRIES.  The count taken (0 while
// the ring is closed).
template <typename Take>
int log_ring_read(log_ring& r, Take take);

// ---- inside of the two templates ----------------------------------------------------

constexpr int LOG_RING_WORDS_MAX = 4;  // as log_ring_words allows
int log_ring_closed(const log_ring& r);
int log_ring_append(log_ring& r, const uint32_t* words, int value);
int log_ring_count(log_ring& r);
int log_ring_get(log_ring& r, int i, uint32_t* words);

template <typename Fill>
int log_ring_write(log_ring& r, int value, Fill fill) {
  std::lock_guard<std::mutex> g(r.lock);
  if (!r.db) return log_ring_closed(r);
  uint32_t words[LOG_RING_WORDS_MAX] = {};
  fill(words);
  return log_ring_append(r, words, value);
}

template <typename Take>
int log_ring_read(log_ring& r, Take take) {
  std::lock_guard<std::mutex> g(r.lock);
  if (!r.db) return 0;
  const int n = log_ring_count(r);
  int loaded = 0;
  uint32_t words[LOG_RING_WORDS_MAX];
  for (; loaded < n; ++loaded) {
    if (log_ring_get(r, loaded, words) != 0) break;
    take(loaded, static_cast<const uint32_t*>(words));
  }
  return loaded;
}
