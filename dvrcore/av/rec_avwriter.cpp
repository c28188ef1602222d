#include "rec_avwriter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_dbman_api.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_eve_maint.h"
#include "mid_fman_hdd.h"
#include "mid_util_avpacket.h"
#include "mid_util_channels.h"
#include "mid_util_halt.h"
#include "mid_util_queue.h"
#include "mid_util_trace.h"
#include "mid_util_vbuf.h"
#include "plat_clock.h"
#include "plat_endian.h"
#include "plat_fs.h"
#include "plat_thread.h"
#include "plat_wait.h"
#include "play_main.h"
#include "rec_avwriter_testing.h"
#include "rec_mode.h"

#ifndef O_LARGEFILE
#define O_LARGEFILE 0
#endif

namespace {

// Halt records and trace lines name the writer's source as the field logs do.
const char* const kSrc = "rec_avwriter";
constexpr uint32_t kBlock = 0x1000;
constexpr uint32_t kEndChannel = 0xFFFF;
// A message type of our own that ends the thread (tests only).
constexpr uintptr_t kMsgStop = 0x7FFF0000;
constexpr int kPlayerWaitTraceS = 10;

std::atomic<writer_sink> s_sink{nullptr};
std::atomic<backup_hour_hook> s_backup_hour{nullptr};
std::atomic<backup_overwrite_hook> s_backup_overwrite{nullptr};

// ---- writer state ----------------------------------------------------------------

struct recinfo {
  hdd_entry* disk = nullptr;  // current recording disk (null: no disk listed)
  std::string fname;          // its stream file; guarded by `mutex`
  plat_fd fd;                 // the stream file while a recording is open
  uint64_t fsize = 0;         // size limit of the file
  uint64_t foffset = 0;       // where wr_buf begins in the file; guarded by `mutex`
  uint8_t* wr_buf = nullptr;  // WR_BUF_SIZE bytes, 4 KB aligned
  int32_t wr_offset = 0;      // bytes in wr_buf
  int64_t first_offset = -1;  // oldest retained hour ahead in this file, -1 none
  std::mutex mutex;
  bool last_removed = false;  // the previous run's end item was removed
};

recinfo* s_ri = nullptr;

// Written data goes to the disk before its index entries name it; a sync
// that fails is reported and recording goes on (the data is written).
void sync_stream_file() {
  if (plat_fsync(s_ri->fd.get()) != 0) TRACE_FL("stream file not synced: %s\n", std::strerror(errno));
}

std::atomic<msg_queue*> s_queue{nullptr};
bool s_no_disk_traced = false;
// The newest packet begun in the buffer (its buffer offset, -1 none) and, once
// written, in the current file (its offset and where it ends; -1 none): a
// stop that finds no I-frame to cut back to ends the recording before a
// packet the buffer write cut.
int64_t s_pkt_buf = -1;
uint32_t s_pkt_len = 0;
int64_t s_pkt_file = -1;
uint64_t s_pkt_file_end = 0;
bool s_in_close = false;  // write_at_close runs (a disk-full stop inside it only returns)

void set_foffset(uint64_t v);

// The thread (never joined but by the test-only stop) and its state (for
// that stop and the idle wait).
plat_thread s_thread;
std::mutex s_run_lock;
plat_cond s_run_cv;
bool s_running = false;
// Messages put and handled (the idle wait of the tests).
std::atomic<uint64_t> s_put{0};
uint64_t s_done = 0;

// ---- hourly index and event lists ------------------------------------------------
//
// For every hour of recording on a disk: the hour's index "%.8s1/<hour>.db2"
// (an item per video I-frame and an end item per closed recording) and its
// event list "%.8s1/<hour>.eve" (a line per change of the record modes).
// Entries and lines are produced while packets are copied into the buffer
// and kept back until the bytes they describe are on the disk.

// Pending index entries, in the order they were made; their offsets count
// from the start of the buffer until they are committed.  The keeper grows:
// a buffer may hold more I-frames than any fixed count.
struct db_keeper_t {
  std::vector<rec_index_key> key;
  std::vector<rec_index_record> data;
  uint32_t hour_end = 0;  // end of the open index's hour
  size_t count() const { return key.size(); }
};
db_keeper_t s_db_keeper;
constexpr size_t kKeeperTrace = 100;

struct dbinfo_t {
  dbcursor* db = nullptr;  // the open hour index
  // Per channel: the running total of packet bytes at its newest I-frame,
  // and the bytes copied since (the pending size).
  uint32_t accu_size[DVR_CHANNELS] = {};
  uint32_t pending_size[DVR_CHANNELS] = {};
  plat_fd eve{-1};  // the open event list (appending)
  std::string eve_path;
  char eve_letter = 'S';
  char mode_letter = 'S';
  uint32_t masks[REC_MODES] = {};  // words 1-5: the channels of modes 1-5
  uint32_t last_sec = 0;           // seconds of the newest committed entry
  bool have_last_key = false;      // key of the newest entry made
  rec_index_key last_key{};
};
// Never destroyed: the writer thread is never joined, so the program's exit
// does not close the event list under it.
dbinfo_t& s_dbinfo = *new dbinfo_t;

// A pending event line (time 0: not known yet).
struct eve_entry {
  char letter;
  char mode;
  uint32_t masks[REC_MODES];
  uint32_t time;
};
std::deque<eve_entry> s_eve_keeper;

// What the power-loss inspection found: the stream file and the offset the
// writer resumes at.  The newest index item at that offset (the I-frame the
// inspection cut) is left out of the running totals and removed with the
// previous run's end item before the first entry of the run.
struct inspected_t {
  bool valid = false;
  std::string stream;
  uint64_t offset = 0;
};
inspected_t s_inspected;

bool key_less(const rec_index_key& a, const rec_index_key& b) {
  return a.sec != b.sec ? a.sec < b.sec : a.usec < b.usec;
}

// An entry whose key sorts last among the entries of the recording: the end
// item takes the later of the time of day and the newest entry's key + 1 us.
void add_db_entry(uint32_t ch, uint32_t sec, uint32_t usec, uint32_t total, uint32_t offset) {
  rec_index_key k{sec, usec};
  if (ch == kEndChannel) {
    k = rec_index_key{static_cast<uint32_t>(plat_time(nullptr)), 0};
    if (s_dbinfo.have_last_key) {
      rec_index_key next = s_dbinfo.last_key;
      if (++next.usec >= 1000000) {
        next.usec = 0;
        ++next.sec;
      }
      if (key_less(k, next)) k = next;
    }
  }
  s_db_keeper.key.push_back(k);
  s_db_keeper.data.push_back(rec_index_record{ch, total, offset});
  s_dbinfo.last_key = k;
  s_dbinfo.have_last_key = true;
  if (s_db_keeper.count() == kKeeperTrace)
    std::fprintf(stderr, "db_keeper.count==%d(max)\n", static_cast<int>(kKeeperTrace));
}

void reset_db_keeper() {
  s_db_keeper.key.clear();
  s_db_keeper.data.clear();
}

// The newest item of an index is left out of the running totals when it is
// the I-frame the inspection cut (end items belong to no channel).
bool is_cut_item(const rec_index_record& r) {
  return !s_ri->last_removed && s_inspected.valid && r.offset == s_inspected.offset &&
         s_inspected.stream.compare(0, 8, s_ri->fname, 0, 8) == 0;
}

// Opens (creating) the index of the hour of t and carries the running totals
// on from the newest entry of each channel already in it.
int rec_db_open(uint32_t t) {
  dbcursor* c = dvr_db_open(s_ri->fname.c_str(), t, 1);
  if (!c) return -1;
  s_db_keeper.hour_end = t - t % 3600 + 3600;
  uint32_t last[DVR_CHANNELS] = {};
  bool found[DVR_CHANNELS] = {};
  int left = DVR_CHANNELS;
  bool newest = true;
  rec_index_record item;
  for (int rc = dvr_db_get_last_record(c, nullptr, &item); left > 0 && rc == 0;
       rc = dvr_db_get_prev_record(c, nullptr, &item)) {
    const bool skip = newest && is_cut_item(item);
    newest = false;
    if (skip || item.channel >= static_cast<uint32_t>(DVR_CHANNELS) || found[item.channel]) continue;
    found[item.channel] = true;
    last[item.channel] = item.accu_size;
    --left;
  }
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) s_dbinfo.accu_size[ch] += last[ch];
  for (rec_index_record& r : s_db_keeper.data)
    if (r.channel < static_cast<uint32_t>(DVR_CHANNELS)) r.accu_size += last[r.channel];
  s_dbinfo.db = c;
  return 0;
}

