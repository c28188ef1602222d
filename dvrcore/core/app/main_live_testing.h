// Test-only access to the live view's own state.
#pragma once

// The layout MODE returns to from single view.
int live_last_multi_mode();
// Back to the start state (MODE returns to sixteen tiles, no page key seen);
// waits until no "cannot play" icon is shown by a thread any more.
void live_reset();
// Waits (real time, up to 10 s) until no "cannot play" icon thread runs.  0,
// or -1 on time-out.
int live_wait_icon_threads();
