// The USB memory road of the firmware upgrade, as the System Information
// screen runs it: the first USB memory is found and mounted around the call,
// then released.
#pragma once

// The version text of the newest package on the USB memory into `text`
// (UPGRADE_VERSION_SIZE bytes): swupgrade_get_version's result, or -1 when
// no USB memory is found or it does not mount ("" in `text`).
int usb_upgrade_version(char* text);
// Installs the newest package of the USB memory: swupgrade_from_usb's
// result, or -2 when no USB memory is found or it does not mount.  The
// caller opens the reboot popup (software update) on 0.
int usb_upgrade_run();
