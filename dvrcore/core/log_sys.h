// The system log: a ring of the latest 2000 entries {code, time} on the first
// disk ("%s1/log/system_log_qyv.db2").
#pragma once

// Opens the system and the event log.  0.
int open_log_dbs();
int open_syslog();
// Appends an entry with the current time.  0, or -1 when the log is not open.
// The second argument is not used.
int write_syslog(int code, int arg);
