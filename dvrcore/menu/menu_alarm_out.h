// The alarm-out chooser and the alarm-out mask's text, shared by the event
// detection screens (alarm, motion, video loss).  The mask: bits 0-3 alarm
// outputs 1 to 4, bit 4 the beeper.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include <cstdint>

struct popup_rec;

// Opens the chooser (a table popup of 2 x 3 cells: "1" to "4", "Beep" and
// " All") on the 32-bit mask word, which the chooser writes only when its
// "OK" is chosen.  The caller hands it every message (popup_key) and closes
// it (popup_close) when popup_key reports the end on MENU or ENTER.
popup_rec* open_alarm_out_popup(int32_t* word);
// The mask's text: "None" for 0, " All" for 31, otherwise the digits of the
// set outputs each followed by a comma, then "Beep" when bit 4 is set, else
// without the last comma ("1,3", "2,Beep").  Built in `buf` (at least 16
// units) except for "None" and " All".
const char16_t* alarm_out_mask_text(int32_t mask, char16_t* buf);
