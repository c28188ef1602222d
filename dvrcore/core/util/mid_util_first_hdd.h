// Mount prefix of the first usable disk ("/mnt/hda"), read once at start
// from /root/first_hdd (written by the disk preparation at boot).  Settings
// (etc), logs (log) and working folders live under the prefix followed by
// the partition digit 1 ("%s1/log/key.log"); digit 3 is the stream
// partition.  "no_hdd" when there is no usable disk; empty until
// first_hdd_init ran (treated as no disk).
#pragma once

// Reads the prefix, prepares the first disk's folders and moves the logs of
// earlier versions into the log folder.  0 with a first disk, -1 without.
// Runs once, first thing at start, before other threads exist.
int first_hdd_init();
// 1 and the prefix in `out` (room for 9 characters) when a first disk
// exists; -1 and "/mnt/hda" otherwise.
int get_first_hdd(char* out);
// prefix + "1/" + name, cut to 511 characters; "/mnt/hda" stands in for a
// missing first disk.  The text is the calling thread's own and stays valid
// until its next call.
const char* first_hdd_path(const char* name);
