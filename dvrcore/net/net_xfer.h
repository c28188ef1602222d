// The live transfer feed: the recorder's packets on their way to the network
// viewers.
//
// The recorder thread hands every record of a channel that goes to the
// network to feed_live_frame (installed as the recorder's live-feed hook).
// The feed drops what nobody watches or what the channel's bandwidth does not
// allow, gathers the records of one frame into a frame group (references,
// never copies) and queues complete frames on the channel's queue; the live
// transfer thread (net_livexfer_task) takes them in order, hands each to the
// RTP packetiser and releases it.  The same thread sends the video-loss
// markers for five seconds after the video-loss state changed.
//
// Live rate control: from the sizes of the frames actually produced
// (net_avstat) the feed estimates the stream's bit rate with all frames,
// with I and P frames, and with I frames only, and sends whole layers
// accordingly -- mode 3 all frames, mode 2 I and P frames, mode 1 one I
// frame of every skip + 1.  Decisions are made at I frames with hysteresis, so
// a viewer never gets a P or B frame whose reference was dropped.
//
// Threads: the per-channel states and the statistics belong to the recorder
// thread; other threads only post to the index queue or ask for a
// statistics reset.  The flags shared with the live thread are atomics.
#pragma once

#include <cstdint>

#include "mid_util_channels.h"
#include "mid_util_queue.h"
#include "mid_util_vbuf.h"
#include "rec_main.h"

constexpr int XFER_CHANNELS = DVR_CHANNELS;
constexpr int XFER_GROUPS_PER_CHANNEL = 6;
constexpr int XFER_GROUP_PACKETS = 10;  // a frame of more packets is dropped whole
constexpr int XFER_INDEX_DEPTH = 60;

// One frame gathered from the recorder's records, owned by its channel's
// io_queue (empty groups in the empty queue, complete frames in the full one).
struct frame_group {
  int32_t channel;
  int32_t count;       // records held
  int32_t rate;        // sending rate (frames per second) when it was started
  uint32_t frame_len;  // packet length of the frame's first record
  int32_t type;        // frame type of the first record: 1 I, 2 P, 3 B, 0 audio
  vbuf* vb[XFER_GROUP_PACKETS];
};
static_assert(sizeof(void*) != 4 || sizeof(frame_group) == 60, "60 bytes on the board");

// Per-channel rate state (recorder thread).
struct xinfo {
  int32_t channel;
  int32_t last_bw;         // bits per second in force
  int32_t last_rate;       // record bit rate seen
  int32_t counter;         // > 0: I frames over budget in a row; < 0: with room to spare
  int32_t skip;            // mode 1: one I frame of every skip + 1 is sent
  int32_t mode;            // 1 I frames, 2 I and P, 3 all
  int32_t max_type;        // highest frame type allowed now
  int32_t send_rate;       // frames per second after dropping
  int32_t skip_countdown;  // I frames still to drop
  uint32_t remain;         // bytes still missing of the frame in assembly
  frame_group* group;      // frame in assembly, or null
};

// NET_BANDWIDTH index (0-9) -> kbit/s (of 1024 bits).
extern const int NET_BANDWIDTH_KBPS[10];

// msg is a dvr_message-shaped record:
//  {LIVE_MSG_RECORD 4, vbuf}: one encoder record; the feed takes over the
//             caller's vbuf reference (queued or released).  0.
//  {61 msg_evt_video_loss, mask}: the video-loss markers start for the mask
//             (posted to the live thread when it runs).  0.
//  {81 msg_menu_update}: the statistics of every channel start again.  0.
// Any other id: -1 (nothing taken).
int feed_live_frame(const dvr_message* msg);
// Gives every channel queue its 6 empty frame groups the first time (once
// the live thread has made them); nothing afterwards.  Called by the server
// thread each time it applies its settings.
void change_xfer_buffer();
// The live transfer thread: makes the statistics, the frame groups and the
// queues, then serves for the life of the program.
void net_livexfer_task();
// Starts the live transfer thread unless it runs already (the network's
// start-up).  0, or -1 when it cannot start (traced).
int start_livexfer_thread();

// Bandwidth of a channel for the live stream in bits per second, or 0 when
// nothing changed for it since it was last asked (recorder thread).
int get_cur_bandwidth(int ch);
// Rate control for one record of channel ch of frame type `type` (1-3 video,
// 0 audio, -1 continuation).
void update_live_rate(int ch, int type, xinfo* st);
// Puts a record into the channel's frame in assembly; -1 when it cannot be
// held (no empty group, or more than the frame's length: the frame in
// assembly is dropped), the caller then releases the record.
int push_vfrm_packet(xinfo* st, vbuf* b, int type);
// Releases the group's records and puts it back into its channel's empty
// queue.
void release_frame_group(frame_group* g);
// Whether the audio of the live channels is left out (the bandwidth is too
// low).
bool is_live_low_band();
