// Test-only entries of the remote playback thread (net_search_main.h).
#pragma once

#include <cstdint>

#include "net_search_stream.h"

// How the thread sends: the loaded frame of a context to its session, and
// the empty video packet.
enum : int {
  SEARCH_SEND_FAILED = -1,
  SEARCH_SEND_LATER = 0,  // no room in the session's output yet: the frame stays loaded
  SEARCH_SENT = 1,
};
struct net_search_sender {
  // at_once: a single step, which waits for room instead of answering LATER.
  int (*frame)(search_stream_ctx* c, int at_once);
  int (*empty)(search_stream_ctx* c);  // 0, or -1 when it could not be sent
};
// From now on; null gives back the RTSP sessions.
void net_search_set_sender(const net_search_sender* sender);

struct net_search_clock {
  uint32_t sending;       // timestamp_for_sending_frame
  uint32_t acceleration;  // timestamp_for_acceleration
  uint32_t second;        // the clock's second
  uint32_t reference;
};
net_search_clock net_search_get_clock();
// The context of a channel (0-15).
search_stream_ctx* net_search_context(int ch);
// Channels the thread steps (bit n: channel n).
uint32_t net_search_stepped();
// Every channel stopped, the set empty, the clock at 0.
void net_search_reset();
