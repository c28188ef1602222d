// Test-only access to the system keyboard (hal_skbd.h).
#pragma once

#include "hal_skbd.h"

// The last value given to skbd_send_state for `item`, sent or not (-1 when
// none since the start or the last skbd_reset).
int skbd_last_state(int item);
// The keyboard address learned from the last accepted frame (0 at start).
int skbd_keyboard_address();
// Forgets the keyboard address, the item-96 value, the throttle times and
// the remembered items.
void skbd_reset();
// The installed auto-sequence hook (null when none).
skbd_autoseq_hook skbd_get_autoseq_hook();