// Closes the hour's index.  The running totals are rebased for the next
// file: a channel with pending entries (they belong to the next file) counts
// from its first pending entry, any other channel from its newest I-frame;
// the bytes copied since a channel's newest I-frame stay pending, so the next
// entry's difference still covers them.
void rec_db_close() {
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) {
    uint32_t base = s_dbinfo.accu_size[ch];
    for (const rec_index_record& r : s_db_keeper.data)
      if (r.channel == static_cast<uint32_t>(ch)) {
        base = r.accu_size;
        break;
      }
    s_dbinfo.accu_size[ch] -= base;
    for (rec_index_record& r : s_db_keeper.data)
      if (r.channel == static_cast<uint32_t>(ch)) r.accu_size -= base;
  }
  if (s_dbinfo.db) dvr_db_close(s_dbinfo.db);
  s_dbinfo.db = nullptr;
}

void keep_eve(char letter, char mode_letter, const rec_mode_snapshot* snap, uint32_t t) {
  eve_entry e{letter, mode_letter, {}, t};
  if (snap) std::memcpy(e.masks, snap->mask, sizeof e.masks);
  s_eve_keeper.push_back(e);
}

void set_eve_time(char letter, uint32_t t) {
  for (eve_entry& e : s_eve_keeper)
    if (e.letter == letter && e.time == 0) e.time = t;
}

void reset_eve_keeper() { s_eve_keeper.clear(); }

// Appends one line to the hour's event list in one write.  A line the disk
// takes only in part (a full partition) is cut off again, so that the list
// never holds a torn line that later lines would follow.  False when the
// line is not in the list.
bool put_eve_line(char letter, char mode, const uint32_t* masks, uint32_t t) {
  char text[48];
  const int len =
      std::snprintf(text, sizeof text, "%c %c %04X%04X%04X%04X%04X %010d\n", letter, mode, masks[1] & 0xFFFF,
                    masks[2] & 0xFFFF, masks[3] & 0xFFFF, masks[4] & 0xFFFF, masks[5] & 0xFFFF, static_cast<int>(t));
  struct stat st {};
  if (plat_fstat(s_dbinfo.eve.get(), &st) != 0) st.st_size = -1;
  const ssize_t n = plat_write(s_dbinfo.eve.get(), text, static_cast<size_t>(len));
  if (n == len) return true;
  const int e = n < 0 ? errno : ENOSPC;
  if (n > 0 && (st.st_size < 0 || plat_ftruncate(s_dbinfo.eve.get(), st.st_size) != 0))
    TRACE_FL("%s: a torn line stays: %s\n", s_dbinfo.eve_path.c_str(), std::strerror(errno));
  TRACE_FL("%s: line %c %c %u not written: %s\n", s_dbinfo.eve_path.c_str(), letter, mode, t, std::strerror(e));
  return false;
}

// Writes the pending lines whose time is known and before `limit`, in order;
// a line the list did not take stays pending with those after it.
void write_eve_keeper(uint32_t limit) {
  while (!s_eve_keeper.empty() && s_eve_keeper.front().time != 0 && s_eve_keeper.front().time < limit) {
    const eve_entry& e = s_eve_keeper.front();
    if (!put_eve_line(e.letter, e.mode, e.masks, e.time)) return;
    s_eve_keeper.pop_front();
  }
}

// With an open event list: every pending line (those without a time get t),
// then the current state at t.
void write_eve(uint32_t t) {
  if (!s_dbinfo.eve.ok()) return;
  while (!s_eve_keeper.empty()) {
    const eve_entry& e = s_eve_keeper.front();
    if (!put_eve_line(e.letter, e.mode, e.masks, e.time ? e.time : t)) break;
    s_eve_keeper.pop_front();
  }
  put_eve_line(s_dbinfo.eve_letter, s_dbinfo.mode_letter, s_dbinfo.masks, t);
}

// Closes the hour's event list; a closing recording ends it with an 'E'
// line of empty masks at t, synced before the stream's end code follows.
void close_eve_file(bool end_line, uint32_t t = 0) {
  if (!s_dbinfo.eve.ok()) return;
  if (end_line) {
    const uint32_t none[REC_MODES] = {};
    put_eve_line('E', s_dbinfo.mode_letter, none, t);
    if (plat_fsync(s_dbinfo.eve.get()) != 0)
      TRACE_FL("%s not synced: %s\n", s_dbinfo.eve_path.c_str(), std::strerror(errno));
  }
  s_dbinfo.eve.reset();
}

bool any_mask(const uint32_t* m) { return (m[1] | m[2] | m[3] | m[4] | m[5]) != 0; }

