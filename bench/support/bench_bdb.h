// Berkeley DB 5.3 beside the record database engine in the benchmarks.  Its
// header defines names the engine also defines (DB_FIRST, DB_NEXT, ...), so it
// lives in a unit of its own behind this small interface.  Keys are 8 bytes,
// two little-endian words (seconds, microseconds) compared in that order, as
// the engine's index keys; data is 16 bytes.  Each database is the file
// "hour.db" in a folder given by its host path.  Berkeley DB keeps its
// default cache size (256 KB) and page size.  Every failure aborts: a
// benchmark that cannot do its work has no figure to give.
#pragma once

#include <cstddef>
#include <cstdint>

struct bench_bdb_item {
  uint8_t key[8];
  uint8_t data[16];
};

// How a file is opened.
enum class bench_bdb_kind {
  // A handle without an environment, usable by one thread only.
  plain,
  // Thread-safe handles in a concurrent-data-store environment (one writer,
  // any readers at once), as an hour being recorded is written and searched
  // by different threads.
  shared,
};

// A new file of the items in the folder (emptied first), kept in the cache
// and written by one DB->sync at the end.
void bench_bdb_write_cached(const char* dir, bench_bdb_kind kind, const bench_bdb_item* items, size_t n);

// A new file of the items in the folder (emptied first), with thread-safe
// handles in a transactional environment, each item put in a transaction of
// its own, committed with its log written to the file (not
// synced): each item then outlives a crash of the process, as an engine item
// flushed after each change does.
void bench_bdb_write_logged(const char* dir, const bench_bdb_item* items, size_t n);

// The file of a folder opened for reading and writing (as a writer's handle
// is; Berkeley DB would map a file opened read-only into memory whole) with
// one cursor for match searches.
struct bench_bdb_reader;
bench_bdb_reader* bench_bdb_open(const char* dir, bench_bdb_kind kind);
void bench_bdb_close(bench_bdb_reader* r);
// Forward: the first item whose key is not below `key`; reverse: the last
// whose key is not above it.  `key` gets the found key, `data` its data; -1
// when there is none.
int bench_bdb_match(bench_bdb_reader* r, uint8_t key[8], uint8_t data[16], bool forward);
