// Carrying a recorder's configuration to another recorder as a text file: the
// text form of the configuration (main_sysconf_text.h) behind a two-line
// header, "CONF_VER=0.1" and "MODEL=ZRK-738x".  The export/import screen
// writes and reads such files in the folder "/738x" of a USB memory stick;
// the network's user channel exchanges "%s1/net_export.dat" on the first
// disk.  An import checks the header, puts the file's lines in place of
// dvr_conf.txt (the old one kept as dvr_conf.txt.old), reads them into the
// live record and saves it.
//
// USB memory is a USB disk whose first partition holds FAT16 or FAT32 with
// free space; exactly one must be present.  The stick is mounted for one
// operation and unmounted before it returns, on every path.
//
// Names typed on the screen or listed from the stick never leave the export
// folder: a name holding '/', "..", or a control character is refused.
//
// Threads: one mutex serialises every operation of this unit (the screen and
// the network service may ask at the same time).  It is taken before the
// storage-operations mutex and the configuration mutex.
#pragma once

#include <cstdint>

// The export header, "%s%s\n%s%s\n".
constexpr const char* CONF_EXPORT_VERSION_KEY = "CONF_VER=";
constexpr const char* CONF_EXPORT_VERSION = "0.1";
constexpr const char* CONF_EXPORT_MODEL_KEY = "MODEL=";
// The export folder under the stick's first mount point.  It begins with a
// slash, so paths hold a double slash after the mount point.
constexpr const char* CONF_EXPORT_FOLDER = "/738x";
// The network's export file on the first disk (formed with the disk prefix).
constexpr const char* CONF_NET_EXPORT_FILE = "%s1/net_export.dat";
// The listing keeps at most this many files; the screen's name slots.
constexpr int CONF_EXPORT_MAX_FILES = 128;
constexpr int CONF_EXPORT_NAME_SLOT = 13;  // 12 characters and a zero byte
constexpr const char* CONF_EXPORT_SUFFIX = ".dat";

// Rescans the storage devices and counts the USB memory sticks; the id of
// the last one is kept for the next operations.  The count.
int find_usb_memory();

// Exports the live configuration, without the network settings when
// `skip_network` is non-zero.  A file written to USB leaves out the
// passwords (conf_text_key_is_secret): it sits in the clear on removable
// media.  To USB: `name` is the file's name without
// ".dat", written as "<mount point>//738x/<name>.dat"; else `name` is the
// board path of the file.  0 done; -1 failed (no name, a refused name, not
// exactly one stick, mount failure, write failure); -2 the file exists and
// `overwrite` is 0.
int export_config(const char* name, int skip_network, int overwrite, int to_usb);

// Imports a configuration file, keeping the recorder's network settings when
// `skip_network` is non-zero.  From USB: `name` is a file name in the export
// folder (ending in ".dat"); else the board path of the file.  0 done; -1
// failed (no name, a refused name, not exactly one stick, mount failure, the
// file does not open or is not an export file of this model family, its
// lines cannot be read back, or the imported record is not saved); -2 no
// first disk.  A refused file leaves the record, its copies and dvr_conf.txt
// as they were.
int import_config(const char* name, int skip_network, int from_usb);

// Counts the export files on the stick (conf_export_name_listed), at most
// CONF_EXPORT_MAX_FILES; the count is kept for get_import_file_name.  The
// count, or -1 when there is not exactly one stick or it does not mount.
int list_export_files();

// Fills `names` (CONF_EXPORT_MAX_FILES slots of CONF_EXPORT_NAME_SLOT bytes)
// with the names of the last listing, in name order, each cut three
// characters after its first dot and to 12 characters.  0, or -1 when the
// last listing found nothing or the stick does not mount.
int get_import_file_name(char* names);

// 1 when a name may be used in the export folder: not empty, without '/',
// "..", or control characters.
int conf_export_name_ok(const char* name);

// 1 when a name of the export folder is offered for import: a usable name
// (conf_export_name_ok) that ends in ".dat", holds no other dot and fits a
// name slot (at most 12 characters), so the name listed is the file read.
int conf_export_name_listed(const char* name);
