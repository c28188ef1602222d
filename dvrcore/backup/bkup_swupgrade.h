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

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// ---- installing ---------------------------------------------------------------
//
// A package is a gzip-compressed tar archive.  Before anything of it is
// unpacked it is walked here: the gzip stream must be whole (its CRC and
// length trailer), the members only regular files and folders with relative
// names without "..", no pax or GNU long-name records, and the unpacked size
// must fit the upload folder's free space.  Only then does tar unpack it,
// run as an argument vector through the command runner.
//
// An image (class 1) also ends in the 60-byte trailer below; its File Size
// and File CRC must describe the bytes before the trailer.  The scan never
// offers class 1: only packages reach the recorder.

constexpr int UPGRADE_NAME_MAX = 255;     // bytes of a package name
constexpr int UPGRADE_VERSION_SIZE = 40;  // swupgrade_get_version's text, with its null
constexpr int UPGRADE_TRAILER_SIZE = 60;
constexpr uint32_t UPGRADE_MAGIC_FIRST = 0xAAAFFFAF;
constexpr uint32_t UPGRADE_MAGIC_SECOND = 0x55500050;
constexpr int UPGRADE_HEADER_VERSION_MAX = 1;
constexpr int UPGRADE_MODEL_SIZE = 24;

// The trailer's fields in host order (stored as 32-bit little-endian words
// at these offsets; the model is text of up to 24 bytes).
struct upgrade_trailer {
  uint32_t magic_first;                 // 0xAAAFFFAF
  uint32_t file_version;                // printed
  uint32_t file_class;                  // 1 image, 2 package
  uint32_t file_size;                   // bytes before the trailer
  uint32_t file_crc;                    // CRC-32 of those bytes
  char file_model[UPGRADE_MODEL_SIZE];  // printed
  int32_t header_version;               // at most 1
  uint32_t header_crc;                  // CRC-32 of the 60 bytes with this field 0
  uint32_t header_size;                 // 60
  uint32_t magic_second;                // 0x55500050
};
static_assert(sizeof(upgrade_trailer) == UPGRADE_TRAILER_SIZE, "upgrade_trailer is 60 bytes");
static_assert(offsetof(upgrade_trailer, file_version) == 4 && offsetof(upgrade_trailer, file_class) == 8 &&
                  offsetof(upgrade_trailer, file_size) == 12 && offsetof(upgrade_trailer, file_crc) == 16 &&
                  offsetof(upgrade_trailer, file_model) == 20 && offsetof(upgrade_trailer, header_version) == 44 &&
                  offsetof(upgrade_trailer, header_crc) == 48 && offsetof(upgrade_trailer, header_size) == 52 &&
                  offsetof(upgrade_trailer, magic_second) == 56,
              "upgrade_trailer layout");

// Decodes 60 stored bytes / encodes a trailer into 60 bytes.
void upgrade_trailer_decode(const uint8_t* bytes, upgrade_trailer* out);
void upgrade_trailer_encode(const upgrade_trailer& t, uint8_t* bytes);

// Reads and checks the trailer at the end of the open file: the second magic,
// Header Version at most 1 and Header Size 60 (else -1 without a CRC trace),
// the first magic (-1), the Header CRC ("Miss match CRC : Read CRc(0x%x) Cal
// CRC(0x%x)\n", -1).  The File Class, with the trailer in `out` when given.
// A null file: "[CheckUpgradeHeader] fp is NULL\n", -1.
int CheckUpgradeHeader(FILE* fp, upgrade_trailer* out);
// The eight lines of a trailer to the console.
void print_upgrade_header(const upgrade_trailer* t);

// Checks that `length` bytes of the file `path` (a board path; -1: the whole
// file) are one whole gzip stream holding a tar archive of regular files and
// folders with safe relative names, whose unpacked size is at most `room`
// bytes.  0, or -1 after a trace naming what was refused.
int upgrade_package_check(const char* path, int64_t length, uint64_t room);
// The same over bytes in memory (the fuzz target's road).
int upgrade_package_check_bytes(const uint8_t* data, size_t size, uint64_t room);

// Puts every entry of `src` whose name begins with `prefix` in place of its
// namesakes in `dest`; the replaced entries wait in the first disk's "1/bkimg"
// folder until every copy is made and checked, and are put back otherwise.
// 0, or 1 (after the roll-back, or when nothing could be started).
int install_new_image(const char* dest, const char* src, const char* prefix);

// Installs the package `name` of the upload folder by the class of the last
// scan: 0 staged (the chown status for a package), -1 unpacking failed or
// the package does not open, -2 invalid trailer or unknown class, -4 the
// image files were not installed, -5 the installed version is newer.
int swupgrade_install(const char* name);
// The newest package of the USB memory mounted at `usb_path`, copied into
// the (emptied) upload folder and installed: 0, -2 none ("Can't Find Image
// from USB Memory\n"), -3 the copy failed, else swupgrade_install's result.
int swupgrade_from_usb(const char* usb_path);
// The newest package of the upload folder installed: 0, -2 none ("Can't
// Find Image from the Upload Path\n"), else swupgrade_install's result.  The
// controller opens the reboot popup on 0.
int swupgrade_from_upload();
// The versions of the newest package on the USB memory as one text of at
// most 39 characters ("B1.02-K2.06-V1.30_070502") into `text`
// (UPGRADE_VERSION_SIZE bytes); parts the name lacks come from the running
// version.  0; -1 without a first disk ("for swupgrade you need available
// HDD!\n") or a package; -2 when no part came from the name ("Can't Obtain
// Version\n").
int swupgrade_get_version(const char* usb_path, char* text);

// CRC-32 (zlib's) of the first `length` bytes of a file; *rc 0, or -1 when
// the file does not open or is shorter.
uint32_t upgrade_crc32_file(const char* path, uint64_t length, int* rc);
