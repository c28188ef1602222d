// Requests the storage code sends to the Linux block, IDE, SCSI and CD-ROM
// drivers through plat_ioctl(), with the argument blocks they take.  The
// numbers are the kernel's own (the same on every Linux target); the blocks
// are laid out as the kernel reads them on the machine the program runs on,
// so pointers and `unsigned long` keep their native width.  On the host the
// simulated board's disks and drives answer them (platform/sim).
#pragma once

#include <sys/mount.h>  // BLKGETSIZE (size in 512-byte sectors), BLKRRPART (re-read the partition table)

#include <cstddef>
#include <cstdint>

// IDE geometry: HDIO_GETGEO fills plat_hd_geometry, HDIO_GETGEO_BIG (IDE disks
// of the 2.4 kernels) plat_hd_big_geometry.
#define HDIO_GETGEO 0x0301
#define HDIO_GETGEO_BIG 0x0330
// SCSI address of a SCSI (or USB mass-storage) device: SCSI_IOCTL_GET_IDLUN
// fills plat_scsi_idlun, SCSI_IOCTL_GET_BUS_NUMBER an int with the host number.
#define SCSI_IOCTL_GET_IDLUN 0x5382
#define SCSI_IOCTL_GET_BUS_NUMBER 0x5386
// CD-ROM driver: close the tray; send one MMC packet (plat_cdrom_generic_command).
#define CDROM_CLOSETRAY 0x5319
#define CDROM_SEND_PACKET 0x5393

struct plat_hd_geometry {
  uint8_t heads;
  uint8_t sectors;      // per track
  uint16_t cylinders;   // cut to 16 bits by the driver
  unsigned long start;  // first sector of the partition, 0 for the whole disk
};

struct plat_hd_big_geometry {
  uint8_t heads;
  uint8_t sectors;
  uint32_t cylinders;
  unsigned long start;
};

// dev_id = id | lun << 8 | channel << 16 | host << 24 (8 bits each).
struct plat_scsi_idlun {
  uint32_t dev_id;
  uint32_t host_unique_id;
};
static_assert(sizeof(plat_scsi_idlun) == 8, "scsi_idlun is two words");

// Data direction of a packet.
constexpr unsigned char PLAT_CGC_DATA_UNKNOWN = 0;
constexpr unsigned char PLAT_CGC_DATA_WRITE = 1;
constexpr unsigned char PLAT_CGC_DATA_READ = 2;
constexpr unsigned char PLAT_CGC_DATA_NONE = 3;
// Room the driver may fill with sense data.
constexpr size_t PLAT_CDROM_SENSE_BYTES = 64;

// One MMC packet: 12 command bytes, the data buffer and its length, a sense
// buffer (PLAT_CDROM_SENSE_BYTES), the direction; everything else 0.
struct plat_cdrom_generic_command {
  unsigned char cmd[12];
  unsigned char* buffer;
  unsigned int buflen;
  int stat;
  void* sense;
  unsigned char data_direction;
  int quiet;
  int timeout;
  void* reserved[1];
};
