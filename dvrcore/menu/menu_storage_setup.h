// The Storage Setup screen (System -> "Storage Setup"): the storage device
// types found (internal ATA disks, USB disks, USB memory) with their count,
// used and total size and usage; the Erase tick per type, the usage of a
// USB disk (backup medium or extended recording disk), and what recording
// does when the disks are full (m_system.m_disk_mode: stop or overwrite,
// with or without a beep).
//
// Focus areas: 0 the device table, 1 the disk-end table, 2 the OK and
// Cancel buttons; the screen opens on OK.  OK saves a changed disk-end mode
// or beep at once (a changed mode also clears the disk-full flag), then,
// when a type is ticked or a usage changed, asks before erasing.  Confirmed,
// the whole recorder is paused: msg_system_pause (93, p1 2), and when the
// recorder, player, backup and network have answered with
// msg_sub_system_paused (95, p1 = pause_subsystem 0 to 3) the record files
// are closed and the detached erase thread applies the choices
// (apply_storage_setup), writes the system log (27 "HDD Erase", 30 "USB HDD
// Erase", 31 "USB Memory Erase" for the types done) and posts
// msg_format_end (73, p1 0 or -1).  The screen then posts msg_system_resume
// (94) and shows "Erasing finished." or "Erasing failed."; closing that box
// leaves the screen.
//
// A pause that is not answered by all four within
// STORAGE_PAUSE_TIMEOUT_S seconds of the board's clock erases nothing: the
// recorder is resumed and "Erasing failed." shows.  The bound's own thread
// posts msg_system_timeout (121) with the pause's number in p1, and only
// while that pause is still waiting.
//
// Threads: the callbacks run on the controller's main thread; the erase
// thread owns the device record and the choices from its start until it
// posts msg_format_end (the screen only waits behind its popup meanwhile).
#pragma once

struct menu_desc;

menu_desc* get_storage_menu();

// Seconds of the board's clock the screen waits for the pause answers.
constexpr unsigned STORAGE_PAUSE_TIMEOUT_S = 60;
