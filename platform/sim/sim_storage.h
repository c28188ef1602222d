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
// The tray state is the "tray=open" line of the drive's medium description
// (below), so it outlives a rescan and a restart, and a new description (a
// disc changed by hand) closes it.  CDROM_CLOSETRAY closes the tray,
// "cdrecord -eject" (sim_storage_cmds.h) opens it, with or without a disc.  A
// disc on an open tray is not present.  GET EVENT STATUS NOTIFICATION
// (polled, media class) reports the tray and the disc in byte 5 (bit 0 tray
// open, bit 1 disc present).
//
// A medium description (read at every packet, so a test or the burner can
// change the disc at any time; a missing file is an empty drive):
//   state=none|blank|written
//   profile=<n>            MMC current profile (0x0009 CD-R, 0x001A DVD+RW, ...)
//   last_track=<n> free_blocks=<n> last_lba=<n> block_length=<n> (default 2048)
//   blank_fast=fail        the disc refuses a fast blank (cdrecord -blank=fast);
//                          a full blank works
//   tray=open              the tray is open: the drive holds no disc until
//                          CDROM_CLOSETRAY (which drops the line)
// A disc the burners wrote (sim_storage_cmds.h) is a real ISO 9660 image,
// <node>.iso beside the descriptions (sim_storage_disc_image), and its files
// are in the drive's twin folder.
//
// Disks get one node per partition of their master boot record (/dev/sda1 is
// MBR entry 1, /dev/sda3 entry 3), found as the kernel finds them: a sector
// with the 0x55AA signature whose four entries all have boot indicator 0 or
// 0x80; an entry counts when its type and sector count are not 0.  BLKRRPART
// reads the table again (refused while a partition node is open).
//
// What the simulated kernel does with them: BLKRRPART drops a disk's
// partition nodes, finds them again from the image's table and rewrites
// /proc/partitions; it is refused (EBUSY) while a partition node is open or
// a partition is mounted (sim_mounts.h).  Each device node also has a folder
// in the sandbox that holds the files of its file system, its "twin"
// (sim_storage_twin); sim_mounts.h shows it at the mount point while mounted.
#pragma once

#include <cstdint>
#include <map>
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
// Returns the number of described devices, or -1.  The kernel's RAM disks
// (below) are registered too, but counted and listed in no /proc file.
int sim_storage_refresh();

// The board kernel's RAM disks /dev/ram0 .. /dev/ram2, each 16 MiB without a
// partition table: what the disk preparation formats and mounts in place of
// the first disk when no disk is usable.  Their bytes are
// $ROOT/sim/storage/ram<n>.img (made by the first write) and their files the
// twin ram<n>.files, both emptied by the power cycle.
constexpr int SIM_RAM_DISKS = 3;
constexpr uint64_t SIM_RAM_DISK_BYTES = 16ull << 20;
std::string sim_storage_ram_disk(int n);  // "/dev/ram<n>"
// Empties every RAM disk (the power cycle; they must not be mounted).  0 or -1.
int sim_storage_clear_ram_disks();
// Opens (true) or closes the tray of a drive (its medium description's tray
// line).  0, or -1 for a node that is not a described drive.
int sim_storage_set_tray(const std::string& node, bool open);
// 1 when the drive's tray is open, 0 when closed, -1 for no such drive.
int sim_storage_tray_open(const std::string& node);
// Number of times the node or one of its partition nodes was opened for
// writing since the device was first described.
unsigned sim_storage_write_opens(const std::string& node);

// What a registered device node is.  Disks: the image and the node's bytes in
// it (the partition as the kernel knows it since the last table read).
// Drives: the medium description and, for a written disc, its size.
struct sim_storage_node {
  std::string node;  // "hdb1", "sdb", "sr0"
  std::string disk;  // the described device: "hdb", "sdb", "hdc" (under SCSI emulation)
  int number = 0;    // partition number; 0 for the whole device
  bool drive = false;
  std::string image;  // host path (disks)
  uint64_t offset = 0, bytes = 0;
  std::string medium;                                     // host path (drives)
  unsigned scsi_host = 0, scsi_channel = 0, scsi_id = 0;  // drives
};
// Looks a board device path ("/dev/hdb1") up.  0, or -1 when no node of the
// simulated storage is registered there.
int sim_storage_locate(const std::string& board_path, sim_storage_node* out);
// Board path of the drive at a SCSI address ("/dev/sr0"), or "".
std::string sim_storage_drive_at(unsigned host, unsigned channel, unsigned id);
// Host folder holding the files of the file system on a device node:
// $ROOT/sim/storage/<node>.files ("/dev/hdb1" -> hdb1.files).  A written
// disc's files are in the twin of its drive's node (sr0.files).
std::string sim_storage_twin(const std::string& board_path);
// Host path of the ISO 9660 image of the disc in a drive ("/dev/sr0" ->
// $ROOT/sim/storage/sr0.iso).
std::string sim_storage_disc_image(const std::string& board_path);
// Reads and rewrites the medium description of a drive ("/dev/sr0") as
// key-value pairs.  0 or -1.
int sim_storage_read_medium(const std::string& board_path, std::map<std::string, std::string>* kv);
int sim_storage_write_medium(const std::string& board_path, const std::map<std::string, std::string>& kv);
