#include "mid_osg_tvia.h"

// The display chip is not driven yet: the OSD has the 640 x 480 geometry of
// a composite monitor.
int osg_load_bitmaps(int video_std, int monitor_out, int rtc_fail, int one_channel) { return 0; }
int osg_screen_width() { return 640; }
int osg_screen_height() { return 480; }

// Stand-ins until the display chip is driven: there is no plane to switch.
void osg_off() {}
void osg_on() {}
void osg_set_layout_regs(int single, int ntsc) {}
