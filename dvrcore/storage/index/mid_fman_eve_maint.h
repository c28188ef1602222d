// Segment maintenance: keeps the hourly segments (mid_fman_eve_list.h) true
// to what the stream files still hold.  It removes the oldest hour when the
// recorder overwrites it, drops at start-up the hours whose stream data newer
// recordings reused, cuts the newest hour back to its last complete I-frame
// after a power loss, and removes everything later than a new clock time when
// the clock is set back.
//
// The overwrite marker: the empty file "overwrite" in a disk's partition-1
// folder, made the first time an hour of that disk is overwritten and removed
// when the disk's record files are erased; it tells the stream search that
// the disk's recordings have wrapped around.
//
// Stored start codes: the stream keeps the codec's 16-bit header words
// byte-swapped, so a start code 00 00 01 xx is stored as 00 00 xx 01; read as
// a little-endian word, video packets of channel n begin with 0x01E00000 +
// n * 0x10000, audio packets with 0x01C00000 + n * 0x10000, and the
// end-of-data mark is 0x01B70000.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mid_dbman_api.h"

constexpr uint32_t STREAM_END_CODE_WORD = 0x01B70000;
// True for a stored video or audio start code word.
bool is_stream_start_code(uint32_t word);

// Removes the oldest segment (its index and event list) because its stream
// data is about to be overwritten, makes the disk's overwrite marker, and
// moves the disk's start time to its next oldest hour.  The arguments (the
// hours playback and backup read) are not used.  0, or -1 when the start
// time could not be updated (also 0 when the list is empty).
int rm_first_evelist(uint32_t play_hour, uint32_t backup_hour);
// At the writer's start, after build_evelist: drops (with their files) the
// segments whose first offset lies in a span of the stream file that later
// recordings reused, given the disk the writer resumes (its partition-3
// name) and the stream offset it resumes at.
void chk_evelist(const char* disk, uint64_t resume_offset);
// The last usable index record of the newest hour of the disk whose stream
// file is named; newest hours without one are dropped with their files.
// check 1: a record whose stream bytes begin with a start code or the end
// mark (get_db_last_valid_item); check 0: the newest record of any channel.
// 0 with its key and offset, -1 when the disk has no usable hour (or the
// newest segment lies on another disk).
int rm_last_evelist(const char* stream_path, rec_index_key* key, uint64_t* offset, int check);
// The newest record of an hour index whose stream bytes (in the disk's
// "%.8s3/MPEG_STREAM") begin with a start code or the end mark.  When newer
// records had to be passed over, they are deleted together with the found
// one (the writer rewrites from that I-frame).  0 with its key and offset,
// or -1 (nothing deleted).
int get_db_last_valid_item(const char* index_path, rec_index_key* key, uint64_t* offset);
// Before the writer's first index entry of a run: deletes the end item the
// previous run left in the newest hour that has items.  Only an end item is
// ever deleted here.
int remove_last_db_record();
// The clock was set back to `time`: hours starting at or after it lose their
// files (their segments stay listed), the hour holding it keeps only what is
// earlier.  0.
int remove_future_data(int32_t time);
// Keeps only the lines of an event list that are earlier than `time`.  The
// kept lines go to a temporary file that is flushed and renamed over the
// list, so the list is never lost.
void delete_future_eve_lines(const char* path, int32_t time);
