// logpeek: the log database printer (see logpeek.h).
#include "logpeek.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "mid_dbman_qyvdb.h"
#include "mid_util_channels.h"
#include "plat_endian.h"
#include "plat_fs.h"

namespace {

// Marks which argument is the database path and is cut off to make the text file's name; it is
// found anywhere in the string, not only at its end.
const char kDbSuffix[] = ".db2";
const char kTextSuffix[] = ".txt";
// Opens and closes each entry printed to the error stream with -p.
const char kFrame[] = "====================================";  // 36 "="
static_assert(sizeof kFrame == 37, "the frame line is 36 characters");

// System-log codes that carry a channel: 33 to 48 record starts of channels
// 1 to 16, 49 to 64 record ends.
constexpr uint32_t kRecordStartFirst = 33;
// Each channel range is DVR_CHANNELS codes wide: code 35 gives "Record Start CH[3]" (35 − 33 + 1),
// and code 49 gives "Record End CH[1]".
constexpr uint32_t kRecordEndFirst = 49;

// Codes missing from the table, such as 6 or 14, print as Unknown(code).
struct code_text {
  uint32_t code;
  const char* text;
};
// The system log's texts, by code (the channel codes are made below).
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
};

// The event log's texts, by type, with the stored number (channel + 1).
const char* const kEvelogFormats[] = {
    "Video Loss CH[%d]",           // 0
    "Alarm Detection Sensor[%d]",  // 1
    "Motion Detection CH[%d]",     // 2
};

// Indexed by the weekday (0 for Sunday) and by the month less one, as logpeek_time_text computes
// them.
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr uint32_t kSecondsPerDay = 86400;

// The value is printed as a signed int, so 4294967295 shows as Unknown(-1).
void unknown_text(uint32_t value, char* out) {
  std::snprintf(out, LOGPEEK_TEXT_SIZE, "Unknown(%d)", static_cast<int>(value));
}

// The entry after the one read last (the oldest on the first call), as its
// raw data words.
int next_record(logpeek_db* db, uint8_t* data, FILE* err) {
  // A database that failed to open has no cursor; the -1 ends print_log_db's loop.
  if (!db->cursor) {
    std::fprintf(err, "unvalid logpeek...!\n");
    return -1;
  }
  uint8_t key[LOGPEEK_KEY_SIZE];
  // started is set before the read, so a failed first read still moves later calls on to DB_NEXT;
  // only close_log_db clears it.
  const int op = db->started ? DB_NEXT : DB_FIRST;
  db->started = true;
  // The key is read and dropped; callers treat any non-zero result as the end.
  return db_get(db->cursor, key, data, op);
}

// One entry in either form: framed on the error stream, or the three lines
// and an empty line of the text file.
void print_entry(FILE* out, bool framed, int number, const logpeek_entry& e) {
  char when[LOGPEEK_TIME_TEXT_SIZE];
  // The time text already ends in a newline, so the LOG TIME line adds none.
  logpeek_time_text(e.time, when);
  if (framed) std::fprintf(out, "\n%s\n", kFrame);
  std::fprintf(out, "NO : \t%d\n", number);
  std::fprintf(out, "SYS LOG  : %s\n", e.text);
  std::fprintf(out, "LOG TIME : %s", when);
  // Framed form: the closing frame follows the time at once. Text form: an empty line separates
  // entries.
  if (framed)
    std::fprintf(out, "%s\n", kFrame);
  else
    std::fputc('\n', out);
}

}  // namespace

// "logpeek /mnt/hda3/system.db2 -p" sets both the path and the error-stream output. If two paths
// are given, the last one wins. "-p" alone leaves the path empty, which logpeek_run reports as not
// found.
int logpeek_parse_args(int argc, const char* const* argv, logpeek_args* out, FILE* err) {
  *out = logpeek_args{};
  if (argc < 2 || argc > 3) {
    std::fprintf(err, "too many/few parameters.......\n");
    return -1;
  }
  for (int i = 1; i < argc; ++i) {
    // A path may hold "-p" too: ".db2" decides first.
    if (std::strstr(argv[i], kDbSuffix)) {
      out->path = argv[i];
    } else if (std::strstr(argv[i], "-p")) {
      out->to_err = true;
    } else {
      std::fprintf(err, "Bad options %s!.....\n", argv[i]);
      return -1;
    }
  }
  return 0;
}

