// Test-only API of the drawing primitives: only the unit itself and tests
// include it.
#pragma once

#include <cstdint>

// Drawing requests (fills, lines, pixels, copies) that reached past the
// screen's edge since the program started; each was cut to the screen.  A
// layout that runs off a screen shows here even where nothing of it can be
// seen.
uint64_t osg_clipped_requests();
