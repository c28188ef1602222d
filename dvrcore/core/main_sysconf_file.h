// Keeping the configuration record on storage: load at start-up, save after
// every change.
#pragma once

// Loads the configuration (first disk, flash copy or factory defaults) and
// gives the status record its start values.  0.
int load_sysconf();
// Writes the whole configuration back.  0.
int save_sysconf();
