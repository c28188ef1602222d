// Display chip set-up and OSD geometry.
#pragma once

// Sets the display chip up and loads the menu bitmaps.  0.
int osg_load_bitmaps(int video_std, int monitor_out, int rtc_fail, int one_channel);
// OSD size in pixels.
int osg_screen_width();
int osg_screen_height();

// Layout register set of the single-camera (1) or split (0) picture, for
// NTSC when `ntsc` is 1.
void osg_set_layout_regs(int single, int ntsc);

// Switches the on-screen display plane off (painted black) and on (cleared).
void osg_off();
void osg_on();
