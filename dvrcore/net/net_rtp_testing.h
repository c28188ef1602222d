// Test-only entries of the RTP transport (net_rtp.h).
#pragma once

#include <cstdint>

struct net_rtp_counts {
  int waiting;         // P+2 connections waiting for their first line
  int added;           // taken over so far
  long bytes_read;     // bytes read of waiting connections
  int backup_answers;  // backup requests answered
};
net_rtp_counts net_rtp_get_counts();
// Closes every waiting connection and forgets the counts.
void net_rtp_reset();
// Forgets the connection counts and the live-stream count.
void net_rtp_reset_counts();
// Sets a channel's connection count (and the total and mask with it).
void net_rtp_set_connection_count(int ch, int n);
uint32_t net_rtp_connection_mask();
