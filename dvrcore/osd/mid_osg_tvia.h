// Display chip: the on-screen display plane.
#pragma once

// Switches the on-screen display plane off (painted black) and on (cleared).
void osg_off();
void osg_on();