// Opens (creating) the event list of the hour of `sec` when none is open.
// It exists before the hour's index takes an item, so that an index with
// items is always one a build of the segment lists takes in.
void open_eve_file(uint32_t sec) {
  if (s_dbinfo.eve.ok()) return;
  char path[300];
  std::snprintf(path, sizeof path, "%.8s1/%u.eve", s_ri->fname.c_str(), sec - sec % 3600);
  s_dbinfo.eve.reset(plat_open(path, O_WRONLY | O_CREAT | O_APPEND, 0666));
  if (!s_dbinfo.eve.ok()) {
    char text[64];
    std::snprintf(text, sizeof text, "fopen(%.8s1/%d.eve)", s_ri->fname.c_str(), static_cast<int>(sec - sec % 3600));
    halt_program(HALT_REC_FILE, kSrc, 1367, text);
    return;
  }
  s_dbinfo.eve_path = path;
}

// Writes to the hour's event list (opened when none is open) the header of
// an hour a recording continues into or the pending lines, and registers the
// hour with the segment lists.
void write_events(uint64_t offset, uint32_t sec) {
  open_eve_file(sec);
  if (!s_dbinfo.eve.ok()) return;
  struct stat st {};
  const bool empty = plat_fstat(s_dbinfo.eve.get(), &st) == 0 && st.st_size == 0;
  if (empty && any_mask(s_dbinfo.masks)) {
    s_dbinfo.eve_letter = 'H';
    put_eve_line('H', s_dbinfo.mode_letter, s_dbinfo.masks, sec);
    if (add_evelist_from_evefile(s_dbinfo.eve_path.c_str(), static_cast<int32_t>(sec), offset, s_dbinfo.masks) < 0)
      halt_program(HALT_REC_SEGMENTS, kSrc, 1385, nullptr);
    return;
  }
  uint32_t masks[REC_MODES] = {};
  for (const eve_entry& e : s_eve_keeper) {
    if (e.time >= s_db_keeper.hour_end) break;
    for (int m = 1; m < REC_MODES; ++m) masks[m] |= e.masks[m];
  }
  if (!s_eve_keeper.empty()) {
    s_dbinfo.mode_letter = s_eve_keeper.back().mode;
    std::memcpy(s_dbinfo.masks, s_eve_keeper.back().masks, sizeof s_dbinfo.masks);
  }
  if (add_evelist_from_evefile(s_dbinfo.eve_path.c_str(), static_cast<int32_t>(sec), offset, masks) < 0)
    halt_program(HALT_REC_SEGMENTS, kSrc, 1415, nullptr);
  write_eve_keeper(s_db_keeper.hour_end);
  s_dbinfo.last_sec = sec;
}

// Commits the pending entries that lie in the `written` bytes just written at
// foffset.  The head of a write split at a file's end takes only entries
// before its end (`head_of_split`): a packet beginning exactly there lies at
// offset 0 of the next file.  An hour's lines are written, and the hour
// listed, once its index holds the entries of these bytes: a search never
// finds a listed hour whose index lacks the I-frames its lines stand for.
void write_db(uint32_t written, bool head_of_split = false) {
  db_keeper_t& kp = s_db_keeper;
  size_t i = 0;
  bool opened = true;
  bool lines_due = false;  // the lines of the entry below follow the hour's entries
  uint64_t lines_offset = 0;
  uint32_t lines_sec = 0;
  for (; i < kp.count(); ++i) {
    const rec_index_key& k = kp.key[i];
    rec_index_record& r = kp.data[i];
    if (s_dbinfo.db && k.sec >= kp.hour_end) {
      // A later hour: this hour's files are done.
      if (lines_due) write_events(lines_offset, lines_sec);
      lines_due = false;
      rec_db_close();
      close_eve_file(false);
    }
    if (r.offset > written || (head_of_split && r.offset == written)) break;
    r.offset += s_ri->foffset;
    s_dbinfo.last_sec = k.sec;
    // The newest item goes before this hour's index is opened: the one
    // writer of an index file holds it open.
    if (!s_ri->last_removed) {
      s_ri->last_removed = true;
      remove_last_db_record(s_inspected.valid ? s_inspected.stream.c_str() : nullptr, s_inspected.offset);
    }
    if (!s_dbinfo.db && rec_db_open(k.sec) < 0) {
      std::fprintf(stderr, "rec_db_open(%s,%d) failed\n", s_ri->fname.c_str(), static_cast<int>(k.sec));
      r.offset -= s_ri->foffset;
      opened = false;
      break;
    }
    if (!lines_due && (!s_dbinfo.eve.ok() || !s_eve_keeper.empty())) {
      open_eve_file(k.sec);
      lines_due = true;
      lines_offset = r.offset;
      lines_sec = k.sec;
    }
    if (db_insert_record(s_dbinfo.db, &k, &r) != 0)
      std::fprintf(stderr, "/**************\tdb_insert_record(%d) fail\n", static_cast<int>(k.sec));
    if (hddman_update_recording_time(s_ri->disk, static_cast<int32_t>(k.sec)) < 0)
      std::fprintf(stderr, "/**************\thddman_update_recording_time(%s,%d) fail\n", s_ri->fname.c_str(),
                   static_cast<int>(k.sec));
  }
  if (lines_due) write_events(lines_offset, lines_sec);
  kp.key.erase(kp.key.begin(), kp.key.begin() + static_cast<std::ptrdiff_t>(i));
  kp.data.erase(kp.data.begin(), kp.data.begin() + static_cast<std::ptrdiff_t>(i));
  // The rest count from the next write's start; after a failed open they
  // stay as they are (the writer stops on them).
  if (opened)
    for (rec_index_record& r : kp.data) r.offset -= written;
}

// ---- power-loss inspection -------------------------------------------------------

