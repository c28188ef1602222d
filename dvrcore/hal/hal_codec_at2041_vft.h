// Video frame time table of the decoder: maps the presentation time stamps of
// the packets written to the decoder back to their recording time.
#pragma once

#include <cstdint>

// Enters a video packet's time stamp and recording time (its 32-byte header,
// in the codec's byte order).  0.
int add_vft(const uint8_t* packet);
