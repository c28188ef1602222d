// First-disk prefix (temporary minimal declarations until the first-disk unit lands).
#pragma once

// 1 and the prefix in `out` when a first disk exists; -1 and "/mnt/hda" otherwise.
int get_first_hdd(char* out);