// Where the recorded data of the current stream file ends: the newest usable
// index entry of the disk is checked in the stream; an end code there is an
// orderly end, a start code a recording cut off (the end code is written over
// it: the I-frame and what follows are given up), anything else an entry
// pointing at no packet (deleted; the one before is checked).  Sets foffset.
// 0, or -1 when the stream file cannot be opened (foffset 0).
int chk_rec_files() {
  s_inspected = inspected_t{};
  if (!s_ri->disk) {
    set_foffset(0);
    return 0;
  }
  const std::string fname = s_ri->fname;
  bool have_prev = false;
  rec_index_key prev{};
  for (;;) {
    rec_index_key key{};
    uint64_t off = 0;
    if (rm_last_evelist(fname.c_str(), &key, &off, 1) < 0) {
      TRACE_FL("Can't find last I offset from (%s)\n", fname.c_str());
      set_foffset(0);
      return 0;
    }
    TRACE_FL("%s(%s,tv=%d,0x%llX)\n", "chk_rec_files", fname.c_str(), static_cast<int>(key.sec),
             static_cast<unsigned long long>(off));
    plat_fd fd(plat_open(fname.c_str(), O_RDWR | O_LARGEFILE));
    TRACE_FL("open(%s) = %d\n", fname.c_str(), fd.get());
    if (!fd.ok()) {
      // No offset of another file or disk is ever kept.
      set_foffset(0);
      return -1;
    }
    uint8_t w[4] = {};
    const bool read = plat_pread(fd.get(), w, 4, static_cast<off_t>(off)) == 4;
    const uint32_t code = read ? get_le32(w) : 0;
    TRACE_FL("  inspect-code=0x%lX at 0x%llX\n", static_cast<unsigned long>(code),
             static_cast<unsigned long long>(off));
    if (read && (code == STREAM_END_CODE_WORD || is_stream_start_code(code))) {
      if (code != STREAM_END_CODE_WORD) {
        uint8_t end[4];
        put_end_code(end);
        if (plat_pwrite(fd.get(), end, 4, static_cast<off_t>(off)) != 4 || plat_fsync(fd.get()) != 0)
          TRACE_FL("end code at 0x%llX not written\n", static_cast<unsigned long long>(off));
      }
      fd.reset();
      s_inspected = inspected_t{true, fname, off};
      set_foffset(off);
      return 0;
    }
    TRACE_FL("%s,%d:code=0x%08lX\n", fname.c_str(), static_cast<int>(key.sec), static_cast<unsigned long>(code));
    // The same key again (its deletion did not take): the hour goes, so the
    // loop always ends.
    const bool again = have_prev && prev.sec == key.sec && prev.usec == key.usec;
    if (again || dvr_db_delete_db_record(fname.c_str(), &key) < 0) {
      for (const char* ext : {rec_index_ext(), "eve"}) {
        char path[300];
        std::snprintf(path, sizeof path, "%.8s1/%d.%s", fname.c_str(), static_cast<int>(key.sec - key.sec % 3600), ext);
        TRACE_FL("remove \"%s\"\n", path);
        plat_unlink(path);
      }
    }
    fd.reset();
    prev = key;
    have_prev = true;
  }
}

// ---- helpers ---------------------------------------------------------------------

bool overwrite_on() { return getconf_ptr()->m_system.m_disk_mode.disk_end_mode != 0; }

int64_t first_offset_of(const std::string& fname) {
  const uint64_t v = get_evelist_first_offset(fname.c_str());
  return v == REC_OFFSET_NONE ? -1 : static_cast<int64_t>(v);
}

void set_foffset(uint64_t v) {
  std::lock_guard<std::mutex> g(s_ri->mutex);
  s_ri->foffset = v;
}

// Takes a disk entry and its stream file (null: none listed); with
// `at_start` the file's offset becomes 0 in the same step, so that readers
// never see the new name with the old offset.
void take_disk(hdd_entry* disk, const char* path, uint64_t size, bool at_start = false) {
  std::lock_guard<std::mutex> g(s_ri->mutex);
  s_ri->disk = disk;
  s_ri->fname = disk ? path : "";
  s_ri->fsize = disk ? size : 0;
  if (at_start) s_ri->foffset = 0;
}

void take_latest_disk(bool at_start) {
  char path[64] = {};
  uint64_t size = 0;
  hdd_entry* d = hddman_latest_disk(path, &size);
  take_disk(d, path, size, at_start || !d || s_ri->fname != path);
  if (!d && !s_no_disk_traced) {
    s_no_disk_traced = true;
    TRACE_FL("no recording disk: records are not written\n");
  }
}

// Opens the current stream file; a failure stops the program.
void open_stream() {
  plat_fd fd(plat_open(s_ri->fname.c_str(), O_RDWR | O_CREAT | O_LARGEFILE, 0775));
  if (!fd.ok()) {
    const int e = errno;
    std::fprintf(stderr, "OPEN FAIL : %s\n", std::strerror(e));
    std::fprintf(stderr, "open errno = %d\n", e);
    halt_program(HALT_REC_FILE, kSrc, 800, nullptr);
  }
  s_ri->fd = std::move(fd);
}

void close_stream() { s_ri->fd.reset(); }

void av_close(const dvr_message* msg);

// The disks are full and overwrite is off: the recording ends with its end
// code (or, with `close_only`, the file is closed: nothing was recorded in
// it), the disk-full flag is set and the recorder is told.  Inside a close
// nothing more happens: the close ends the file and the recording.
int stop_disk_full(bool close_only = false) {
  if (s_in_close) return 0;
  setstat_hdd_full(1);
  if (close_only)
    close_stream();
  else
    av_close(nullptr);
  send_message(msg_rec_hddfull, 0, 0, 0, 1);
  return 0;
}

void rm_oldest_hour() {
  const int32_t play_hour = get_play_hour();
  const backup_hour_hook bh = s_backup_hour.load();
  const int32_t backup_hour = bh ? bh() : -1;
  const uint32_t oldest = evelist_first_hour();
  if (oldest != 0 && play_hour != -1 && static_cast<uint32_t>(play_hour) == oldest) {
    plat_sema sem;
    send_message(msg_rec_rmfile, reinterpret_cast<uintptr_t>(&sem), 0, 0, 1);
    // The player lets go of the hour before it is removed; deleting it under
    // the player would lose what is being played, so there is no time-out.
    for (int waited = 0;;) {
      if (sem.wait_until(plat_deadline_us(uint64_t(kPlayerWaitTraceS) * 1000000))) break;
      waited += kPlayerWaitTraceS;
      TRACE_FL("waiting %d s for the player to leave hour %u\n", waited, oldest);
    }
  }
  if (oldest != 0 && backup_hour != -1 && static_cast<uint32_t>(backup_hour) == oldest) {
    if (backup_overwrite_hook bo = s_backup_overwrite.load()) bo();
  }
  if (rm_first_evelist(static_cast<uint32_t>(play_hour), static_cast<uint32_t>(backup_hour)) < 0)
    halt_program(HALT_REC_OVERWRITE, kSrc, 1741, nullptr);
}

// first_offset after the oldest hours changed: -1 when it lies behind the
// write position.
void reread_first_offset() {
  s_ri->first_offset = first_offset_of(s_ri->fname);
  if (s_ri->first_offset >= 0 && static_cast<uint64_t>(s_ri->first_offset) < s_ri->foffset) s_ri->first_offset = -1;
}

bool first_offset_in(uint64_t from, uint64_t end) {
  const int64_t f = s_ri->first_offset;
  return f >= 0 && from <= static_cast<uint64_t>(f) && static_cast<uint64_t>(f) < end;
}

