// The stream file writer's entry points: the writer takes the records of
// every channel and the record-mode changes, in packet order, through one
// queue, and is the last holder of each record's vbuf reference.
//
// Writer messages are dvr_message-shaped records {type, p1, p2, p3}:
//   0 WR_MSG_RECORD     p1 vbuf of one encoder record (its data at
//                       data + offset, length bytes; the 8-byte record prefix
//                       in front of it), p2 seconds, p3 microseconds (0 on a
//                       packet's later records).  The writer takes over the
//                       sender's reference.
//   1 WR_MSG_MODE_ON    p1 record mode 1-5, p2 rec_mode_snapshot* (a copy
//   2 WR_MSG_MODE_OFF   owned by the message: the receiver that consumes the
//                       message frees it with rec_mode_snapshot_free), p3 the
//                       time of the change.
//   3 WR_MSG_CLOSE_ALL  close every file and answer msg_sub_system_paused {0}
//                       to the controller.
//
// Until the stream file exists, the writer keeps nothing: a record is
// released at once, a mode message's snapshot freed, and close-all is
// answered at once.
#pragma once

#include <cstdint>

#include "main_controller.h"

constexpr uintptr_t WR_MSG_RECORD = 0;
constexpr uintptr_t WR_MSG_MODE_ON = 1;
constexpr uintptr_t WR_MSG_MODE_OFF = 2;
constexpr uintptr_t WR_MSG_CLOSE_ALL = 3;

// Prepares the writer and inspects the recording disks; the inspection
// result (0 for a clean stop), which seeds the encoder configuration
// sequence.  Runs again on every system resume.
int avwriter_init();
// Puts one writer message into the writer's queue, waiting for room.  0.
int writer_put(const dvr_message* msg);
