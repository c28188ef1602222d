// The AVI form of a backup: every chosen camera gets its own series of AVI
// files (bkup_avi_file.h), each with a SAMI caption file beside it, so the
// recordings play on a PC.
//
// Names on the medium (b_path: the medium's mount point or the CD/DVD
// working folder): a folder per camera and day, "yymmddCC" of the local
// date of the file's first frame and the camera number (channel + 1), and
// in it "<name>NNNN.avi" and "<name>NNNN.smi" (NNNN the channel's file
// index in the folder, 0000 to 9999; ".tmp" holds the index entries while a
// file is open).
//
// A channel's file begins at a video I-frame that carries a video object
// layer header (its picture size, which must be 720, 704 or 352 wide) and
// ends before the first packet that changes the size, switches audio, comes
// 6 seconds or more after the last picture, or finds the file past the file
// limit (the last two only at such an I-frame); the next file begins at
// that I-frame.  A finished file gets its item in the index page
// (bkup_index_page.h).
//
// Frames are placed by time: the decoding time stamps (33 bits of 90 kHz)
// of a channel's pictures sum to its media time (steps of 100,000 ticks or
// more are gaps, not time; a stamp that did not grow wrapped), and a step of
// n frames at 30 per second leaves n - 1 empty frame slots in the file, so
// a file finished with scale = its duration and rate = its frames plays at
// the recording's pace.  The captions show the camera and the time of each
// picture: its I-frame's recording time plus the media time since.
//
// Called by the copy loop on the backup task only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bkup_avi_file.h"
#include "bkup_control.h"

constexpr int32_t AVI_MAX_FILE_INDEX = 9999;
constexpr int32_t AVI_SPLIT_GAP_SECONDS = 6;
constexpr int64_t AVI_GAP_TICKS = 100000;  // a DTS step this large is a gap
constexpr int64_t AVI_FRAME_TICKS = 3000;  // one frame at 30 per second
constexpr int AVI_MAX_GAPS = 31;
constexpr int64_t AVI_TICKS_PER_SECOND = 90000;

// The channel's record (0..15).
avi_channel* avi_channel_of(int channel);

// An AVI backup opens its destination: the 16 records cleared, the two
// buffers allocated, the PC player files copied to the medium.
void init_avi_backup(backup_info* bi);
// Writes the current packet of bi (stored header bi->header, payload in
// `data`, bi->length - 32 bytes readable).  The bytes counted for it (0 when
// it was dropped), or -1 when a write to the medium failed.
int64_t avi_frame_write(backup_info* bi, const uint8_t* data);
// Begins the channel's next file for the current packet of bi: its folder,
// the first free file index, the three files, the headers.  1, or 0 on
// failure (nothing left open).
int init_avi_file(backup_info* bi, avi_channel* ch);
// Ends the open file of every channel (at the end of the backup and at every
// CD/DVD session end) and frees the two buffers.  -1 when finishing a file
// failed, else 0.
int end_avi_backup(backup_info* bi);

// Finds a video object layer header at the start of a video payload (stored
// byte order, `n` bytes): true, and its size kept as the channel's latest,
// when found.
bool parse_vol_size(const uint8_t* data, uint32_t n, int channel);
// The channel's latest layer-header size.
void avi_latest_size(int channel, int32_t* width, int32_t* height);
// Updates the channel's DTS history and media time for a video packet's DTS
// and returns the number of empty frame slots before it (0..31); with
// `reset` it clears the channel's history instead (0).
int count_frame_gaps(uint64_t dts, int channel, bool reset = false);
// The media time of the channel since its file began, in 90 kHz ticks.
int64_t avi_media_time(int channel);
// The step from DTS `prev` to `dts` by the media-time rule: wrapped stamps
// count across 2^33, gaps count 0.
int64_t avi_dts_step(uint64_t prev, uint64_t dts);
// The caption time of the channel's current picture: its I-frame's time plus
// the media time since it (dvrcore_bdb: the file's start plus the media
// time since the file began), whole seconds.
int32_t avi_caption_time(int channel, const avi_channel* ch);
// "CAM %02d %04d-%02d-%02d %02d:%02d:%02d" of a camera number and a time;
// 26 characters and a NUL in `out` (room for 32).
void avi_caption_text(int channel, int32_t t, char* out);

// The SAMI file: its head, the SYNC line of the file's latest video chunk
// (bytes written, -1 on failure) and its tail.  0 or -1.
int write_sami_head(FILE* f);
int write_sami_sync(int channel, avi_channel* ch);
int write_sami_tail(FILE* f);
