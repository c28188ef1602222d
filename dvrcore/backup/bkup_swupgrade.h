// Firmware upgrade: packages found in a folder (the upload folder of the
// first disk after a network upload, or USB memory), their versions, and
// installing the newest.
//
// A package is a file whose name begins with UPGRADE_PACKAGE_PREFIX and
// carries its versions: the application's after "_V" or "_v", optionally the
// boot loader's after "(B" and the kernel's after "(K" (either case).  A
// version text is a key letter, one digit (major; absent means 0), '.', one
// digit (minor), an optional '.', one digit (patch; absent means 0), an
// optional variant letter, then '-' or '_' and up to 12 digits (the date
// suffix): "V2.10b_070502" is 2.1.0, variant 'b', suffix "070502".
//
// Package names reach outside programs and paths: a name with a character
// outside letters, digits and "._-()+" is never taken as a package.
#pragma once

constexpr const char* UPGRADE_PACKAGE_PREFIX = "zrk-738x-pkg";
constexpr int UPGRADE_SUFFIX_MAX = 12;  // digits of the date suffix

// Image classes of a scan.
enum : int {
  UPGRADE_CLASS_NONE = 0,
  UPGRADE_CLASS_IMAGE = 1,
  UPGRADE_CLASS_PACKAGE = 2,
};

// Reads the version after the first `key` letter (either case) of `text`.
// 0, or 1 after the trace "Unknown Version Format\n" with every output 0.
// `letter` (the variant letter, 0 without one) and `suffix` (at least
// UPGRADE_SUFFIX_MAX + 1 bytes; twelve '0' when no '-' or '_' follows the
// version) may be null.
int parse_version(const char* text, char key, int* major, int* minor, int* patch, char* letter, char* suffix);

// The class of the newest package in `folder` (UPGRADE_CLASS_PACKAGE, or
// UPGRADE_CLASS_NONE when there is none or the folder does not open); its
// name is copied into `name` (at least 256 bytes) when given.  Newest by the
// application version (major, minor, patch); among equal versions the first
// listed.  Each entry is traced "scaned file = %s\n".
int scan_upgrade_packages(const char* folder, char* name);

// Installs the image in the upload folder.  0 when installed (the controller
// then restarts the recorder through the reboot popup), -1 otherwise.
int swupgrade_from_upload();
