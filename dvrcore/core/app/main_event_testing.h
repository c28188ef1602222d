// Test-only access to event monitoring's own state.
#pragma once

#include "main_event.h"

// Back to the start state: the event screen's layout single, the event
// words of the status record cleared (the event state without telling the
// board), the end timers of slots 0 to 5 cancelled.
void event_monitoring_reset();
// The layout the event screen uses now (0 single, 3 four, 2 nine, 1 sixteen).
int event_monitoring_layout();
