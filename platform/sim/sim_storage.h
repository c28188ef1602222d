// Storage of the simulated board: IDE and USB disks backed by image files,
// CD/DVD drives that answer MMC packets from a medium description, and the
// /proc files the kernel shows for them (/proc/ide, /proc/partitions,
// /proc/scsi/scsi, /proc/sys/dev/cdrom/info), written into the sandbox.
//
// Every device is described by a text file in the sandbox,
// $ROOT/sim/storage/<node>.desc, where <node> is the device node name (hda,
// hdc, sda, sr0).  Lines are "key=value"; '#' starts a comment.
//   type=disk|cdrom        (default disk)
//   bus=ide|usb|scsi       (default ide for hd*, usb otherwise)
//   image=<file>           disk image beside the description (default <node>.img);
//                          a missing image reads as zeros
//   sectors=<n>            size in 512-byte sectors (default: the image's length)
//   heads=<n> track=<n>    geometry, heads and sectors per track (default 255, 63)
//   host=<n> channel=<n> id=<n> lun=<n>   SCSI address (USB and SCSI devices,
//                          and IDE drives under SCSI emulation)
//   vendor= product= revision=   identification (INQUIRY, /proc/scsi/scsi)
//   model=<text>           IDE model text (default "vendor product")
//   scsi=<node>            an IDE CD-ROM driven through SCSI emulation: the
//                          drive answers as /dev/<node> (sr0) and appears in
//                          /proc/scsi/scsi, while /proc/ide keeps the IDE entry
//   peripheral=<n>         peripheral device type in INQUIRY (default 5, MMC)
//   medium=<file>          medium description of a drive (default <node>.medium)
//
// A drive's tray is closed when it is described; CDROM_CLOSETRAY closes it and
// sim_storage_eject (the "cdrecord -eject" stand-in) opens it.  A disc on an
// open tray is not present.  GET EVENT STATUS NOTIFICATION (polled, media
// class) reports the tray and the disc in byte 5 (bit 0 tray open, bit 1
// disc present).
//
// A medium description (read at every packet, so a test or the burner can
// change the disc at any time; a missing file is an empty drive):
//   state=none|blank|written
//   profile=<n>            MMC current profile (0x0009 CD-R, 0x001A DVD+RW, ...)
//   last_track=<n> free_blocks=<n> last_lba=<n> block_length=<n> (default 2048)
//
// Disks get one node per partition of their master boot record (/dev/sda1 is
// MBR entry 1, /dev/sda3 entry 3), found as the kernel finds them: a sector
// with the 0x55AA signature whose four entries all have boot indicator 0 or
// 0x80; an entry counts when its type and sector count are not 0.  BLKRRPART
// reads the table again (refused while a partition node is open).
#pragma once

#include <string>

#include "plat_cmd.h"

// Host folder of the descriptions ($ROOT/sim/storage).
std::string sim_storage_dir();
// Writes (or replaces) the description of a device node.  0 or -1.
int sim_storage_describe(const std::string& node, const std::string& text);
// Writes the medium description of a drive (the file its description names).
int sim_storage_set_medium(const std::string& node, const std::string& text);
// Removes a device's description (the image stays).  0 or -1.
int sim_storage_remove(const std::string& node);
// Reads every description, registers the device nodes in the device table
// (dropping nodes whose description is gone) and writes the /proc files.
// Called by the simulated board at start and by a test after a "plug".
// Returns the number of devices, or -1.
int sim_storage_refresh();
// Opens (true) or closes the tray of a drive.  0, or -1 for a node that is
// not a described drive.
int sim_storage_set_tray(const std::string& node, bool open);
// 1 when the drive's tray is open, 0 when closed, -1 for no such drive.
int sim_storage_tray_open(const std::string& node);
// Opens the tray of the drive at this SCSI address.  0, or -1 when none.
int sim_storage_eject(unsigned host, unsigned channel, unsigned id);
// Stand-in of "cdrecord -eject dev=host,channel,id" for the command runner:
// 0 when the tray opened, 1 when no drive has that address; 127 for any other
// use of cdrecord.
int sim_cmd_cdrecord_eject(const plat_argv& argv, std::string* output);
// Number of times the node or one of its partition nodes was opened for
// writing since the device was first described.
unsigned sim_storage_write_opens(const std::string& node);
