// Test-only API of mid_util_string: only the unit itself and tests include it.
#pragma once

#include "mid_util_string.h"

// Forgets the reference time, so the next mclock call returns 0 again.
void mclock_reset();
