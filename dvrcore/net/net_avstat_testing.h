// Test-only entries of the live statistics (net_avstat.h).
#pragma once

#include <cstdint>

// Replaces the recorder's frame and bit rates (null: the recorder's again).
void avstat_set_rec_sources(float (*fps)(int), uint32_t (*bit_rate)(int));
