// Start-up of the recorder's main program: brings the process from nothing
// to a running recorder, then becomes the controller thread.
#pragma once

// The program's main: runs the start-up steps in order and then the
// controller loop for the rest of the program's life.
int dvrcore_main();

// Hardware and input-thread set-up.  0, or -1 when an input thread cannot
// start (traced; the others are started).
int main_init_subsystems();
// HDD manager and display set-up.  0.
int init_screen_geometry();
// Hands the HDD manager the words it works with and starts it.  0.
int start_hddman();
// Starts the microcontroller answer check in its own thread.  0, or -1 when
// it cannot start (traced).
int start_micom_check();
// Mode 0 scans the mounted recording disks, any other mode reports the ones
// that are not mounted.
int check_hdd_mount(int mode);

// The microcontroller answer check: polls `ready` once a second; after the
// 36th poll without an answer it resets the microcontroller, waits 10 s and
// halts with code 4.  Returns once the microcontroller answered.
void micom_check_run(int (*ready)());
