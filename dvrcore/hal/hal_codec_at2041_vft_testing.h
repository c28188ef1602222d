// Test-only API of hal_codec_at2041_vft: only the unit itself and tests include it.
#pragma once

#include "hal_codec_at2041_vft.h"

// Copies the entries and returns the current index.
int vft_snapshot(vft_entry out[VFT_ENTRIES]);
