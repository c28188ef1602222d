// Searches by time over the recordings: the caller's query and the stream
// position a search fills (also used with a native backup's index), and the
// record search interface over the recording disks (below).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mid_dbman_api.h"
#include "mid_util_channels.h"

// The caller's query: three 32-bit words.
struct search_query {
  uint32_t selection;  // a channel mask, or a channel number for the period lists
  uint32_t day;        // the start of a day, for the day's periods
  uint32_t time;       // seconds: the time searched
};
static_assert(sizeof(search_query) == 12, "search_query is three words");

// A position in a stream file, filled by the stream searches.
struct stream_pos {
  char path[64];      // the stream file ("/mnt/hda3/MPEG_STREAM", or a backup's ".bu" file)
  rec_index_key key;  // the I-frame's time
  uint64_t offset;    // the I-frame's offset in the stream file
};
static_assert(offsetof(stream_pos, key) == 64, "stream_pos layout");
static_assert(offsetof(stream_pos, offset) == 72, "stream_pos layout");
static_assert(sizeof(stream_pos) == 80, "stream_pos is 80 bytes");

// ------------------------------------------------------------------------
// The record search interface over the recording disks: the questions the
// search screens, the network search, the player, the backup task and the
// clock setting ask the recording store.  It works on the segment lists
// (mid_fman_eve_list.h, mid_fman_eve_files.h), the recording-disk list
// (mid_fman_hdd.h) and the hourly indexes, and keeps no state of its own.
//
// Visible time: with the automatic deletion of the status record on,
// recordings older than the start of the day (UTC day boundary, as the
// deletion counts) that lies the configured number of days before today are
// invisible to the searches.

struct eve_period;
struct record_time_request;
struct record_time_row;

// 1 and the limit when automatic deletion is on; 0 and a limit of 0 when it
// is off.
int get_visible_time_limit(int32_t* limit);
// get_record_time_total with the visible time limit as its lower bound.
int get_visible_record_time_total(const record_time_request* request, record_time_row* rows, int32_t time_offset);
// get_ch_record_time with the visible time limit as its lower bound.
int get_visible_ch_record_time(const int32_t selected[DVR_CHANNELS], int32_t seconds[DVR_CHANNELS], int32_t from,
                               int32_t to);
// The month that begins at query->time (its first second): '1' in the 32-byte
// map for each day with recordings of the mask query->selection, from the
// visible time limit on; a month wholly before the limit is all '0'.  0, or
// -1 (map untouched) when the segment lists were never built.
int get_record_calendar(const search_query* query, char* map);
// Every recorded stretch of channel query->selection from the visible time
// limit on / of the day that begins at query->day.  read_eve_periods' result;
// free the chain with free_period_list.
int get_event_periods(const search_query* query, eve_period** chain);
int get_day_periods(const search_query* query, eve_period** chain);

// Searches by time over the channels of the mask query->selection.  Each
// takes the visible first and last record times of the mask (none: -1),
// searches from query->time raised to the first or lowered to the last, on
// the disk that holds query->time (hddman_disk_for_time).  They fill `pos`
// and answer 0, or -1 (the position's fields not yet written are left).
//   by_time   the first I-frame after the time, on the next disk when this
//             one has none;
//   backward  the last I-frame before the time;
//   range     over the mask's channels one by one, the I-frame after the
//             time (else the last before it; the last before it too when the
//             one after is at or after the last record time) nearest the
//             start of the stream file, among those less than 15 seconds
//             before the time; -1 when no channel has one.
int search_stream_by_time(const search_query* query, stream_pos* pos);
int search_stream_backward(const search_query* query, stream_pos* pos);
int search_stream_range(const search_query* query, stream_pos* pos);
// The newest I-frame of the mask, from the disk with the latest recording
// back through the older disks.  0 or -1.
int search_latest_stream(const search_query* query, stream_pos* pos);
// The first (FORWARD_IFRAME) or last (any other direction) I-frame of the
// mask on the next or previous recording disk after the disk of `path`, from
// the hour of pos->key on; pos->path becomes that disk's stream file.  A
// single recording disk whose recording has wrapped (its partition-1 folder
// holds "overwrite") is its own next disk.  0 when that hour's event list
// exists on the disk, 1 when not, -1 when there is no disk or no I-frame.
int search_next_stream(uint32_t mask, int direction, const char* path, stream_pos* pos);

// The clock is set back to query->time: recordings after it are removed
// (remove_future_data).  0 without a first disk.
int change_system_time(const search_query* query);
// The calendar's leap years and month lengths: is_leap_year and
// days_in_month (mid_util_string.h).
