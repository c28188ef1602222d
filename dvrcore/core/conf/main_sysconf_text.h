// Text form of the configuration: one line per setting, "%-25s : %d" for a
// number and "%-25s : %s" for a text, in a fixed key order (the value always
// starts at column 28).  It is written as "etc/dvr_conf.txt" on the first
// disk at every save and read back when both binary copies are lost; behind
// a two-line header it is the configuration export file.
//
// Texts are written without control characters (CR, LF, TAB and the like
// become blanks), so no text can add a line.  The file holds passwords: it is
// created with mode 0600, through a temporary file renamed over the old one.
#pragma once

#include <cstdint>
#include <cstdio>

#include "main_sysconf.h"

// Writes the text form of the live record to `path`: `header` first when
// given, then every line, leaving out the network settings when
// `skip_network` is non-zero and the secret keys (conf_text_key_is_secret)
// when `skip_secrets` is non-zero.  0, or -1 when the file could not be
// written.
int save_text_config(const char* path, const char* header, int skip_network, int skip_secrets = 0);
// The same from a given record (a save's snapshot).
int save_text_config_of(const sysconf_record& rec, const char* path, const char* header, int skip_network,
                        int skip_secrets = 0);
// 1 for the keys that hold passwords (the setup, user and network
// passwords, the PPPoE and file-transfer passwords): files that leave the
// recorder on removable media are written without them.
int conf_text_key_is_secret(const char* key);
// One line: "%-25s : %s" with a text, else "%-25s : %d".  0.
int write_text_line(FILE* fp, const char* key, int32_t number, const char* text);

// Reads every key of "etc/dvr_conf.txt" on the first disk into the live
// record (the network settings untouched when `skip_network` is non-zero),
// then checks the record's ranges.  A key or a file that is missing leaves
// its field as it was.  The range check's result (1).
int load_text_config(int skip_network);
// The same from a text form file at another board path (an import checked
// before it replaces dvr_conf.txt); -1 when that file cannot be read (the
// record is then only range-checked).
int load_text_config_from(const char* path, int skip_network);
// Reads one key: the first line of dvr_conf.txt that begins with it gives the
// value at column 28 (a number as atoi reads it; a text cut to `width` - 1).
// 1 found, -1 not found or no file.
int load_text_value(const char* key, void* field, int is_text, size_t width);
