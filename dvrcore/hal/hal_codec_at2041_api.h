// Codec chip interface (/dev/at2041).
#pragma once

// Opens the codec device and boots the chip for the video standard; returns
// when the chip is up.
void at2041_init(int video_std);

// Codec watchdog, checked once a second by the watchdog job after the
// hardware watchdog was kicked: 1 while the decoder takes data, -1 when one
// decoder write has stayed blocked too long (the caller then restarts the
// system).
int codec_watchdog_check();
