// Hourly segment lists.  Each recording disk holds one stream file
// (MPEG_STREAM on partition 3) and, in its partition-1 folder ("/mnt/hda1"),
// two files per recorded hour T (T = t - t mod 3600, in decimal): the hour's
// record index "<T>.db2" (mid_dbman_api.h) and its event list "<T>.eve".  One
// hour of one disk is a segment.  The evelist is the time-ordered list of
// all segments of all recording disks, oldest first: built from the files
// when recording starts or a recording disk comes or goes, grown by the
// writer whenever it opens a new hour, and read by the overwrite and
// clean-ups (mid_fman_eve_maint.h), the searches and the network search.
//
// Event-list lines: 35 characters and a newline: column 0 the event letter,
// column 2 the record-mode letter, columns 4 to 23 five 16-bit channel masks
// as four upper-case hexadecimal digits (mask k for record mode k = 1..5),
// column 25 on the time in decimal seconds.
//
// Locking: one segment-list mutex guards the links and the entries' fields.
// Lock order: the recording-disk list (mid_fman_hdd.h), then this mutex, then
// the record database.  Index files are only ever opened when they exist:
// no probe creates one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "mid_dbman_api.h"

// One segment.
struct evelist_entry {
  char disk[256];         // partition-1 folder of the segment's files ("/mnt/hda1")
  int32_t hdd_type;       // kind of the recording disk (0 internal, 2 USB)
  uint32_t ref_time;      // the hour's start, from the file name
  int32_t start_time;     // seconds of the hour's first index record
  uint64_t first_offset;  // its stream offset
  uint32_t rec_channels;  // channels recorded in the hour
  evelist_entry* next;    // towards the newest
  evelist_entry* prev;
};

// One recorded stretch of one channel.  Chains are the caller's; free them
// with free_period_list.
struct eve_period {
  uint32_t channel;  // 0..15
  int32_t start;     // seconds
  int32_t end;
  uint32_t mode;  // record-mode letter: 'N', 'S', 'A', 'M', 'V' or '?'
  eve_period* next;
};
void free_period_list(eve_period* list);

constexpr int EVE_LINE_LEN = 35;  // without the newline

// --- index probes (existing files only)

// The oldest (first) or newest (last) record of a channel of the mask in one
// index file: its key and stream offset (either may be null).  0 or -1.
int get_db_first_item(uint32_t mask, const char* path, rec_index_key* key, uint64_t* offset);
int get_db_last_item(uint32_t mask, const char* path, rec_index_key* key, uint64_t* offset);
// As get_db_last_item, with the whole record.
int get_db_last_record(uint32_t mask, const char* path, rec_index_key* key, rec_index_record* data);
// Walking from the oldest (newest) record, writes each wanted channel's
// seconds into its row of `table` ({channel, first, last}; first items fill
// word 1, last items word 2) and stops wanting it.  The mask of the channels
// found, -1 when the file does not open.
int get_db_first_items(uint32_t mask, const char* path, uint32_t (*table)[3]);
int get_db_last_items(uint32_t mask, const char* path, uint32_t (*table)[3]);
// OR of the five masks of every 'S' and 'H' line of an event list.  0 or -1.
int get_eve_channels(const char* path, uint32_t* mask);

// --- the list

// Rebuilds the list from the files of every recording disk (in list order).
// A ".eve" whose index is missing or empty, or that does not open, is
// passed over and left on the disk.  0, or -1 when memory runs out.
int build_evelist();
// The writer wrote lines to an hour's list `path` at `time` (first record at
// stream offset `offset`); masks[1..5] are the record modes' masks.  The
// newest segment, when it is this disk's (its folder occurs in the path) and
// this hour, takes the channels; else a segment is appended.  Nothing is done
// before the first build.  0 or -1.
int add_evelist_from_evefile(const char* path, int32_t time, uint64_t offset, const uint32_t masks[6]);
// First offset of the oldest segment when it lies on the disk named by the
// first 8 characters of `prefix`; else (and for an empty list) all ones.
uint64_t get_evelist_first_offset(const char* prefix);
// Channels of the oldest segment; 0 for an empty list.
uint32_t evelist_first_channels();
// Hour start of the oldest segment; 0 for an empty list.
uint32_t evelist_first_hour();
// Unlinks every segment of the disk named by the first 8 characters.  0.
int clear_hdd_eve_list(const char* disk);
// Kind of the first recording disk whose name less its last character
// begins the path; -1 when none.
int get_hdd_type_from_name(const char* path);
// Closes the newest list of a disk (path: any file in one of its partition
// folders, "/mnt/hda3/MPEG_STREAM" or the list itself) with the end line
// "E X 00000000000000000000 <time>" unless its last line already is a
// zero-mask 'E' line.  0 or -1.
int append_eve_end_line(const char* path, uint32_t time);

// The recorded stretches of a channel between `from` and `to`, each with its
// record mode, oldest first.  -1 (and an empty chain) before the first build
// or when an event list does not open; else 0.
int read_eve_periods(uint32_t channel, int32_t from, int32_t to, eve_period** out);

// --- line readers
uint32_t eveline_all_chmask(const char* line);
uint32_t eveline_time(const char* line);
// Highest record mode (5 down to 1) whose mask holds the channel; 0 none.
int eveline_rec_mode(uint32_t channel, const char* line);
char rec_mode_letter(int mode);

// --- for the maintenance (mid_fman_eve_maint.cpp) and the queries

// The segment-list mutex and the list's head (null links before the first
// build; then circular through the head).
std::mutex& evelist_mutex();
evelist_entry* evelist_head();
bool evelist_built();
// Unlinks a segment (mutex held).
void evelist_unlink(evelist_entry* e);
// "<disk>/<ref_time>.<ext>" of a segment.
void evelist_file(const evelist_entry* e, const char* ext, char* out, size_t size);
