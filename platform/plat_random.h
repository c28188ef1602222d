// Random source: unpredictable bytes for the few values that must not be
// guessed (the user channel's authority tokens).
//
// The bytes come from the running kernel's /dev/urandom (the board's kernel
// has it; on the simulated board it is the host's), opened directly and never
// through the file seam: the source is the machine's own, not a file of the
// sandbox.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills `buf` with `n` random bytes.  0, or -1 when the source cannot be
// read (nothing usable is left in `buf` then).
[[nodiscard]] int plat_random_bytes(void* buf, size_t n);
// A random number from 0 to 2^31 - 1, or -1 when the source cannot be read.
[[nodiscard]] int32_t plat_random_u31();
