// logpeek: prints the recorder's system log or event log (the record
// databases "system_log_qyv.db2" and "event_log_qyv.db2" in the log folder of
// the first disk) as text, either on the error stream ("-p") or into a text
// file beside the database.  It reads the files with the record database
// engine and carries its own copies of the log texts, so it links nothing of
// the recorder above the engine.
//
//   logpeek <path>.db2 [-p]      (the two arguments in any order)
//
// Exit status 0 when the log was printed; 1 after wrong arguments, a missing
// file, a database the engine refuses or a text file that cannot be written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct dbcursor;

// Geometry of the two logs as the recorder writes them: 4-byte keys, data
// {code, time} or {channel + 1, type, time} as little-endian words, rings of
// at most 2000 entries.
constexpr int LOGPEEK_KEY_SIZE = 4;
constexpr int LOGPEEK_SYSLOG_DATA_SIZE = 8;
constexpr int LOGPEEK_EVELOG_DATA_SIZE = 12;
constexpr int LOGPEEK_MAX_ENTRIES = 2000;

// An entry as printed: its text (at most 31 characters and a null) and its
// time in seconds since 1970.
constexpr int LOGPEEK_TEXT_SIZE = 32;
struct logpeek_entry {
  char text[LOGPEEK_TEXT_SIZE];
  uint32_t time;
};

// "Www Mmm dd hh:mm:ss yyyy\n" and a null (26 bytes), with room to spare.
constexpr int LOGPEEK_TIME_TEXT_SIZE = 32;

enum logpeek_kind {
  LOGPEEK_SYSTEM_LOG,  // the file name holds "system"
  LOGPEEK_EVENT_LOG,   // any other name
};

// An open log and how far its reading has come.
struct logpeek_db {
  dbcursor* cursor = nullptr;
  logpeek_kind kind = LOGPEEK_EVENT_LOG;
  bool started = false;  // the first entry has been asked for
};

// What the command line asked for.
struct logpeek_args {
  std::string path;     // the last argument holding ".db2" ("" when none)
  bool to_err = false;  // "-p": print on the error stream
};

// Reads the arguments after the program name.  0; -1 after "too many/few
// parameters......." (not one or two arguments) or "Bad options %s!....."
// (an argument that is neither a path nor "-p") on `err`.
[[nodiscard]] int logpeek_parse_args(int argc, const char* const* argv, logpeek_args* out, FILE* err);

// Splits a database path at the last "/" before its first ".db2": the folder
// and the file name.  Without such a "/" (or without ".db2") both are empty.
void logpeek_split_path(const std::string& path, std::string* dir, std::string* name);

// The text file of a database path: the path up to its first ".db2", then
// ".txt" (what followed is dropped).
std::string logpeek_text_path(const std::string& path);

// The log a file name holds: "system" in it means the system log.
logpeek_kind logpeek_kind_of(const std::string& name);

// Texts of a system-log code and of an event type with its stored number
// (channel + 1) into `out` (LOGPEEK_TEXT_SIZE bytes): the recorder's texts,
// "Unknown(%d)" for a code or type without one.
void log_code_text(uint32_t code, char* out);
void event_log_text(uint32_t type, uint32_t number, char* out);

// A time in the C library's ctime form, broken down by UTC rules (the
// recorder's clock keeps UTC), into `out` (LOGPEEK_TIME_TEXT_SIZE bytes).
void logpeek_time_text(uint32_t t, char* out);

// Opens the log "<dir>/<name>" of its kind read-only in effect: nothing is
// created, and a file the engine would start afresh (shorter than a
// database header) is refused.  The number of entries; -1 after "Can not
// open %s!" on `err`.
[[nodiscard]] int open_log_db(logpeek_db* db, const std::string& dir, const std::string& name, FILE* err);

// The next entry of an open system or event log (the oldest on the first
// call) as text and time.  0; -1 at the end, after a read failure, or after
// "unvalid logpeek...!" on `err` when the log is not open.
[[nodiscard]] int next_syslog_record(logpeek_db* db, logpeek_entry* out, FILE* err);
[[nodiscard]] int next_evelog_record(logpeek_db* db, logpeek_entry* out, FILE* err);

// Closes the log (nothing when it is not open).
void close_log_db(logpeek_db* db);

// Prints the log "<dir>/<name>": "count ->> %d " on `err`, then every entry
// from the oldest, framed on `err` when `text_path` is null, else into the
// text file `text_path` (created anew; created empty also when the log is
// refused).  0; -1 when the log was refused or the text file could not be
// created ("Can not create %s!", nothing printed) or written ("Can not write
// %s!").
[[nodiscard]] int print_log_db(const std::string& dir, const std::string& name, const char* text_path, FILE* err);

// The whole program on an argument vector (argv[0] the program's name):
// messages and "-p" output on `err`.  The exit status.
int logpeek_run(int argc, const char* const* argv, FILE* err);
