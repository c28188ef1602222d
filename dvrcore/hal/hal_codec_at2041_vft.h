// Video frame time table of the decoder: maps the presentation time stamps
// of the packets written to the decoder back to their recording time, so the
// player can tell which recorded second the picture on screen belongs to.
//
// Five entries used as a ring, each a base time (the wall-clock time at
// which the stamp would be 0) and the lowest and highest stamp seen with
// that base.  A packet whose base lies within two seconds of the current
// entry's extends it; any other opens the next entry, overwriting the
// oldest.  One mutex guards the entries and the index: the player task adds
// packets while the player's other functions ask for the time.
#pragma once

#include <cstdint>

struct vft_entry {
  int32_t base_sec;  // seconds since 1970
  int32_t base_usec;
  int64_t low;  // lowest and highest stamp, 90 kHz ticks (low 4 bits 0)
  int64_t high;
};
constexpr int VFT_ENTRIES = 5;

// Once per process: clears the table (a second call does nothing).  0.
int vft_init();
// Clears the entries and the index (at every new playback).  0.
int vft_reset();
// Enters a video packet (its 32-byte header in the stored byte order, every
// 16-bit word byte-swapped).  0.
int add_vft(const uint8_t* packet);
// Recording time (seconds since 1970) of the decoder's current picture, or 0
// when the decoder's stamp is invalid or in no entry.
uint32_t get_vftime();
