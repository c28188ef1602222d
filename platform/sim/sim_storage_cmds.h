// Outside programs of the storage code, as the simulated board runs them
// (command runner, plat_cmd.h).  Each takes the argument vector the firmware
// gives, with board paths, and returns the exit status the real program
// would; messages go to stderr as the real program's would.
//
//   mount [-t type] [-o opts] <dev> <dir>   mounts on the simulated board's
//                                 table (sim_mounts.h); 32 on failure
//   mount                         lists the table ("<dev> on <dir> type ...")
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
//   cdrecord -eject dev=<host>,<channel>,<id>
//                                 opens the tray of that drive
//   dvd+rw-format -force <dev>    formats a DVD-RAM, DVD-RW, DVD+RW (dual
//                                 layer too) likewise; 1 for another disc
//
// The mkfs programs refuse (1) a node that is mounted or unknown.
#pragma once

#include <string>

#include "plat_cmd.h"

int sim_cmd_mount(const plat_argv& argv, std::string* output);
int sim_cmd_umount(const plat_argv& argv, std::string* output);
int sim_cmd_mkfs_vfat(const plat_argv& argv, std::string* output);
int sim_cmd_mkfs_ext3(const plat_argv& argv, std::string* output);
int sim_cmd_mkfs_dovrin(const plat_argv& argv, std::string* output);
int sim_cmd_cdrecord(const plat_argv& argv, std::string* output);
int sim_cmd_dvd_rw_format(const plat_argv& argv, std::string* output);

// Installs the commands above on a runner, and the mount table's hooks in the
// file seam (sim_mounts_install).  The simulated board does this at start; a
// test does it on its sandbox's runner, and may wrap a command to script its
// exit status.
void sim_storage_install_commands(plat_recording_runner& runner);
