// Test-only entries of the RTP transport (net_rtp.h).
#pragma once

struct net_rtp_counts {
  int waiting;      // connections held now
  int added;        // taken over so far
  long bytes_read;  // bytes read and left
};
net_rtp_counts net_rtp_get_counts();
// Closes every connection and forgets the counts.
void net_rtp_reset();
