// Board strap, beeper and audio (temporary minimal declarations until they land).
#pragma once

// Video standard of the board: 0 NTSC, 1 PAL.
int get_video_std_strap();
