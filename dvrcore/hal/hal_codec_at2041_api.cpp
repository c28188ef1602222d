#include "hal_codec_at2041_api.h"

// The codec chip is not booted yet.
void at2041_init(int video_std) {}

// Nothing writes to the decoder yet, so no write can block.
int codec_watchdog_check() { return 1; }
