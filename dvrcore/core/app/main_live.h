// Live view: the first screen and the live keys.
#pragma once

// Draws the live view, or opens the diagnostics screen when /root/diag_mode
// exists.
void show_first_live_screen();
