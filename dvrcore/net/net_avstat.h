// Frame-size statistics of the live channels: the sizes of the last 60 I,
// 240 P and 480 B frames of each channel, from which the live rate control
// estimates the bit rate of the stream with all frames, with I and P frames
// only, and with I frames only.
//
// The recorder thread (the live feed) adds samples and reads the estimates;
// other threads only ask for a reset, which the next sample of the channel
// carries out.
#pragma once

#include <cstdint>

constexpr int AVSTAT_I_SAMPLES = 60;
constexpr int AVSTAT_P_SAMPLES = 240;
constexpr int AVSTAT_B_SAMPLES = 480;

// Makes the sample buffers of the 16 channels, empty.  Again: empties them.
void init_avstat();
// Asks for the statistics of channel `ch` (or of every channel, ch < 0) to
// start again at the channel's next sample.  Any thread.
void reset_avstat(int ch);
// One frame of channel ch (0-15, else a fatal assertion): type 1 I, 2 P, 3 B
// (any other type adds nothing), its size in bytes.
void proc_avstat(int ch, int type, uint32_t size);
// Bits per second of a 13-frame group (1 I, 4 P, 8 B frames) at the
// channel's record frame rate: with all frames, with I and P frames, with I
// frames only (each 0 without samples).  Returns the number of I samples.
int get_avstat(int ch, int* all, int* i_and_p, int* i_only);

// The recorder's frame rate and bit rate of a channel's settings in force
// (get_rec_fps, get_rec_bit_rate).
float live_rec_fps(int ch);
uint32_t live_rec_bit_rate(int ch);
