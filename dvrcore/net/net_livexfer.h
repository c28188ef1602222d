// The live transfer feed: the recorder's packets on their way to the network
// viewers, grouped into frames per channel and sent by the live transfer
// thread.
//
// Only the entries the network control and the server thread call exist yet:
// they accept what they are given and keep nothing.
#pragma once

#include "main_controller.h"

// msg is a dvr_message-shaped record:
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