// Closes the file and its hour's files and moves to the disk the HDD manager
// gave, at offset 0 of its stream file.
void switch_file(hdd_entry* disk, const char* path, uint64_t size) {
  close_stream();
  rec_db_close();
  close_eve_file(false);
  take_disk(disk, path, size, true);
  s_pkt_file = -1;
  open_stream();
  s_ri->first_offset = first_offset_of(s_ri->fname);
  if (s_ri->first_offset == 0) {
    TRACE_FL("rm_evelist-first_offset=0\n");
    rm_oldest_hour();
    s_ri->first_offset = first_offset_of(s_ri->fname);
  }
}

// Asks for the next stream file.  False (after the disk-full stop) when there
// is none to go to: the next disk holds recordings or the list wrapped and
// overwrite is off, no disk is listed, or the new file has no room.
bool next_file(hdd_entry** disk, char* path, uint64_t* size, bool close_only = false) {
  *disk = s_ri->disk;
  path[0] = 0;
  *size = 0;
  const int r = hddman_request_new_file(disk, path, size);
  if ((r == -1 && !overwrite_on()) || path[0] == 0 || *size == 0) {
    stop_disk_full(close_only);
    return false;
  }
  return true;
}

// Bytes [from, from + n) of the buffer went to the file at foffset: the newest
// packet begun there is now at a file offset.
void note_written_packet(uint32_t from, uint32_t n) {
  if (s_pkt_buf >= static_cast<int64_t>(from) && s_pkt_buf < static_cast<int64_t>(from) + n) {
    s_pkt_file = static_cast<int64_t>(s_ri->foffset) + (s_pkt_buf - from);
    s_pkt_file_end = static_cast<uint64_t>(s_pkt_file) + s_pkt_len;
  }
}

