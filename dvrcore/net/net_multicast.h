// Multicast of the live channels to the configured group.
//
// Only the entry the server thread calls exists yet: it keeps the state it
// is given.  The multicast sessions come with the RTP transport.
#pragma once

// Opens (on 1) or closes (on 0) the multicast sessions with the transfer
// settings in force.  Called by the server thread when it applies its
// settings in UDP mode.
void update_multicast_sessions(int on);
