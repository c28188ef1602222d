// The live transfer feed: the recorder's packets on their way to the network
// viewers.  The recorder thread hands every record of a channel that goes to
// the network to feed_live_frame (installed as the recorder's live-feed
// hook); the feed groups them into frames per channel and queues complete
// frames for the live transfer thread, which sends them as RTP and releases
// them.
//
// Until the live transfer exists, the feed keeps nothing: each record's
// reference is released at once.
#pragma once

#include <cstdint>

#include "main_controller.h"
#include "rec_main.h"

// msg is a dvr_message-shaped record:
//  {LIVE_MSG_RECORD 4, vbuf}: one encoder record; the feed takes over the
//             caller's vbuf reference (and releases it once).  0.
//  {61 msg_evt_video_loss, mask}: video-loss markers for the viewers.  0.
//  {81 msg_menu_update}: the channels' statistics start again.  0.
// Any other id: -1 (nothing taken).
int feed_live_frame(const dvr_message* msg);
// Gives every channel queue its empty frame groups the first time; nothing
// afterwards.  Called by the server thread each time it applies its settings.
void change_xfer_buffer();
// The live transfer thread's body (returns at once until the live transfer
// exists).
void net_livexfer_task();
