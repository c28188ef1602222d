/*
 * codecdrv: character driver of the board's two AT2041 MPEG-4 codec chips,
 * served as /dev/at2041 (major 123, minor = chip 0 or 1).
 *
 * Encoder records travel from the chip through a ring of 50 record buffers
 * per chip to read(); decoder packets from write() through a ring of 3
 * packet buffers per chip to the chip, which asks for them by interrupt.
 * ioctl() queues and sends command words, fetches query replies, loads the
 * boot image and resets the chips.  The driver passes command words through
 * without interpreting them, except for the reply bookkeeping of queries.
 *
 * The driver reaches the kernel only through plat_kernel.h.
 */
#ifndef AT2041_MULTI_H
#define AT2041_MULTI_H

#include "devif_at2041.h" /* the device's numbers, requests and reply record */
#include "plat_kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AT2041_TABLE 8 /* entries of the chip tables */

#define AT2041_WINDOW 0x4000 /* bytes of one chip's register window */

/* Registers, 16 bits wide, at these offsets of a chip's window. */
#define AT2041_REG_ENC_DATA 0x0000 /* read: encoder record payload words */
#define AT2041_REG_DEC_DATA 0x0800 /* write: decoder packet and boot image words */
#define AT2041_REG_MSG 0x1000      /* read: interrupt code and the words after it */
#define AT2041_REG_CMD 0x1800      /* write: command words and acknowledgements */
#define AT2041_REG_CTRL_A 0x2000   /* write: boot control */
#define AT2041_REG_CTRL_B 0x2800   /* write */
#define AT2041_REG_STATUS 0x3000   /* read */

#define AT2041_ST_MSG_EMPTY 0x0100 /* the message register holds nothing */
#define AT2041_ST_CMD_BUSY 0x0800  /* the command port is busy */
#define AT2041_ST_HEALTHY 0x5540   /* status of a chip right after reset */

/* Interrupt codes and acknowledgement words. */
#define AT2041_MSG_ACK 0x8003
#define AT2041_MSG_ENC_RECORD 0x8803
#define AT2041_MSG_DEC_REQUEST 0x9003
#define AT2041_ACK_ENC 0x8861
#define AT2041_ACK_DEC 0x9061

/* SoC GPIO registers driving the chips' reset lines (pin 6 chip 0, pin 7
 * chip 1). */
#define AT2041_GPIO_MODE 0xFFF00024UL
#define AT2041_GPIO_DATA 0xFFF00028UL

/* Rings. */
#define AT2041_MUX_SLOTS 50
#define AT2041_MUX_MAX_UNITS 1024 /* largest size word (32-byte units) */
#define AT2041_DEMUX_SLOTS 3
#define AT2041_DEMUX_BUF 65542 /* 65,536 data bytes + 6 trailer bytes */
#define AT2041_CMD_QUEUE 10

/* Per-chip record. */
struct at2041 {
  ks_u16* mux_buf[AT2041_MUX_SLOTS];        /* 4 header words + 32 KiB payload each */
  ks_u8* demux_buf[AT2041_DEMUX_SLOTS];     /* 65,542 bytes each */
  ks_u16* size_buf[AT2041_MUX_SLOTS];       /* size word of each record (32-byte units) */
  ks_u32 demux_len[AT2041_DEMUX_SLOTS];     /* data bytes of each queued packet */
  ks_u16 demux_param_a[AT2041_DEMUX_SLOTS]; /* acknowledgement parameters */
  ks_u16 demux_param_b[AT2041_DEMUX_SLOTS];
  ks_u16 split_flag;              /* bit 11 of the last header word 0 */
  ks_u16 demux_request;           /* the decoder asked for data */
  ks_u16 hdr_words;               /* always AT2041_HDR_WORDS */
  ks_u16 mux_rd, mux_wr;          /* encoder ring, 0..49 */
  ks_u16 demux_rd, demux_wr;      /* decoder ring, 0..2 */
  ks_u16 demux_wrap;              /* decoder ring wrap count */
  struct ks_semaphore* mux_sem;   /* records ready to be read */
  struct ks_semaphore* demux_sem; /* free decoder slots */
  void* base_addr;                /* the mapped register window */
  ks_u16 cmd_queue[AT2041_CMD_QUEUE];
  ks_u16 cmd_count;
  ks_u16 reply_armed; /* a query was queued; its reply is awaited */
  ks_u16 reply_done;  /* the whole reply has arrived */
  ks_u16 reply_len;   /* words of the reply, code word included */
  ks_u16 reply_code;  /* the query whose reply is awaited */
  struct at2041_reply reply;
};

/* Chip tables (the first AT2041_CHIPS entries are used). */
extern unsigned long at2041_base[AT2041_TABLE];
extern unsigned int at2041_irq[AT2041_TABLE];
/* The chip records. */
extern struct at2041 at2041_dev[AT2041_CHIPS];

/* Module load: 0 or a negative errno, with everything taken released. */
int at2041_init_module(void);
/* Module unload: releases everything taken at load. */
void at2041_cleanup_module(void);

/* Expected reply length of a query word (bits 11-14 group, bits 1-6
 * register); `prev` when the word is not in the table. */
int at2041_reply_length(ks_u16 word, int prev);

#ifdef __cplusplus
}
#endif

#endif /* AT2041_MULTI_H */