void logpeek_split_path(const std::string& path, std::string* dir, std::string* name) {
  dir->clear();
  name->clear();
  const size_t suffix = path.find(kDbSuffix);
  // A suffix at position 0 leaves nothing before it; both outputs stay empty.
  if (suffix == std::string::npos || suffix == 0) return;
  // Searches back from just before the suffix: "/mnt/hda3/system.db2" gives dir "/mnt/hda3" and
  // name "system.db2". A path with no slash there leaves both empty.
  const size_t slash = path.rfind('/', suffix - 1);
  if (slash == std::string::npos) return;
  *dir = path.substr(0, slash);
  *name = path.substr(slash + 1);
}

std::string logpeek_text_path(const std::string& path) {
  const size_t suffix = path.find(kDbSuffix);
  // "/mnt/hda3/system.db2" gives "/mnt/hda3/system.txt"; a path without ".db2" gets ".txt" added
  // to the whole.
  return (suffix == std::string::npos ? path : path.substr(0, suffix)) + kTextSuffix;
}

logpeek_kind logpeek_kind_of(const std::string& name) {
  // The name alone picks the record size and texts: any name containing "system" is a system log,
  // and every other is an event log.
  return name.find("system") != std::string::npos ? LOGPEEK_SYSTEM_LOG : LOGPEEK_EVENT_LOG;
}

void log_code_text(uint32_t code, char* out) {
  // The channel ranges are tested before the table, so channel codes never reach it.
  if (code >= kRecordStartFirst && code < kRecordStartFirst + DVR_CHANNELS) {
    std::snprintf(out, LOGPEEK_TEXT_SIZE, "Record Start CH[%d]", static_cast<int>(code - kRecordStartFirst + 1));
    return;
  }
  if (code >= kRecordEndFirst && code < kRecordEndFirst + DVR_CHANNELS) {
    std::snprintf(out, LOGPEEK_TEXT_SIZE, "Record End CH[%d]", static_cast<int>(code - kRecordEndFirst + 1));
    return;
  }
  for (const code_text& t : kSyslogTexts) {
    if (t.code == code) {
      std::snprintf(out, LOGPEEK_TEXT_SIZE, "%s", t.text);
      return;
    }
  }
  unknown_text(code, out);
}

void event_log_text(uint32_t type, uint32_t number, char* out) {
  // Types 3 and up are unknown. The stored number is printed as it is: type 2 with number 1 gives
  // "Motion Detection CH[1]".
  if (type >= sizeof kEvelogFormats / sizeof kEvelogFormats[0]) {
    unknown_text(type, out);
    return;
  }
  std::snprintf(out, LOGPEEK_TEXT_SIZE, kEvelogFormats[type], static_cast<int>(number));
}

void logpeek_time_text(uint32_t t, char* out) {
  // Days since 1970 to a civil date (proleptic Gregorian calendar), on whole
  // numbers, so every 32-bit time prints the same on the board and the host.
  const uint32_t days = t / kSecondsPerDay;
  // t 0: days 0, so z is 719,468, era 4, doe 135,080, yoe 369, doy 306 and mp 10. That gives day
  // 1, month 1, year 369 + 1,600 + 1 = 1970 and weekday 4, printed "Thu Jan  1 00:00:00 1970".
  const uint32_t secs = t % kSecondsPerDay;
  const int64_t z = static_cast<int64_t>(days) + 719468;  // days since 0000-03-01
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March (0), so 10 and 11 are January and February of the next civil year,
  // hence the year correction below.
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);  // 1 to 12
  const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  const int wday = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday
  std::snprintf(out, LOGPEEK_TIME_TEXT_SIZE, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kWeekdays[wday], kMonths[month - 1],
                day, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60),
                year);
}

