// The logs of dvrcore_bdb: the system and the event log as Berkeley DB
// btrees "%s1/log/system_log.db" and "%s1/log/event_log.db" on the first
// disk (duplicate keys allowed, mode 0644, the library's page and cache
// sizes).  Key: the log number, a little-endian 32-bit word, ordered by
// log_db_key_compare; data: the syslog_record or evelog_record as
// little-endian words.  The numbers run from 1; an append after number 3,999
// first renumbers the entries from 1, and an append to a log of 2,000 entries
// first drops the oldest.  A log whose cursor cannot be had is moved aside
// ("system_log_bk.db", "event_log_bk.db") and started anew.
//
// Only dvrcore_bdb defines these (dvrcore/bdb/bdb_log.cpp, in place of
// log_ring.cpp); the common entry points of log_sys.h and log_eve.h are
// served by them in that program (open_log_dbs is log_db_init, the cache
// readers are read_syslog_db and read_evelog_db).
#pragma once

#include <cstdint>

struct __db;
struct __db_dbt;

// The key order: the sign of (first key - second key), keys as signed
// 32-bit numbers.
int log_db_key_compare(__db* db, const __db_dbt* a, const __db_dbt* b);

// Opens both logs and counts their entries.  0; -1 without a first disk or
// when a log cannot be opened (the system log may then stay open).
int log_db_init();
// Closes both logs.  0.
int log_db_release();
// Closes both logs, moves both files aside, clears the numbers and counts
// and opens the logs anew.  0, or -1 (no first disk, or the new open failed).
int log_reset();
// As log_reset without opening again.
int retry_log_init();

// The viewer caches (get_syslog_entry, get_evelog_entry) filled oldest
// first.  The number of entries read; 0 when the log is not open.
int read_syslog_db();
int read_evelog_db();

// The open handles (null while closed).
__db* get_syslog_db();
__db* get_evelog_db();

// The module state of each log: the last number used and the entries held.
void set_last_syslog_number(int n);
int get_last_syslog_number();
int get_syslog_count();
void set_syslog_count(int n);
void set_last_evelog_number(int n);
int get_last_evelog_number();
int get_evelog_count();
void set_evelog_count(int n);
