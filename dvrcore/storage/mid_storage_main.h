// Storage device manager: the table of disks, USB storage and CD/DVD drives.
#pragma once

// Creates the table lock and installs the hot-plug signal handlers.
void storage_man_sig_register();
