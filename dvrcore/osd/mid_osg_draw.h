// Drawing primitives of the OSD plane and the popup slot.
//
// Least form until the display chip is driven: the popup slot is kept, the
// screen is not drawn.
#pragma once

// Waits while the popup slot is taken, then clears the whole screen to the
// background colour.
void osg_clear_screen();

// Popup slot: a system popup takes it before drawing and empties it
// afterwards.
void osg_register_popup(void* popup);
void osg_unregister_popup();
