// The index page of the AVI backups, INDEX.xml, and the files a PC needs
// beside the AVI files.  The page lists every finished AVI file (camera,
// first and last picture's times, duration, path, link and size) and is
// shown in a web browser through the stylesheet "xml/TORVALE.xsl" with two
// bitmaps beside it:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <?xml-stylesheet type="text/xsl" href="./xml/TORVALE.xsl"?>
//   <backup>
//   <item>  <CAM>..</CAM> <START>..</START> <END>..</END>
//           <DURATION>hh:mm:ss</DURATION> <FILE>/folder/name.avi</FILE>
//           <FILELINK>./folder/name.avi</FILELINK> <SIZE>1.5 MB</SIZE>
//   </item> (nine lines an item)
//   </backup>
//
// A USB medium keeps one page for all AVI backups made on it: a new backup's
// items go in before its closing line.  A CD or DVD page is made anew on the
// first disk ("<first disk>1/etc/INDEX.xml"), copied into the burnt folder
// at the end and removed there.  The stylesheet and the bitmaps are copied
// into the medium's "xml" folder at the end of every AVI backup; the decoder
// installer "codecinst.exe" and the filter "vdecflt.ax" into its root at the
// start, when it does not hold them yet.  A failed copy changes no result.
//
// Runs on the backup task only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "bkup_avi_file.h"
#include "bkup_control.h"

// Opens the page of an AVI backup (bi->b_path and the medium's kind set):
// bi->index_fp and bi->index_path; a page that cannot be opened leaves
// index_fp null (no items are written, the backup goes on).
void open_index_page(backup_info* bi);
// Lines 1 to 3.  0 or -1.
int write_index_head(FILE* f);
// The item of a channel's finished AVI file.  0, or -1 when no page is open
// or the write failed.
int write_index_item(int channel, backup_info* bi, const avi_channel* ch);
// The closing line.  0 or -1.
int write_index_tail(FILE* f);
// At the end of an AVI backup: the page closed with its tail, then its
// files copied (copy_index_files).
void close_index_page(backup_info* bi);
// The "xml" folder on the medium with the stylesheet and the two bitmaps;
// for CD and DVD the page itself into the burnt folder, and its working copy
// removed.
void copy_index_files(backup_info* bi);
// The PC player files into the medium's root, each when it is not there.
void copy_player_files(backup_info* bi);

// "%.1f %s" of a byte count: GB from 2^30, MB from 2^20, KB from 1024, else
// B; the quotient taken in single precision.
std::string index_size_text(int64_t n);
// Text of an element with '&', '<', '>' written as entities.
std::string xml_escape(const std::string& text);
