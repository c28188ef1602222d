// The event log: a ring of the latest 2000 entries {channel + 1, type, time}
// on the first disk ("%s1/log/event_log_qyv.db2").
#pragma once

int open_evelog();
// Appends an entry for a 0-based channel.  0, or -1 when the log is not open.
int write_evelog(int type, int channel);
