// Test-only entries of the RTSP server (net_rtsp.h).
#pragma once

struct net_rtsp_counts {
  int sessions;     // connections held now
  int added;        // taken over so far
  long bytes_read;  // bytes read and left
  int rtp_stops;    // close_all_rtp_transports calls
};
net_rtsp_counts net_rtsp_get_counts();
// Closes every connection and forgets the counts.
void net_rtsp_reset();
