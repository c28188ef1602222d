// The body of one backup: it prepares the medium, finds the first packet of
// the span through the record search interface, reads the recorder's stream
// files packet by packet in recording order (on into the next stream file
// where one ends) and hands every packet of a chosen camera to the output
// form (the native stream files, bkup_native.h, or the AVI files,
// bkup_avi_export.h).  It reports progress,
// watches the medium's free space, takes the control's interrupts at
// I-frames, and for CD and DVD collects the output in the working folder on
// the first disk and burns it, for a DVD in sessions when the data outgrow
// one.
//
// Packets are read as the stream file holds them: a 32-byte header and the
// rest of the packet's whole 32-byte units (pkt_stored_length); they are
// skipped, copied and counted in those units.
//
// Runs on the backup task only; reads the interrupt word the controller's
// thread sets.  Progress messages go out at most every two wall-clock
// seconds, without waiting.
#pragma once

#include <cstdint>

#include "bkup_control.h"

constexpr uint32_t BACKUP_PACKET_BUFFER = 262144;  // payload bytes a packet may have
constexpr int64_t BACKUP_MIN_FREE = 3;             // MiB that must stay free on the medium
constexpr int32_t BACKUP_OVERRUN_SECONDS = 14;     // a packet later than end + this ends the copy
constexpr int32_t BACKUP_SESSION_MARK_SECONDS = 15;

// What differs between the builds of the recorder (dvrcore and dvrcore_bdb):
// the values of the build the program was linked as (mid_util_variant.h).
struct bkup_build_values {
  int64_t dvd_session_capacity;     // bytes burnt per DVD session
  int64_t dvd_file_limit;           // largest output file on a DVD
  bool cd_fails_only_at_minus_one;  // a CD burn fails only when cd_write gives -1
  // AVI times from the pictures' summed decoding time stamps alone: the
  // captions from the file's start, the scales, END and DURATION of the
  // index page from the file's media time (dvrcore: captions from each
  // I-frame's recording time, scales and END from the recording times).
  bool avi_media_clock;
};
extern const bkup_build_values BKUP_VALUES_DVRCORE;  // 1 GiB, 700 MiB, any non-zero fails
extern const bkup_build_values BKUP_VALUES_BDB;      // 990 MiB, 690 MiB, media clock
// Tests: null restores the linked build's values.
void bkup_set_build_values(const bkup_build_values* v);
const bkup_build_values* bkup_build();

// The whole backup; a result code (8, 9, or the interrupt's 10, 11, 12).
int backup_data(backup_info* bi);

// The medium: CD/DVD the working folder (b_path); other kinds mounted
// (attach_storage, under "/mnt/") and b_availsize measured.  0 or -1.
int get_dev(backup_info* bi);
void release_dev(backup_info* bi);
// Opens the source stream named in bi and the output of the chosen format.
// 0 or -1 (nothing left open).
int open_stream_file(backup_info* bi);
// Closes the source and finishes the output (the AVI form: every open AVI
// file ended, the index page closed and its files copied).  0, or -1 when
// an AVI file could not be finished.
int close_stream_file(backup_info* bi);

// The next packet header: its kind (0x1E0, 0x1C0), 0x1B7 at the end of the
// data, -1 for an unreadable header (or a packet that cannot be held), -2
// with no source open.
int read_header(backup_info* bi);
// n bytes of the source, on into the next stream file when this one ends:
// 0 done, -1 no more data, or > 0 when the reading moved to another stream
// file at a position of its own (what was read is void).
int read_data(backup_info* bi, uint8_t* buf, uint32_t n);
// The next (dir >= 0) or previous stream file: search_next_stream's result,
// or -1.
int next_stream(backup_info* bi, int dir);
// Moves the source to the first I-frame at least a second after the
// current time.  0, or -1 when there is none (the source may be closed).
int get_next_hdroffset(backup_info* bi);
// Reads the current packet's payload and hands it to the output, or skips
// it for a camera not chosen.  0, read_data's non-zero result, or -1 from
// the output.
int backup_frame(backup_info* bi);
// Space check, then the CD/DVD session end: 0 go on, 1 a session was burnt
// and the source moved back, -1 stop with 9.
int check_backup_status(backup_info* bi);
int proc_segmentation(backup_info* bi);
// The limits of the medium's kind; clears the session bookkeeping.
void set_backup_limits(backup_info* bi);
// Burns the working folder (CD, DVD; other kinds nothing): 8 or 9.
int burn_cdvd(backup_info* bi, int last);

// Progress words of 105, 106 and 129.
struct bkup_progress {
  uint32_t p1;  // session being filled (CD/DVD), else 0
  uint32_t p2;  // sessions in all (CD/DVD), else 1
  int32_t p3;   // percent done
};
bkup_progress bkup_progress_words(const backup_info* bi);
// Posts (without waiting) and stores a progress message with the words;
// p3 as given.
void bkup_post_progress(backup_info* bi, uint32_t id, int32_t p3);
