// Event inputs of the board microcontroller: alarm inputs, motion, video
// loss and the fan.
//
// One reader per kind, each with its own handle of "/dev/micom", opened by
// its input thread once and kept.  The waiting reads have no time-out: they
// wait in the driver for the microcontroller's next report.  A handle that
// cannot be opened, or a request that fails, is reported once (until the
// reader works again) and the call returns -1; the caller pauses before it
// tries again.  A request on a handle that could not be opened tries the
// open again first.
#pragma once

// Each open returns the handle, or -1; each close 0, or -1 when the handle
// was not open.
int alarm_dev_open();
int alarm_dev_close();
// Waits for the next non-zero mask of alarm inputs that fired (bit n =
// input n); -1 on failure.
int alarm_wait_event();

int md_dev_open();
int md_dev_close();
// Waits for the next non-zero mask of channels with motion; -1 on failure.
int md_wait_event();

int vloss_dev_open();
int vloss_dev_close();
// One report: the mask of channels without video (0 = all present); -1 on
// failure.
int vloss_get_state();

// Opens the fan handle and builds the fan check mask (fan_check_mask).
int fan_dev_open(int flag);
int fan_dev_close();
// The fan bits worth watching: bit 2 always; bit 0 when /proc/partitions
// names a disk of the first IDE channel (hda, hdb), bit 1 for the second
// (hdc, hdd) unless `flag` is set (a CD/DVD drive sits there).  Prints
// "FAN CHECK mask = 0x%x"; 4 without a word when the file cannot be read.
// Kept for fan_wait_failure and returned.
int fan_check_mask(int flag);
// Reads fan reports until the filtered fan state changes: 0 when a fan bit
// was set in three readings without an all-clear reading between them (a
// failure), 1 at the first all-clear reading after a reported failure (the
// fans work again); -1 when the device fails.
int fan_wait_failure();
// 1 once any fan status has been read, else 0.  Read by the
// microcontroller check thread.
int fan_status_ready();
