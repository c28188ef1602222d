#include "mid_osg_tvia.h"

// Stand-ins until the display chip is driven: there is no plane to switch.
void osg_off() {}
void osg_on() {}
