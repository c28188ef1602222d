// Multicast of the live channels: one UDP socket per channel sending to the
// configured group at port NET_TRANS_UDP_PORT + channel, with its own
// sequence numbers.
//
// The server thread opens and closes the sessions; the live transfer thread
// sends.  A mutex guards the sockets.
#pragma once

#include <cstdint>

// Off: closes the sessions when open.  On: (re)opens them when the TTL, port
// or group in force differ from the configuration, else opens them only when
// they are not open.  Called by the server thread when it applies its
// settings in UDP mode.
void update_multicast_sessions(int on);
// Takes the TTL, port and group from the configuration and opens the 16
// sockets.
void open_multicast_sessions();
void close_multicast_sessions();
// Whether the sessions are open.
bool is_multicast_open();
// Sends an RTP packet (its header already written) to the channel's group
// with the channel's next sequence number.  The bytes sent, -1 without a
// socket or on failure.
int multicast_sendto(int ch, uint8_t* packet, int length);
