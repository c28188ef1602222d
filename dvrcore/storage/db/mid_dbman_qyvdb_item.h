// Items inside an open .db2 file: key order, where a new item goes, how a
// cursor finds first/last/next/previous/current items and a key (the match
// search that finds a time in an hourly index), and deletion.  Every function
// runs with the file's mutex held by the API call that uses it; each returns 0
// on success and -1 on failure, the reads also fill the key and data buffers
// (either may be null) and set *slot.
#pragma once

#include <cstdint>

#include "mid_dbman_qyvdb_file.h"

// Difference of a stored key from a given key (stored - given) as a signed
// 32-bit number, each word taken modulo 2^32: negative when the stored key is
// smaller.  Keys are sequences of 32-bit little-endian words; an 8-byte key
// compares word 0 first, then word 1.
int32_t cmp_dbkey4(const uint8_t* stored, const uint8_t* given);
int32_t cmp_dbkey8(const uint8_t* stored, const uint8_t* given);

// Placement of a new item (the empty file always takes add_dbitem).
int add_dbitem(dbfile* f, const void* key, const void* data);
int add_dbitem_circular(dbfile* f, const void* key, const void* data);
int add_dbitem_sort(dbfile* f, const void* key, const void* data);
int add_dbitem_sort_circular(dbfile* f, const void* key, const void* data);

// Reads.  get_match_dbitem: direction +1 finds the first item whose key is not
// below *key, -1 the last whose key is not above it; *key gets the found key.
int get_match_dbitem(dbfile* f, int32_t* slot, void* key, void* data, int direction);
int get_current_dbitem(dbfile* f, int32_t* slot, void* key, void* data);
int get_first_dbitem(dbfile* f, int32_t* slot, void* key, void* data);
int get_last_dbitem(dbfile* f, int32_t* slot, void* key, void* data);
int get_next_dbitem(dbfile* f, int32_t* slot, void* key, void* data);
int get_prev_dbitem(dbfile* f, int32_t* slot, void* key, void* data);

// The linear walks that end the match search, from live slot i; they return
// the found slot or -1.
int32_t forward_match_index(dbfile* f, int32_t i, const uint8_t* key);
int32_t reverse_match_index(dbfile* f, int32_t i, const uint8_t* key);
int32_t forward_match_index_circular(dbfile* f, int32_t i, const uint8_t* key);
int32_t reverse_match_index_circular(dbfile* f, int32_t i, const uint8_t* key);

// Deletes the item at a live slot.
int del_current_dbitem(dbfile* f, int32_t slot);
