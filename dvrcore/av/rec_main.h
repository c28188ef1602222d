// The recorder control and the recorder thread.
//
// The control "recorder" (flags 0, second in the controller's table) runs on
// the controller's main thread and only filters: it forwards the messages
// that concern recording to the recorder's queue of 10, after the few steps
// that belong to the main thread (the schedule windows, the hourly timer
// client 8).  All real work happens on recorder_handler_thread, which
// alternates between one queued message and one encoder record.
//
// The recording road: each record is read from the codec into a vbuf of the
// pool (80 buffers of REC_VBUF_SIZE bytes: the 8-byte record prefix, then the
// data; the vbuf's offset is 8 and its length the data size).  The first
// record of a packet gets the packet's wall-clock time and format bits
// written into its header; the records of a packet are collected (at most
// REC_PENDING_MAX) and, when the last one has arrived, each is handed on by
// reference (rec_dispatch_packet): to the recording path (pam_put) when the
// channel records or is kept for pre-event, and to the live network feed
// (the network's feed_live_frame, installed as a hook) while network clients
// watch.  Every receiver releases the reference it got, once.
//
// Dropped whole, with nothing of it recorded or sent: a packet whose records
// are interrupted by the start of another packet, and a packet of more than
// REC_PENDING_MAX records.  Released at once: a record of a channel that is
// not encoded, a continuation record with no packet begun (or of another
// channel than the packet begun), and, with a trace, a record of unknown
// kind or whose size passes its buffer.
//
// Every word of the thread's state is written by the recorder thread only;
// the getters below may be called from any thread.
#pragma once

#include <cstdint>

#include "main_controller.h"

constexpr uint32_t REC_VBUF_SIZE = 0x8014;  // record prefix + 32,780 data bytes
constexpr int REC_QUEUE_DEPTH = 10;
constexpr int REC_PENDING_MAX = 16;  // records of one packet

// ---- the control (controller's main thread) ------------------------------------

const control_desc* get_recorder_control();
// The control's init, once at start-up: recorder_init, the schedule windows
// of the current hour (when the recorder started), and timer client 8
// (periodic, aligned to the hour, three seconds early, 3600 s, msg_ontimer
// {8}).
void recorder_ready();
// The first disk (none: no writer and no pre-event buffer), the vbuf pool,
// the writer and the pre-event buffer, the initial record state, the queue,
// the frame budget, then the thread (detached).  A pool or queue that cannot
// be made halts with code 10.  Without an open codec device nothing is done
// (no queue: rec_post_msg then answers -1).  0, or -1 when the thread cannot
// start (traced).
int recorder_init();
// Forwards the recording messages (key REC, the events, schedule, disk
// full, menu updates, network send on/off, key release, pause, resume,
// msg_ontimer) to the recorder's queue and returns 1; 0 for any other.
// Menu updates of the schedule (5) or holidays (8), resume and msg_ontimer
// {8} first recompute the schedule windows; pause and resume pause and
// resume timer client 8.
int recorder_msg_handler(dvr_message* msg);
// Puts a copy into the recorder's queue, waiting for room; -1 when the
// queue does not exist, else the queue's result.
int rec_post_msg(const dvr_message* msg);

// A waiting post to the controller.  On the recorder thread, while the
// controller's queue is full, the recorder's own queue is emptied into a
// side list that rec_proc_msg takes first, in order: the controller may be
// waiting for room in the recorder's queue, and each would wait for the
// other for ever.  Elsewhere a plain waiting send_message.  0.
int rec_send_to_controller(uint32_t id, uintptr_t p1, uintptr_t p2, uintptr_t p3);

// ---- the recorder thread --------------------------------------------------------

// The thread: time base reset, the record-key recording of before a restart
// resumed (marker file), encoders configured; then for ever one message
// (rec_proc_msg, waiting while nothing is encoded) and one record.
void recorder_handler_thread();
// One message of the queue, if any (waiting for one while the encoders are
// stopped), carried out; messages moved aside while the recorder waited on
// the controller come first.  Without a recording disk only network send on/off
// and the pause (answered at once with msg_sub_system_paused {0}) count.
void rec_proc_msg();
// Hands record i (0 = the packet's first) of the completed packet of
// channel ch on: to pam_put {WR_MSG_RECORD, vbuf, seconds, microseconds
// (record 0 only, else 0)} when the channel is recorded or kept for
// pre-event, to the live feed {LIVE_MSG_RECORD, vbuf, 0, 0} while network
// clients watch (a second reference when both), else released.  Record 0
// first runs the schedule evaluation and the post-event check at the
// packet's time.  Called by the thread for i = 0 .. count - 1 in order.
void rec_dispatch_packet(int ch, int i);

// ---- the live feed ------------------------------------------------------------------

// A record for the live network feed: {LIVE_MSG_RECORD, vbuf, 0, 0}.
constexpr uintptr_t LIVE_MSG_RECORD = 4;
// Receives every record that goes to network viewers, on the recorder
// thread, and takes over its vbuf reference (releases it once).  Installed
// at start-up (the network's feed_live_frame); null: the record is released.
using live_feed_hook = int (*)(const dvr_message* msg);
void rec_set_live_feed_hook(live_feed_hook fn);

// ---- state getters (any thread) ---------------------------------------------------

// 1 when no recording disk was present at start-up.
int rec_no_disk();
// 1 while at least one network client takes live video.
int rec_net_send_on();
// The largest packet length seen.
uint32_t rec_max_frag();