// Writes n bytes at `at`, going on after a short write; the bytes written
// before a call failed (errno tells why), or n.
uint32_t write_stream(const uint8_t* buf, uint32_t n, uint64_t at) {
  uint32_t done = 0;
  while (done < n) {
    const ssize_t w = plat_pwrite(s_ri->fd.get(), buf + done, n - done, static_cast<off_t>(at + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      break;
    }
    done += static_cast<uint32_t>(w);
  }
  return done;
}

// The disk ran out of room before the file reached its size limit (the
// HDDSIZE figure counts on more room than the partition has left): the file
// ends where the disk did, and the recording goes on as at a full file.
void file_ends_at_disk_end(uint32_t written) {
  const uint64_t end = s_ri->foffset + written;
  TRACE_FL("%s full at 0x%llX of 0x%llX\n", s_ri->fname.c_str(), static_cast<unsigned long long>(end),
           static_cast<unsigned long long>(s_ri->fsize));
  std::lock_guard<std::mutex> g(s_ri->mutex);
  s_ri->fsize = end;
}

// The head of a split buffer is on the disk: the rest becomes the buffer.
void keep_rest_of_buffer(uint32_t head, uint32_t rest) {
  std::memmove(s_ri->wr_buf, s_ri->wr_buf + head, rest);
  s_ri->wr_offset = static_cast<int32_t>(rest);
  if (s_pkt_buf >= static_cast<int64_t>(head))
    s_pkt_buf -= head;
  else
    s_pkt_buf = -1;
}

// Writes `size` bytes of the buffer at foffset, moving to the next stream
// file when they reach the file's end, or when the disk has no room left for
// them (ENOSPC: the file ends where the disk did).  The bytes written; 0
// after a disk-full stop; -1 without an open file.
int write2hdd(uint32_t size) {
  if (!s_ri->fd.ok()) return -1;
  uint32_t total = 0;
  hdd_entry* ndisk = nullptr;  // the next stream file, once asked for
  char npath[64] = {};
  uint64_t nsize = 0;
  bool have_next = false;
  int empty_files = 0;  // files that took nothing at their start
  for (;;) {
    uint32_t head = size, rest = 0;
    const bool sw = s_ri->foffset >= s_ri->fsize || s_ri->fsize - s_ri->foffset <= size;
    if (sw) {
      if (!have_next && !next_file(&ndisk, npath, &nsize)) return 0;
      have_next = true;
      head = s_ri->foffset >= s_ri->fsize ? 0 : static_cast<uint32_t>(s_ri->fsize - s_ri->foffset);
      rest = size - head;
    }
    // The oldest retained data ahead of the write.
    while (first_offset_in(s_ri->foffset, s_ri->foffset + head)) {
      if (!overwrite_on()) return stop_disk_full();
      rm_oldest_hour();
      reread_first_offset();
    }
    const uint32_t n = write_stream(s_ri->wr_buf, head, s_ri->foffset);
    if (n != head) {
      const int e = errno;
      if (e == ENOSPC) {
        // Nothing is committed yet: the buffer is written again up to the
        // disk's end, and the rest goes where a full file's rest goes.
        file_ends_at_disk_end(n);
        continue;
      }
      std::fprintf(stderr, "WRITE FAIL : %s\n", std::strerror(e));
      std::fprintf(stderr, "write errno = %d\n", e);
      halt_program(HALT_REC_FILE, kSrc, 1621, "write");
    }
    sync_stream_file();
    write_db(head, sw);
    note_written_packet(0, head);
    set_foffset(s_ri->foffset + head);
    total += head;
    if (!sw) break;

    switch_file(ndisk, npath, nsize);
    have_next = false;
    if (rest == 0) break;
    while (first_offset_in(s_ri->foffset, s_ri->foffset + rest)) {
      rm_oldest_hour();
      reread_first_offset();
    }
    const uint32_t m = write_stream(s_ri->wr_buf + head, rest, s_ri->foffset);
    if (m != rest) {
      if (errno == ENOSPC) {
        // The next disk has less room than the rest: the rest is written
        // again from the buffer's start as a buffer of its own.  Disks with
        // no room at all end the recording once every one was tried.
        file_ends_at_disk_end(m);
        keep_rest_of_buffer(head, rest);
        if (m == 0 && ++empty_files > std::max(1, hddman_get_active_hdd_count())) return stop_disk_full();
        size = rest;
        continue;
      }
      std::fprintf(stderr, "%s,%d:ret=%d, remain=%d\n", kSrc, 1688, static_cast<int>(m), static_cast<int>(rest));
      halt_program(HALT_REC_FILE, kSrc, 1688, nullptr);
    }
    sync_stream_file();
    write_db(rest);
    note_written_packet(head, rest);
    set_foffset(s_ri->foffset + rest);
    total += rest;
    break;
  }
  if (s_db_keeper.count() > 0) halt_program(HALT_REC_FAIL, kSrc, 1705, nullptr);
  s_ri->wr_offset = 0;
  s_pkt_buf = -1;
  return static_cast<int>(total);
}

// Writes the end code at `off` when 4 bytes fit before `limit`.
void put_end_code_at(uint64_t off, uint64_t limit) {
  if (off > limit || limit - off < 4) return;
  uint8_t code[4];
  put_end_code(code);
  if (plat_pwrite(s_ri->fd.get(), code, 4, static_cast<off_t>(off)) != 4)
    TRACE_FL("end code at 0x%llX not written\n", static_cast<unsigned long long>(off));
}

// Cuts the recording back to the last I-frame of the newest hour of this
// disk and ends it there.
void cut_back_to_last_iframe() {
  rec_index_key key{};
  uint64_t off = 0;
  // Only an I-frame behind the write position belongs to this recording;
  // one ahead of it is older data of the ring (no entry of this recording
  // is on the disk yet).
  if (rm_last_evelist(s_ri->fname.c_str(), &key, &off, 0) < 0 || off >= s_ri->foffset) {
    TRACE_FL("get_last_I_offset(%s,%d,0x%llX)\n", s_ri->fname.c_str(), s_ri->wr_offset,
             static_cast<unsigned long long>(s_ri->foffset));
    reset_db_keeper();
    // The buffered data is lost; the recording ends where the data on the
    // disk ends, or before the packet that the last buffer write cut.
    s_ri->wr_offset = 0;
    if (s_pkt_file >= 0 && static_cast<uint64_t>(s_pkt_file) < s_ri->foffset && s_pkt_file_end > s_ri->foffset)
      set_foffset(static_cast<uint64_t>(s_pkt_file));
    const int64_t limit = s_ri->first_offset >= 0 ? s_ri->first_offset : static_cast<int64_t>(s_ri->fsize);
    put_end_code_at(s_ri->foffset, static_cast<uint64_t>(limit));
    return;
  }
  const uint64_t base = off & ~static_cast<uint64_t>(kBlock - 1);
  set_foffset(base);
  s_ri->wr_offset = static_cast<int32_t>(off & (kBlock - 1));
  const uint32_t need = static_cast<uint32_t>(s_ri->wr_offset) + 4;
  const uint32_t size = (need + kBlock - 1) & ~(kBlock - 1);
  // The block read stops at the end of what the file holds; beyond it the
  // buffer holds zeros.
  std::memset(s_ri->wr_buf, 0, size);
  const ssize_t r = plat_pread(s_ri->fd.get(), s_ri->wr_buf, size, static_cast<off_t>(base));
  if (r < static_cast<ssize_t>(need)) {
    std::fprintf(stderr, "read(%d)=%d\n", static_cast<int>(size), static_cast<int>(r));
    halt_program(HALT_REC_FAIL, kSrc, 992, nullptr);
  }
  put_end_code(s_ri->wr_buf + s_ri->wr_offset);
  const ssize_t w = plat_pwrite(s_ri->fd.get(), s_ri->wr_buf, size, static_cast<off_t>(base));
  if (w != static_cast<ssize_t>(size)) {
    std::fprintf(stderr, "read(%d)=%d\n", static_cast<int>(size), static_cast<int>(w));
    halt_program(HALT_REC_FAIL, kSrc, 1009, nullptr);
  }
  if (dvr_db_delete_db_record(s_ri->fname.c_str(), &key) != 0)
    TRACE_FL("index entries after %u not removed for %s\n", key.sec, s_ri->fname.c_str());
  reset_db_keeper();
}

// Ends the hour's files of a closing recording: the index is closed (its
// entries written out) and the list ended by its 'E' line of the closing
// mode `letter` at t.
void end_hour_files(char letter, uint32_t t) {
  rec_db_close();
  reset_eve_keeper();
  s_dbinfo.mode_letter = letter;
  close_eve_file(true, t);
}

// Writes n bytes of the buffer at foffset for a closing recording and syncs
// them.  1 when they are on the disk; 0 when the disk ended before them (the
// file now ends there: the close starts again); -1 after any other failure.
int write_close_data(uint32_t n) {
  if (n == 0) return 1;
  const uint32_t w = write_stream(s_ri->wr_buf, n, s_ri->foffset);
  if (w != n && errno == ENOSPC) {
    file_ends_at_disk_end(w);
    return 0;
  }
  if (w != n) {
    TRACE_FL("write at close failed: %s\n", std::strerror(errno));
    return -1;
  }
  sync_stream_file();
  return 1;
}

// The end code at `off`, when it fits before `limit`, synced.
void write_end_code(uint64_t off, int64_t limit) {
  put_end_code_at(off, static_cast<uint64_t>(limit));
  sync_stream_file();
}

// Puts the end code after the recorded data; afterwards foffset + wr_offset
// is the end code's offset.  The end code goes out last: the data first,
// then its index entries and the end item, the hour's index and list closed
// (the list ended with its 'E' line of `letter` at t), so that a recording
// whose end code is on the disk has a whole index and list, and a cut
// before it leaves every I-frame of the data on the disk indexed.  A disk
// that runs out of room on the way ends the file where it did, and the end
// is placed within what it took.
void write_at_close(char letter, uint32_t t) {
  for (;;) {
    const int64_t limit = s_ri->first_offset >= 0 ? s_ri->first_offset : static_cast<int64_t>(s_ri->fsize);
    const int64_t room = limit - static_cast<int64_t>(s_ri->foffset);
    const int64_t needed = static_cast<int64_t>(s_ri->wr_offset) + 4;
    if (needed <= room) {
      const int w = write_close_data(static_cast<uint32_t>(s_ri->wr_offset));
      if (w == 0) continue;
      if (w < 0) {
        // Nothing the write should have carried is named by the index.
        reset_db_keeper();
        return;
      }
      add_db_entry(kEndChannel, 0, 0, 0, static_cast<uint32_t>(s_ri->wr_offset));
      write_db(static_cast<uint32_t>(s_ri->wr_offset));
      end_hour_files(letter, t);
      write_end_code(s_ri->foffset + static_cast<uint64_t>(s_ri->wr_offset), limit);
      return;
    }
    const bool none_pending = s_db_keeper.count() == 0;
    const int64_t first_entry = none_pending ? 0 : static_cast<int64_t>(s_db_keeper.data[0].offset);
    if (none_pending || room <= first_entry + 4) {
      if (overwrite_on()) {
        write2hdd(static_cast<uint32_t>(s_ri->wr_offset));
        reset_db_keeper();
        end_hour_files(letter, t);
        write_end_code(s_ri->foffset, static_cast<int64_t>(s_ri->fsize));
        s_ri->wr_offset = 0;
      } else {
        end_hour_files(letter, t);
        cut_back_to_last_iframe();
      }
      return;
    }
    // The room reaches past the first pending I-frame: the recording ends
    // there, and no entry is committed.
    s_ri->wr_offset = static_cast<int32_t>(first_entry);
    const int w = write_close_data(static_cast<uint32_t>(first_entry));
    if (w == 0) continue;
    reset_db_keeper();
    if (w < 0) return;
    end_hour_files(letter, t);
    write_end_code(s_ri->foffset + static_cast<uint64_t>(first_entry), limit);
    return;
  }
}

void av_close(const dvr_message* msg) {
  char letter = s_dbinfo.mode_letter;
  if (msg) {
    letter = rec_mode_letter(static_cast<int>(msg->p1));
    uint32_t masks[REC_MODES] = {};
    if (msg->p2) std::memcpy(masks, reinterpret_cast<const rec_mode_snapshot*>(msg->p2)->mask, sizeof masks);
    if (masks[CUR_REC_NORMAL] | masks[CUR_REC_TIMER] | masks[CUR_REC_ALARM] | masks[CUR_REC_MOTION]) {
      // Recording goes on for another cause: an 'E' line of the masks left.
      // Before the hour's list is open the line waits with the others (the
      // first commit writes it and takes its masks as the current ones).
      if (s_dbinfo.eve.ok()) {
        s_dbinfo.mode_letter = letter;
        std::memcpy(s_dbinfo.masks, masks, sizeof masks);
        s_dbinfo.eve_letter = 'E';
        write_eve(static_cast<uint32_t>(msg->p3));
      } else {
        keep_eve('E', letter, reinterpret_cast<const rec_mode_snapshot*>(msg->p2), static_cast<uint32_t>(msg->p3));
      }
      return;
    }
  }
  if (s_ri->fd.ok()) {
    const uint32_t t = msg ? static_cast<uint32_t>(msg->p3) : static_cast<uint32_t>(plat_time(nullptr));
    s_in_close = true;
    write_at_close(letter, t);
    s_in_close = false;
    set_foffset(s_ri->foffset + static_cast<uint64_t>(s_ri->wr_offset));
    s_ri->wr_offset = 0;
    close_stream();
    // Whatever the close could not commit goes with the file (the hour's
    // files are ended already unless a write failed).
    reset_db_keeper();
    end_hour_files(letter, t);
  }
  // Nothing records any more: the next recording's hour starts from its own
  // start lines, not from a header of the modes that ended.
  s_dbinfo.mode_letter = letter;
  std::memset(s_dbinfo.masks, 0, sizeof s_dbinfo.masks);
}

// Reads the 4 KB block(s) around the resume offset into the buffer so that
// the next write rewrites them unchanged up to the resume offset.  False
// when fewer than 4 bytes are left before the file's end: the file is full.
bool resume_block() {
  const uint64_t off = s_ri->foffset;
  if (off >= s_ri->fsize || s_ri->fsize - off < 4) return false;
  const uint32_t low = static_cast<uint32_t>(off & (kBlock - 1));
  const uint64_t base = off - low;
  uint32_t size = (low + kBlock - 1) & ~(kBlock - 1);
  if (size < low + 4) size += kBlock;
  // The read stops at the file's size limit.
  if (base + size > s_ri->fsize) size = static_cast<uint32_t>(s_ri->fsize - base);
  std::memset(s_ri->wr_buf, 0, size);
  const ssize_t r = plat_pread(s_ri->fd.get(), s_ri->wr_buf, size, static_cast<off_t>(base));
  if (r < 0) {
    struct stat st {};
    if (plat_fstat(s_ri->fd.get(), &st) != 0) st.st_size = 0;
    std::fprintf(stderr, "read: %s\n", std::strerror(errno));
    std::fprintf(stderr, "offset/fsize=0x%llX/0x%llX\n", static_cast<unsigned long long>(base),
                 static_cast<unsigned long long>(st.st_size));
    halt_program(HALT_REC_FAIL, kSrc, 830, nullptr);
  }
  const uint8_t* at = s_ri->wr_buf + low;
  if (!(at[0] == 0x00 && at[1] == 0x00 && at[2] == 0xB7 && at[3] == 0x01)) {
    std::fprintf(stderr, "code=0x%08x\n", get_le32(at));
  }
  s_ri->wr_offset = static_cast<int32_t>(low);
  set_foffset(base);
  return true;
}

void av_open(const dvr_message* msg) {
  if (!s_ri->fd.ok() && s_ri->disk) {
    open_stream();
    if (s_ri->foffset == 0) {
      s_ri->wr_offset = 0;
    } else if (!resume_block()) {
      // The resume point is at the file's end: the next stream file.
      hdd_entry* ndisk = nullptr;
      char npath[64];
      uint64_t nsize = 0;
      s_ri->wr_offset = 0;
      if (!next_file(&ndisk, npath, &nsize, true)) return;
      switch_file(ndisk, npath, nsize);
    }
    s_ri->first_offset = first_offset_of(s_ri->fname);
    if (s_ri->first_offset >= 0 && static_cast<uint64_t>(s_ri->first_offset) <= s_ri->foffset) s_ri->first_offset = -1;
  }
  keep_eve('S', rec_mode_letter(static_cast<int>(msg->p1)), reinterpret_cast<const rec_mode_snapshot*>(msg->p2), 0);
}

void av_write(const dvr_message* msg) {
  vbuf* b = reinterpret_cast<vbuf*>(msg->p1);
  const uint8_t* prefix = b->data;
  const uint8_t* data = b->data + b->offset;
  const uint32_t size = b->length;
  if (s_ri->fd.ok()) {
    const bool av = size >= PKT_END_CODE_SIZE && pkt_is_av_start(data);
    if (av) {
      s_pkt_buf = s_ri->wr_offset;
      s_pkt_len = pkt_stored_length(data);
      const int ch = rec_prefix_channel(prefix);
      s_dbinfo.pending_size[ch] += pkt_frame_length(data);
      if (pkt_is_video(data) && rec_prefix_picture_type(prefix) == PKT_TYPE_I) {
        s_dbinfo.accu_size[ch] += s_dbinfo.pending_size[ch];
        s_dbinfo.pending_size[ch] = 0;
        add_db_entry(static_cast<uint32_t>(ch), static_cast<uint32_t>(msg->p2),
                     static_cast<uint32_t>(msg->p3) | static_cast<uint32_t>(ch), s_dbinfo.accu_size[ch],
                     static_cast<uint32_t>(s_ri->wr_offset));
        if (!s_eve_keeper.empty()) set_eve_time('S', static_cast<uint32_t>(msg->p2));
      }
    }
    uint32_t done = 0;
    while (done < size) {
      const uint32_t n = std::min(size - done, WR_BUF_SIZE - static_cast<uint32_t>(s_ri->wr_offset));
      std::memcpy(s_ri->wr_buf + s_ri->wr_offset, data + done, n);
      s_ri->wr_offset += static_cast<int32_t>(n);
      done += n;
      if (static_cast<uint32_t>(s_ri->wr_offset) == WR_BUF_SIZE &&
          write2hdd(WR_BUF_SIZE) < static_cast<int>(WR_BUF_SIZE))
        break;
    }
  }
  vbuf_release(b);
}

void handled() {
  std::lock_guard<std::mutex> g(s_run_lock);
  ++s_done;
  s_run_cv.notify_all();
}

void avwrite_task(plat_sema* started) {
  plat_set_thread_name("avwrite_task");
  {
    std::lock_guard<std::mutex> g(s_run_lock);
    s_running = true;
  }
  started->post();
  msg_queue* q = s_queue.load();
  for (;; handled()) {
    dvr_message msg;
    q_receive(q, &msg, 1);
    switch (msg.id) {
      case WR_MSG_RECORD:
        av_write(&msg);
        break;
      case WR_MSG_MODE_ON:
        av_open(&msg);
        rec_mode_snapshot_free(msg.p2);
        break;
      case WR_MSG_MODE_OFF:
        av_close(&msg);
        rec_mode_snapshot_free(msg.p2);
        break;
      case WR_MSG_CLOSE_ALL:
        av_close(nullptr);
        send_message(msg_sub_system_paused, 0, 0, 0, 0);
        break;
      case kMsgStop: {
        std::lock_guard<std::mutex> g(s_run_lock);
        s_running = false;
        s_run_cv.notify_all();
        return;
      }
      default:
        std::fprintf(stderr, "%s:%d,unknown message:0x%08X\n", kSrc, 272, static_cast<unsigned>(msg.id));
        break;
    }
  }
}

int init_recinfo() {
  if (!s_ri) {
    s_ri = new recinfo;
    void* p = nullptr;
    if (posix_memalign(&p, kBlock, WR_BUF_SIZE) != 0 || !p) halt_program(HALT_REC_BUFFER, kSrc, 299, "recinfo->wr_buf");
    s_ri->wr_buf = static_cast<uint8_t*>(p);
  }
  close_stream();
  s_ri->first_offset = -1;
  take_latest_disk(false);
  return chk_rec_files();
}

}  // namespace

