// Test-only API of hal_codec_at2041_api: only the unit itself and tests include it.
#pragma once

#include "hal_codec_at2041_api.h"

// Closes the handles (the next at2041_open opens afresh).
void at2041_close();
// Makes the read of boot image word `word` (0 = the first) fail once; -1 =
// none.
void at2041_fail_image_read_at(long word);

// The earlier build's progress count (codec_watchdog_step).
int codec_watchdog_progress();
