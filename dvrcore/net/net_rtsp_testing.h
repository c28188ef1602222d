// Test-only entries of the RTSP server (net_rtsp.h).
#pragma once

struct net_rtsp_counts {
  int sessions;     // sessions open now
  int added;        // taken over so far
  long bytes_read;  // request bytes read and left
  int rtp_stops;    // close_all_rtp_transports calls
  long probes;      // UDP probes accepted
};
net_rtsp_counts net_rtsp_get_counts();
// Closes every session and forgets the counts and limits.
void net_rtsp_reset();