int avwriter_init() {
  const bool first = s_queue.load() == nullptr;
  if (first) {
    msg_queue* q = q_create(WR_QUEUE_DEPTH);
    if (!q) halt_program(HALT_REC_FAIL, kSrc, 179, "fail");
    s_queue.store(q);
  }
  if (build_evelist() < 0) halt_program(HALT_REC_SEGMENTS, kSrc, 170, nullptr);
  const int inspected = init_recinfo();
  if (s_ri->disk) chk_evelist(s_ri->disk->name, s_ri->foffset);
  if (first) {
    plat_sema started;
    plat_sema* run = &started;
    if (s_thread.start([run] { avwrite_task(run); }) != 0) halt_program(HALT_REC_FAIL, kSrc, 182, "fail");
    started.wait();
  }
  return inspected;
}

int writer_put(const dvr_message* msg) {
  if (writer_sink sink = s_sink.load()) {
    sink(msg);
    return 0;
  }
  msg_queue* q = s_queue.load();
  if (!q) {
    // No writer (no recording disk at start-up): nothing is kept.
    if (msg->id == WR_MSG_RECORD) vbuf_release(reinterpret_cast<vbuf*>(msg->p1));
    if (msg->id == WR_MSG_MODE_ON || msg->id == WR_MSG_MODE_OFF) rec_mode_snapshot_free(msg->p2);
    if (msg->id == WR_MSG_CLOSE_ALL) send_message(msg_sub_system_paused, 0, 0, 0, 0);
    return 0;
  }
  s_put.fetch_add(1);
  return q_put(q, msg, 1);
}

