// The stream file writer: it owns MPEG_STREAM of the current recording disk.
// Its thread (avwrite_task) takes the records of every channel and the
// record-mode changes, in packet order, through one queue of 40, copies the
// records into a 512 KB buffer aligned to 4 KB and writes the buffer out in
// whole pieces.  Around that it keeps the stream a ring over the recording
// disks: it moves on to the next disk when a file is full, removes the oldest
// hour when overwrite is on and new data would reach it, stops recording with
// msg_rec_hddfull when overwrite is off, and ends every recording with the
// end code so that the next one resumes exactly there.
//
// Writer messages are dvr_message-shaped records {type, p1, p2, p3}:
//   0 WR_MSG_RECORD     p1 vbuf of one encoder record (its data at
//                       data + offset, length bytes; the 8-byte record prefix
//                       in front of it), p2 seconds, p3 microseconds (0 on a
//                       packet's later records).  The writer takes over the
//                       sender's reference and releases it.
//   1 WR_MSG_MODE_ON    p1 record mode 1-5, p2 rec_mode_snapshot* (a copy
//   2 WR_MSG_MODE_OFF   owned by the message; the writer frees it with
//                       rec_mode_snapshot_free), p3 the time of the change.
//                       A mode start opens the stream file when none is
//                       open; the end of the last mode closes it.
//   3 WR_MSG_CLOSE_ALL  close every file and answer msg_sub_system_paused {0}
//                       to the controller.
//
// Messages the writer posts to the controller: msg_rec_hddfull (68, waiting
// for room) when the disks are full and overwrite is off;
// msg_rec_rmfile (69, p1 = a plat_sema* the player posts once it has left the
// recording) before it removes the hour the player reads, waiting on the
// semaphore; msg_sub_system_paused {0} after close-all.
//
// Threads: only avwrite_task touches the writer's state; foffset and the file
// name are also read by get_rec_offset (any thread) under the writer's mutex.
#pragma once

#include <cstdint>
#include <string>

#include "main_controller.h"

constexpr uintptr_t WR_MSG_RECORD = 0;
constexpr uintptr_t WR_MSG_MODE_ON = 1;
constexpr uintptr_t WR_MSG_MODE_OFF = 2;
constexpr uintptr_t WR_MSG_CLOSE_ALL = 3;

constexpr int WR_QUEUE_DEPTH = 40;
constexpr uint32_t WR_BUF_SIZE = 0x80000;
// get_rec_offset for a file the writer does not write.
constexpr uint64_t REC_OFFSET_NONE = ~static_cast<uint64_t>(0);

// Prepares the writer: the first time the queue, the buffer and the thread
// (waiting until it runs); every time the segment lists of every recording
// disk are built, the disk with the most recent recording taken and its
// stream file inspected, and segments whose data was overwritten dropped.
// Returns the inspection result (0 for a clean stop), which seeds the encoder
// configuration sequence.  Runs again on every system resume, while the
// writer is idle.  Failures stop the program (halt codes 10, 12, 22).
int avwriter_init();
// Puts one writer message into the writer's queue, waiting for room.  0.
int writer_put(const dvr_message* msg);
// The offset up to which the stream file `fname` is on the disk, when it is
// the file the writer writes; REC_OFFSET_NONE for any other name.  Readers
// of the file being written read no further.  Any thread.
uint64_t get_rec_offset(const char* fname);
// The stream file the writer writes ("" when it has no disk).  Any thread.
std::string avwriter_file_name();
// For the storage set-up while recording is paused: forgets the open file
// without writing anything more, takes the disk with the most recent
// recording again and starts its file at 0.  0.
int close_record_files();

// The backup's side of an overwrite (the backup sits above the recorder, so
// these are hooks installed at start-up; null = no backup runs):
// the hour start the backup copies (-1 when none), and the notice that this
// hour is about to be overwritten (the backup stops; the writer does not wait).
using backup_hour_hook = int32_t (*)();
using backup_overwrite_hook = int (*)();
void avwriter_set_backup_hour_hook(backup_hour_hook fn);
void avwriter_set_backup_overwrite_hook(backup_overwrite_hook fn);
