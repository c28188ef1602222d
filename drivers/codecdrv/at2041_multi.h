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

#include "plat_kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AT2041_MAJOR 123
#define AT2041_NAME "at2041"
#define AT2041_CHIPS 2 /* chips served (minors 0 and 1) */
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
#define AT2041_MUX_PAYLOAD 32768  /* bytes of payload per record buffer */
#define AT2041_MUX_MAX_UNITS 1024 /* largest size word (32-byte units) */
#define AT2041_HDR_WORDS 4        /* 16-bit words ahead of the payload */
#define AT2041_DEMUX_SLOTS 3
#define AT2041_DEMUX_BUF 65542 /* 65,536 data bytes + 6 trailer bytes */
#define AT2041_DEMUX_TRAILER 6
#define AT2041_CMD_QUEUE 10

/* Codes of at2041_ioctl.  The argument is a pointer to a 16-bit word
 * unless said otherwise; every code answers 0 unless it fails. */
enum at2041_ioctl_code {
  AT2041_IOC_RESERVED = 1,  /* kept as a no-op: nothing feeds it */
  AT2041_IOC_QUEUE_CMD = 2, /* queue a command word */
  AT2041_IOC_CTRL_A = 3,    /* write control register A */
  AT2041_IOC_CTRL_B = 4,    /* write control register B */
  AT2041_IOC_STATUS = 5,    /* store the status register */
  AT2041_IOC_BOOT_WORD = 6, /* value: 32-bit boot image word, high half first */
  AT2041_IOC_READY = 7,     /* ready check: store 1 or 0 */
  AT2041_IOC_RESET_ENC_RING = 8,
  AT2041_IOC_RESET_DEC_RING = 9,
  /* 10 to 15: no effect */
  AT2041_IOC_GET_REPLY = 16,  /* pointer to 20 bytes: reply fetch */
  AT2041_IOC_FLUSH_CMD = 17,  /* send the queued words */
  AT2041_IOC_DEC_FREE = 18,   /* store the free decoder slots (3 = none waiting) */
  AT2041_IOC_INIT_CHIP = 19,  /* reset and re-initialise both chips */
  AT2041_IOC_DEC_REQUEST = 20 /* store the decoder-request flag, then clear it */
};

/* Reply to a query, 20 bytes as code 16 copies it: w[0] the query word that
 * was answered (0 while not answered), w[1..] the words that followed. */
struct at2041_reply {
  ks_u16 w[10];
};

/* The reply record is copied out whole: 20 bytes on every target. */
typedef char at2041_reply_is_20_bytes[sizeof(struct at2041_reply) == 20 ? 1 : -1];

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