uint64_t get_rec_offset(const char* fname) {
  if (!s_ri || !fname) return REC_OFFSET_NONE;
  std::lock_guard<std::mutex> g(s_ri->mutex);
  return !s_ri->fname.empty() && s_ri->fname == fname ? s_ri->foffset : REC_OFFSET_NONE;
}

std::string avwriter_file_name() {
  if (!s_ri) return "";
  std::lock_guard<std::mutex> g(s_ri->mutex);
  return s_ri->fname;
}

int close_record_files() {
  if (!s_ri) return 0;
  close_stream();
  s_ri->wr_offset = 0;
  s_ri->first_offset = -1;
  take_latest_disk(true);
  rec_db_close();
  close_eve_file(false);
  s_dbinfo = dbinfo_t{};
  reset_db_keeper();
  reset_eve_keeper();
  return 0;
}

void avwriter_set_backup_hour_hook(backup_hour_hook fn) { s_backup_hour.store(fn); }
void avwriter_set_backup_overwrite_hook(backup_overwrite_hook fn) { s_backup_overwrite.store(fn); }

// ---- test access -------------------------------------------------------------------

void writer_set_sink(writer_sink sink) { s_sink.store(sink); }

avwriter_state avwriter_test_state() {
  avwriter_state st;
  if (!s_ri) return st;
  std::lock_guard<std::mutex> g(s_ri->mutex);
  st.fname = s_ri->fname;
  st.disk = s_ri->disk ? s_ri->disk->name : "";
  st.fd_open = s_ri->fd.ok();
  st.fsize = s_ri->fsize;
  st.foffset = s_ri->foffset;
  st.wr_offset = s_ri->wr_offset;
  st.first_offset = s_ri->first_offset;
  return st;
}

void avwriter_test_set_foffset(uint64_t off) {
  if (s_ri) set_foffset(off);
}

int avwriter_test_idle(int ms) {
  if (!s_queue.load()) return 0;
  std::unique_lock<std::mutex> g(s_run_lock);
  const bool ok =
      s_run_cv.wait_for_ms(g, static_cast<uint64_t>(ms), [] { return !s_running || s_done >= s_put.load(); });
  return ok ? 0 : -1;
}

void avwriter_test_reset() {
  if (msg_queue* q = s_queue.load()) {
    const dvr_message stop = {kMsgStop, 0, 0, 0};
    q_put(q, &stop, 1);
    s_thread.join();
    q_destroy(q);
    s_queue.store(nullptr);
  }
  if (s_ri) {
    close_stream();
    std::free(s_ri->wr_buf);
    delete s_ri;
    s_ri = nullptr;
  }
  s_db_keeper = db_keeper_t{};
  rec_db_close();
  close_eve_file(false);
  s_dbinfo = dbinfo_t{};
  s_eve_keeper.clear();
  s_inspected = inspected_t{};
  s_no_disk_traced = false;
  s_in_close = false;
  s_put.store(0);
  s_done = 0;
  s_pkt_buf = -1;
  s_pkt_file = -1;
}
