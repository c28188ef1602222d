/*
 * Interface of the codec chip driver (codecdrv) behind "/dev/at2041",
 * shared by the driver, the recorder's codec layer and the simulated board.
 * Plain C (the driver is a kernel module in C90).
 *
 * One character device, major 123, minor = chip 0 or 1.  read() hands out
 * one encoder record: AT2041_HDR_WORDS 16-bit header words (little-endian;
 * word 1 the payload size in 32-byte units) and at most AT2041_MUX_PAYLOAD
 * bytes of payload.  write() takes one decoder packet: the data and an
 * AT2041_DEMUX_TRAILER-byte trailer.  ioctl() takes the codes below.
 */
#ifndef DEVIF_AT2041_H
#define DEVIF_AT2041_H

#define AT2041_MAJOR 123
#define AT2041_NAME "at2041"
#define AT2041_CHIPS 2 /* chips served (minors 0 and 1) */

#define AT2041_HDR_WORDS 4       /* 16-bit words ahead of an encoder record's payload */
#define AT2041_MUX_PAYLOAD 32768 /* largest payload of an encoder record */
#define AT2041_DEMUX_TRAILER 6   /* bytes behind a decoder packet's data */

/* Codes of the device's ioctl.  The argument is a pointer to a 16-bit word
 * unless said otherwise; every code answers 0 unless it fails. */
enum at2041_ioctl_code {
  AT2041_IOC_RESERVED = 1,  /* kept as a no-op: nothing feeds it */
  AT2041_IOC_QUEUE_CMD = 2, /* queue a command word */
  AT2041_IOC_CTRL_A = 3,    /* write control register A (boot control: 2 image start, 1 image end) */
  AT2041_IOC_CTRL_B = 4,    /* write control register B */
  AT2041_IOC_STATUS = 5,    /* store the status register */
  AT2041_IOC_BOOT_WORD = 6, /* value: 32-bit boot image word, high half first */
  AT2041_IOC_READY = 7,     /* ready check: store 1 or 0 */
  AT2041_IOC_RESET_ENC_RING = 8,
  AT2041_IOC_RESET_DEC_RING = 9,
  /* 10 to 15: no effect */
  AT2041_IOC_GET_REPLY = 16,   /* pointer to the 20-byte reply record */
  AT2041_IOC_FLUSH_CMD = 17,   /* send the queued words */
  AT2041_IOC_DEC_FREE = 18,    /* store the free decoder slots (3 = none waiting) */
  AT2041_IOC_INIT_CHIP = 19,   /* reset and re-initialise both chips */
  AT2041_IOC_DEC_REQUEST = 20, /* store the decoder-request flag, then clear it */
  AT2041_IOC_AFTER_OPEN = 0x20 /* sent once after opening; no effect */
};

/* Reply to a query, 20 bytes as AT2041_IOC_GET_REPLY copies it: w[0] the
 * query word that was answered (0 while not answered), w[1..] the words that
 * followed. */
struct at2041_reply {
  unsigned short w[10];
};

/* The reply record is copied out whole: 20 bytes on every target. */
typedef char at2041_reply_is_20_bytes[sizeof(struct at2041_reply) == 20 ? 1 : -1];

#endif /* DEVIF_AT2041_H */
