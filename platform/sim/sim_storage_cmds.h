// Outside programs of the storage code, as the simulated board runs them
// (command runner, plat_cmd.h).  Each takes the argument vector the firmware
// gives, with board paths, and returns the exit status the real program
// would; messages go to stderr as the real program's would.
//
//   mount [-t type] [-o opts] <dev> <dir>   mounts on the simulated board's
//                                 table (sim_mounts.h); 32 on failure
//   mount, mount -l               lists the table ("<dev> on <dir> type ...")
//   umount <dir|dev>              unmounts; 32 when not mounted or busy
//   mkfs.vfat <dev> [opts]        the real mkfs.vfat on the node's bytes of
//                                 the disk image (--offset, size of the node);
//                                 empties the node's twin folder
//   mkfs.ext3 <dev> [opts]        the real mkfs.ext3 likewise (-E offset=)
//   mkfs.dovrin <dev> [-d n] [-e n] [-c] [-s] [-l label]
//                                 writes a dovrin super block at the node's
//                                 start (the first 64 KiB cleared first):
//                                 block size 4096, blocks = node bytes / 4096,
//                                 free = blocks minus its bookkeeping, mount
//                                 count 0, maximum 20, magic 0x5805, label;
//                                 empties the twin
//   cdrecord -blank=fast|all dev=<host>,<channel>,<id>
//                                 blanks the CD-RW in the drive at that SCSI
//                                 address (medium state=blank, its blocks
//                                 free, twin emptied); 255 for another disc,
//                                 no disc, or a fast blank the disc refuses
//                                 (blank_fast=fail in the medium description)
//   cdrecord [-v -tao speed=n driveropts=...] dev=h,c,i -
//                                 writes the ISO 9660 image it reads from the
//                                 pipe (the second program of a pipe, see
//                                 plat_run_pipe) on the blank CD-R or CD-RW in
//                                 that drive and closes the disc; 255 for no
//                                 or another disc, one that is not blank, no
//                                 data, or an image larger than the disc
//   cdrecord -eject dev=h,c,i     opens the drive's tray (also after a write
//                                 or blank given -eject): the drive holds no
//                                 disc until CDROM_CLOSETRAY
//   dvd+rw-format -force <dev>    formats a DVD-RAM, DVD-RW, DVD+RW (dual
//                                 layer too) likewise; 1 for another disc
//   mkisofs <options> <folder>    the real genisoimage: the image goes to
//                                 the pipe's next program (or to -o <file>)
//   growisofs -Z|-M <dev> <mkisofs options> <folder>
//                                 the real genisoimage makes the image of a
//                                 new disc (-Z) or of the disc's files with
//                                 the folder's over them (-M, a new session),
//                                 and it goes on the DVD in the drive: DVD-R,
//                                 DVD+R (then left appendable), DVD-RAM,
//                                 DVD-RW, DVD+RW; 1 for no or another disc, a
//                                 write-once disc that is written (-Z) or not
//                                 appendable (-M), a blank disc with -M, or an
//                                 image larger than the disc
//   fsck.ext3 [-p ...] <dev>      the real e2fsck with the same options on
//                                 the node's bytes of the image ("?offset=");
//                                 a dovrin file system (the kernel's own,
//                                 nothing e2fsck knows) answers 0
//   hdparm ...                    disk power settings: recorded, 0
//   DBconv ...                    the record-database converter: the host
//                                 build's index files are already in the
//                                 current format, so it changes nothing (0)
//
// A written disc (sim_storage.h) is the image the writer got, kept as
// <node>.iso beside the descriptions; its files are read back with xorriso
// into the drive's twin folder, names as the kernel shows them (Rock Ridge,
// else the plain names in lower case).  The mkfs programs refuse (1) a node
// that is mounted or unknown.
#pragma once

#include <string>

#include "plat_cmd.h"

int sim_cmd_mount(const plat_argv& argv, std::string* output);
int sim_cmd_umount(const plat_argv& argv, std::string* output);
int sim_cmd_mkfs_vfat(const plat_argv& argv, std::string* output);
int sim_cmd_mkfs_ext3(const plat_argv& argv, std::string* output);
int sim_cmd_mkfs_dovrin(const plat_argv& argv, std::string* output);
int sim_cmd_fsck_ext3(const plat_argv& argv, std::string* output);
int sim_cmd_cdrecord(const plat_argv& argv, std::string* output);
int sim_cmd_dvd_rw_format(const plat_argv& argv, std::string* output);
int sim_cmd_mkisofs(const plat_argv& argv, std::string* output);
int sim_cmd_growisofs(const plat_argv& argv, std::string* output);

// Installs the commands above on a runner, and the mount table's hooks in the
// file seam (sim_mounts_install).  The simulated board does this at start; a
// test does it on its sandbox's runner, and may wrap a command to script its
// exit status.
void sim_storage_install_commands(plat_recording_runner& runner);
