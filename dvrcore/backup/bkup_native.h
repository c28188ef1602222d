// The native backup output: the chosen cameras' packets exactly as the
// recording holds them (stored 32-byte headers and payloads, back to back,
// no file header), in stream files "<b_path>/<folder>/<name>NNNN.bu" that
// end with the end code 00 00 B7 01.  NNNN is the running number in four
// characters (bkup_running_number).
//
// Called by the copy loop (bkup_data.h) on the backup task only.
#pragma once

#include <cstdint>

#include "bkup_control.h"

// Running numbers from 0 to BACKUP_MAX_FILE_NUMBER - 1 can be named.
constexpr int32_t BACKUP_MAX_FILE_NUMBER = 36000;

// The four characters of running number n (n / 1000 written '0' + d, or
// 'a' + d - 10 from 10 on; then the hundreds, tens and units) and a zero.
// false for a number that has no name (below 0, 36,000 and above).
bool bkup_running_number(int32_t n, char out[5]);

// At the start of a backup: the folder, and the stream file of the first
// free running number from bi->file_number on.  0 or -1.
int bkup_native_open(backup_info* bi);
// Writes the current packet: its stored header and the payload in
// bi->buffer (bi->length - 32 bytes); b_cur_aszie and the file's byte count
// grow.  0 or -1.
int bkup_native_write(backup_info* bi);
// Appends the end code to the open stream file.  0 or -1.
int write_end_code(backup_info* bi);
// At the end of a backup, before the source is closed: the end code.
void bkup_native_finish(backup_info* bi);
// Flushes the stream file to the medium and closes it.
void bkup_native_close(backup_info* bi);
// A CD/DVD session ends: the open file is finished and closed before the
// burn.  The next session's file (running number bi->file_number, in the
// emptied working folder) is opened by bkup_native_session_begin: 0 or -1.
void bkup_native_session_end(backup_info* bi);
int bkup_native_session_begin(backup_info* bi);
