// Codec chip interface (/dev/at2041).
#pragma once

// Opens the codec device and boots the chip for the video standard; returns
// when the chip is up.
void at2041_init(int video_std);
