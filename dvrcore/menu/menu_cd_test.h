// The factory test of the CD/DVD drive on the second IDE channel: close the
// tray, find the drive among the backup devices, erase a rewritable disc,
// burn the board's start script from the backup staging folder, read it back
// from the disc, compare, and open the tray when the copies agree.
//
// Threads: the controller's main thread (the diagnostics screen's row); it
// blocks for the whole erase, burn and read-back.
#pragma once

// 1 when the disc's copy of the test file matches the staging copy, else 0
// (each failing step traced).  The caller empties the staging folder.
int checkcd();
// Unmounts every mounted /dev/sr<n> and closes the tray ("[Eject] %d" with
// cdrecord's status).
void cd_load();
// Unmounts every mounted /dev/sr<n> and opens the tray.
void cd_eject();