int open_log_db(logpeek_db* db, const std::string& dir, const std::string& name, FILE* err) {
  *db = logpeek_db{};
  db->kind = logpeek_kind_of(name);
  const std::string path = dir + "/" + name;
  // The engine would lay a new header over a file shorter than one and
  // create a missing one: a printer changes no file it is given.
  struct stat st;
  // Only an existing regular file at least one header long is handed to db_open.
  const bool whole = plat_stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= DB2_HEADER_SIZE;
  const int data_size = db->kind == LOGPEEK_SYSTEM_LOG ? LOGPEEK_SYSLOG_DATA_SIZE : LOGPEEK_EVELOG_DATA_SIZE;
  // With DB_NOCREATE, the engine is asked not to create the file.
  if (whole) db->cursor = db_open(path.c_str(), DB_NOCREATE, LOGPEEK_KEY_SIZE, data_size, LOGPEEK_MAX_ENTRIES);
  if (!db->cursor) {
    std::fprintf(err, "Can not open %s!\n", path.c_str());
    return -1;
  }
  // db_count's result is the entry count print_log_db loops on; on failure the function returns -1
  // with kind already set.
  return db_count(db->cursor);
}

int next_syslog_record(logpeek_db* db, logpeek_entry* out, FILE* err) {
  uint8_t data[LOGPEEK_SYSLOG_DATA_SIZE];
  if (next_record(db, data, err) != 0) return -1;
  // System-log record: the code is a little-endian word at byte 0, and the time is at byte 4.
  log_code_text(get_le32(data), out->text);
  out->time = get_le32(data + 4);
  return 0;
}

int next_evelog_record(logpeek_db* db, logpeek_entry* out, FILE* err) {
  uint8_t data[LOGPEEK_EVELOG_DATA_SIZE];
  if (next_record(db, data, err) != 0) return -1;
  // Event-log record: the channel or sensor number is at byte 0, the type at 4 and the time at 8,
  // all little-endian.
  event_log_text(get_le32(data + 4), get_le32(data), out->text);
  out->time = get_le32(data + 8);
  return 0;
}

// Can be called after a failed open; it also clears started, so a reopened database reads from its
// first entry.
void close_log_db(logpeek_db* db) {
  if (db->cursor) db_close(db->cursor);
  db->cursor = nullptr;
  db->started = false;
}

int print_log_db(const std::string& dir, const std::string& name, const char* text_path, FILE* err) {
  logpeek_db db;
  // The text file is created even when the open failed. Then count is -1, the loop reads nothing
  // and the result is -1.
  const int count = open_log_db(&db, dir, name, err);
  plat_file text;
  if (text_path) {
    text.reset(plat_fopen(text_path, "w"));
    if (!text) {
      std::fprintf(err, "Can not create %s!\n", text_path);
      close_log_db(&db);
      return -1;
    }
  }
  std::fprintf(err, "count ->> %d \n", count);
  // Without a text file, entries go framed to the error stream.
  FILE* out = text_path ? text.get() : err;
  for (int i = 1; i <= count; ++i) {
    logpeek_entry e;
    const int rc = db.kind == LOGPEEK_SYSTEM_LOG ? next_syslog_record(&db, &e, err) : next_evelog_record(&db, &e, err);
    // A failed read ends the listing early but does not change the result.
    if (rc != 0) break;
    print_entry(out, !text_path, i, e);
  }
  close_log_db(&db);
  int rc = count < 0 ? -1 : 0;
  // ferror catches a failed fprintf, and close reports a failed final flush.
  if (text_path && (std::ferror(text.get()) || text.close() != 0)) {
    std::fprintf(err, "Can not write %s!\n", text_path);
    rc = -1;
  }
  return rc;
}

int logpeek_run(int argc, const char* const* argv, FILE* err) {
  logpeek_args args;
  if (logpeek_parse_args(argc, argv, &args, err) != 0) return 1;
  // Existence only; whether the file is a usable database is settled in open_log_db.
  if (args.path.empty() || plat_access(args.path.c_str(), F_OK) != 0) {
    std::fprintf(err, "Can not fine the target file....\n");
    return 1;
  }
  std::string dir, name;
  logpeek_split_path(args.path, &dir, &name);
  const std::string text_path = logpeek_text_path(args.path);
  // With -p, no text path is passed, so no .txt file is made. Any failure gives exit status 1.
  return print_log_db(dir, name, args.to_err ? nullptr : text_path.c_str(), err) == 0 ? 0 : 1;
}
