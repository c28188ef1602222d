// The number of camera channels the recorder serves.  Every layer's per-
// channel tables (status words, configuration records, codec and
// microcontroller channels, record index, network streams) are sized by
// this one count.
#pragma once

constexpr int DVR_CHANNELS = 16;
