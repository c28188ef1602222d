// The native backup output: the chosen cameras' packets exactly as the
// recording holds them (stored 32-byte headers and payloads, back to back,
// no file header), in stream files "<b_path>/<folder>/<name>NNNN.bu" that
// end with the end code 00 00 B7 01, each with its index beside it
// ("<name>NNNN.db2", mid_dbman_backup.h): one item per video I-frame, key
// {seconds, order}, data {channel, 0, offset in the stream file}.  NNNN is
// the running number in four characters (bkup_running_number).
//
// A stream file ends at the first video I-frame that comes once it holds
// more than the file limit; the next one begins with that I-frame, in the
// folder of the I-frame's day ("%04d%02d%02d") when the folder's name does
// not hold that day (numbering then begins again at 1), at the next free
// running number.
//
// Called by the copy loop (bkup_data.h) on the backup task only.
#pragma once

#include <cstdint>

#include "bkup_control.h"

// Running numbers from 0 to BACKUP_MAX_FILE_NUMBER - 1 can be named.
constexpr int32_t BACKUP_MAX_FILE_NUMBER = 36000;
// Each further index item of one second: order of the one before + this.
constexpr uint32_t BACKUP_ORDER_STEP = 10000;

// The four characters of running number n (n / 1000 written '0' + d, or
// 'a' + d - 10 from 10 on; then the hundreds, tens and units) and a zero.
// false for a number that has no name (below 0, 36,000 and above).
bool bkup_running_number(int32_t n, char out[5]);

// At the start of a backup: the folder (an existing one is fine), the
// stream file of the first free running number from bi->file_number on,
// and its index.  0, or -1 with nothing left open (an empty stream file
// whose index cannot be made is removed again).
int bkup_native_open(backup_info* bi);
// Writes the current packet: its stored header and the payload in
// bi->buffer (bi->length - 32 bytes), beginning a new stream file first when
// the packet is a video I-frame and the file holds more than the file limit,
// and entering an I-frame in the index.  b_cur_aszie and the file's byte
// count grow.  0, or -1 when the packet could not be written or the next
// stream file or its index could not be made (the backup then fails).
int bkup_native_write(backup_info* bi);
// Appends the end code to the open stream file.  0 or -1.
int write_end_code(backup_info* bi);
// Opens the index of the current stream file (bi->dst_path): traces "db dst
// file : %s", "DB destinaiton opened".  0 or -1.
int open_dst_db(backup_info* bi);
// Stores the index item of the current packet (a video I-frame at `offset`
// of the stream file).  1, or -1 with the trace "DB Put Failure" (the
// packet is written all the same).  Either way the item's key counts as the
// last one, so the keys of one second stay distinct.
int insert_db(backup_info* bi, uint64_t offset);
// Closes the index.
void close_dst_db(backup_info* bi);
// At the end of a backup, before the source is closed: the end code, and
// the index closed.
void bkup_native_finish(backup_info* bi);
// Flushes the stream file to the medium and closes it.
void bkup_native_close(backup_info* bi);
// A CD/DVD session ends: the open stream file and its index are finished
// and closed before the burn.  The next session's pair (running number
// bi->file_number, in the emptied working folder) is opened by
// bkup_native_session_begin: 0 or -1.
void bkup_native_session_end(backup_info* bi);
int bkup_native_session_begin(backup_info* bi);
