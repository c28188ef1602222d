// Mount prefix of the first usable disk ("/mnt/hda"), read once at start
// from /root/first_hdd.  Settings, logs and working folders live under the
// prefix followed by the partition digit 1 ("%s1/log/key.log").
#pragma once

// Reads the prefix and prepares the first disk's folders.  0 with a first
// disk, -1 without (the prefix is then "no_hdd").
int first_hdd_init();
// 1 and the prefix in `out` (room for 9 characters) when a first disk
// exists; -1 and "/mnt/hda" otherwise.
int get_first_hdd(char* out);
