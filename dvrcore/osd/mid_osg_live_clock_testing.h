// Test-only access to the live OSD thread (mid_osg_live.h, run by
// mid_osg_live_clock.cpp).
#pragma once

// One pass of the thread's loop (one 200 ms or 1 s step, sleeping through
// the clock seam).
void live_osd_pass();
// Stops and joins the thread when it runs (it may be started again).
void live_osd_stop();
// Stops the thread and restores the start state: run flags 0, countdowns at
// their restart values, no second drawn, blink off.
void live_osd_reset();
// Countdowns of the live (200 ms ticks) and playback (1 s passes) cursor
// time-outs, and the no-disk blink state.
int live_osd_live_countdown();
int live_osd_playback_countdown();
int live_osd_blink_state();
