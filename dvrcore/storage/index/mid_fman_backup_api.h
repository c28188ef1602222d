// Backup media file lists: the native backups on a medium, for the
// backup-data search screen, and the stream position of a time in one backup
// file, for the player's data reader.
//
// A native backup leaves one folder per backup in the medium's root; a folder
// holds stream files whose names contain ".bu" and beside each its index,
// the stem (the name before its first ".bu") followed by ".db2" (the index
// kind's extension, rec_index_ext), in the hourly index format
// (mid_dbman_api.h).  Names beginning with '.' are passed over.  Where the
// index kind has a converter, the file "convflg" in the root marks a medium
// whose indexes need no conversion; on another medium the record-database
// converter runs ("DBconv +backup") before the folders are read.
//
// Media are outside input: listing never creates or changes an index file,
// and an index is read only after the index kind's checks
// (dvr_db_rdopen_verified).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mid_fman_search.h"

// One file of a backup file list.  Allocated by the list builders, freed with
// free_backup_file_list.
struct bk_file_entry {
  char name[48];        // "<folder>/<file name without its last extension>"
  int32_t first_time;   // seconds of the index's first I-frame item
  int32_t last_time;    // seconds of its last item of a channel
  uint32_t channels;    // mask of the channels with items
  bk_file_entry* next;  // the next entry, or null
};
static_assert(offsetof(bk_file_entry, first_time) == 48, "bk_file_entry layout");
static_assert(offsetof(bk_file_entry, channels) == 56, "bk_file_entry layout");
static_assert(offsetof(bk_file_entry, next) >= 60, "bk_file_entry layout");

// Mounts the medium (attach_storage), runs the conversion check, walks its
// folders and hands out the chain of entries in the order the folders yield
// them (null when there is none); the medium is unmounted again
// (detach_storage).  The number of entries; -1 when the medium does not
// mount or its root cannot be read.  A medium that cannot be written when the
// conversion check needs it gives 0 entries.
int get_bksearch_file_list(const uint8_t* guid, bk_file_entry** list);
// 1 when get_bksearch_file_list finds at least one entry, else 0 (the list
// is freed at once).
bool has_backup_files(const uint8_t* guid);
// Frees every entry of a chain.  Null does nothing.
void free_backup_file_list(bk_file_entry* list);

// The first I-frame of any channel at or after the query's time {time, 0} in
// the backup file named by pos->path (its index: the same stem with ".db2"):
// the position's key and offset become the item's.  0, or -1 when there is
// none.
int search_backup_stream(const search_query* query, stream_pos* pos);

// The entries of one backup folder (chain in *list, null when none): a file
// is listed when its index holds items of some channel and its entry name
// fits (longer names are passed over with a trace).  Their number, or -1
// when the folder cannot be opened.  An allocation failure ends the walk
// with the entries so far.
int parse_backup_dir(const char* folder, bk_file_entry** list);

// Fills the entry's first time, last time and channels (cleared first) from
// an index file.  0 when it holds items of some channel, -1 otherwise (also
// when it is missing or unreadable).
int get_db_file_info(const char* index_path, bk_file_entry* entry);
