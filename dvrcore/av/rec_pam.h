// The pre-event buffer.  An event recording (alarm, motion, video loss)
// starts up to the camera's pre-event time plus 3 s before the event, so
// everything on the recording road passes a delay line on disk, the ring
// file PREALARM on partition 2 of the recording disk, while any camera might
// need those seconds.  Records enter the ring as they come and leave it
// `window` seconds later: those of cameras recording by then go on to the
// writer, the rest are dropped.  Mode changes travel through the ring as
// 52-byte markers, so the writer sees them in the same order as the records.
// When every camera that could need pre-event data records anyway, a second
// thread drains the ring and records go straight on; buffering restarts when
// a camera stops and could need it again.  On the way to the writer a GOP
// filter lets a camera's video through only from an I-frame on.
//
// Messages (the writer's layout, rec_avwriter.h), put by the recorder thread
// with pam_put into a queue of 40:
//   0 WR_MSG_RECORD, 1 WR_MSG_MODE_ON, 2 WR_MSG_MODE_OFF (their snapshot is
//   owned by the message: whoever consumes it frees it), 3 WR_MSG_CLOSE_ALL
//   (the ring is drained into the writer first, then the close passes on and
//   the buffer forgets every mode), 6 PAM_MSG_SETTINGS (the pre-event
//   settings may have changed; also sent on resume).
//
// Threads: pam_task owns the queue and every decision; pam_finish_task
// drains the ring.  Both handle the ring's head only under the drain mutex.
// Without a recording disk there is no queue and no ring: pam_put hands
// everything to the writer.
#pragma once

#include <cstdint>

#include "main_controller.h"

constexpr uintptr_t PAM_MSG_SETTINGS = 6;

// Where records go (get_pam_state).
enum pam_state : int {
  pam_state_direct = 0,      // through the GOP filter to the writer
  pam_state_buffer = 1,      // into the ring; out `window` seconds later
  pam_state_fin_thread = 2,  // into the ring while the finish thread drains it
  pam_state_drained = 3,     // drained; pam_task decides 0 or 1 next
};

constexpr int PAM_QUEUE_DEPTH = 40;
// The ring and its high-water marks: at PAM_RING_HIGH the side writing the
// ring waits for a drain down to PAM_RING_LOW (or, while buffering, the
// oldest records leave early).
constexpr uint32_t PAM_RING_SIZE = 0x9600000;
constexpr uint32_t PAM_RING_HIGH = 0x8C00000;
constexpr uint32_t PAM_RING_LOW = 0x8200000;
// A mode marker in the ring: 8 bytes 0xFF, 00 00 A0 01, the mode message as
// four little-endian 32-bit words {type, mode, 0, time}, six mask words.
constexpr int PAM_MARKER_SIZE = 52;
constexpr uint32_t PAM_MARKER_CODE = 0x000001A0;

// Creates the queue and opens the ring (pam_file_open); starts the finish
// thread and pam_task and waits until each runs.  Without a disk there is no
// buffer.  0, -1 when there is no buffer.
int pam_init();
// Makes the ring's path and opens it for writing (created, 0600) and for
// reading; the old content is ignored.  An open failure stops the program
// (code 10).  0, -1 when neither the writer's stream file nor a first disk
// names a disk.
int pam_file_open();
// With a buffer: queues the message (waiting for room).  Without: hands it
// to the writer (a settings notice is dropped).  0.
int pam_put(const dvr_message* msg);
// The state, 0 to 3; any thread, no lock.
int get_pam_state();
// The cameras of `mask` that need pre-event buffering: video on, no video
// loss, an event source (a linked alarm input on, motion detection on, or
// video-loss recording on), event rate 0-5 and a pre-event setting.  *max
// gets their largest pre-event setting (0 to 4; 0 when none).
uint32_t check_pam_condition(int* max, uint32_t mask);
