// Test-only side of the random source (plat_random.h).
#pragma once

#include <cstddef>

// Replaces the source (null: the kernel's again).  The function fills the
// buffer and answers 0, or -1 for a source that fails.
void plat_random_set_source(int (*source)(void* buf, size_t n));
