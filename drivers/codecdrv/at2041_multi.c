/*
 * codecdrv: driver of the two AT2041 codec chips (see at2041_multi.h).
 *
 * Locking: each chip's interrupt handler shares the chip record with one
 * reader (encoder ring) and one writer (decoder ring).  Every ioctl and every
 * index move of the reader and writer runs with the chip's interrupt line
 * masked; the semaphores hand records and free slots over between the
 * handler and the callers.  Each index has one owner: mux_wr and demux_rd
 * the handler, mux_rd the reader, demux_wr the writer.
 */
#include "at2041_multi.h"

/* ---- kernel log lines ---- */

static const char* at2041_src_name(void)
{
  const char* p = __FILE__;
  const char* base = p;
  for (; *p; p++)
    if (*p == '/')
      base = p + 1;
  return base;
}

/* Errors: level 3, red, "function:line]"; information: level 6, green,
 * "file:line:function]". */
#define AT_ERR(fmt, args...) ks_printk("<3>\033[1;31m%s:%d]\033[0m" fmt, __FUNCTION__, __LINE__, ##args)
#define AT_INFO(fmt, args...) \
  ks_printk("<6>\033[32m%s:%d:%s]\033[0m" fmt, at2041_src_name(), __LINE__, __FUNCTION__, ##args)

/* ---- chip tables and records ---- */

unsigned long at2041_base[AT2041_TABLE] = {0x04000000UL, 0x06000000UL};
unsigned int at2041_irq[AT2041_TABLE] = {2, 3};
struct at2041 at2041_dev[AT2041_CHIPS];

/* Split check: the channel and the "packet continues" flag of the last
 * encoder record of each chip; kept for the module's life. */
static ks_u32 prev_ch[AT2041_TABLE];
static ks_u32 prev_split_flag[AT2041_TABLE];

static char s_irq_name[AT2041_CHIPS][9];
static int s_irq_taken[AT2041_CHIPS];

/* Command-port waits are bounded so that a stuck chip cannot hang the
 * caller or the interrupt handler: plain polls inside the handler, polls
 * 10 us apart (100 ms) in process context. */
#define AT2041_BUSY_POLLS_IRQ 100000
#define AT2041_BUSY_POLLS 10000
#define AT2041_READY_POLLS 1000
#define AT2041_INIT_TRIES 10

static ks_u16 reg_rd(struct at2041* c, unsigned off)
{
  return ks_readw((const char*)c->base_addr + off);
}

static void reg_wr(struct at2041* c, unsigned off, ks_u16 v)
{
  ks_writew(v, (char*)c->base_addr + off);
}

static int msg_empty(struct at2041* c)
{
  return (reg_rd(c, AT2041_REG_STATUS) & AT2041_ST_MSG_EMPTY) != 0;
}

/* Waits until the command port is free: 0, or -ETIMEDOUT. */
static int cmd_wait_poll(struct at2041* c)
{
  long i;
  for (i = 0; i < AT2041_BUSY_POLLS_IRQ; i++)
    if (!(reg_rd(c, AT2041_REG_STATUS) & AT2041_ST_CMD_BUSY))
      return 0;
  return -KS_ETIMEDOUT;
}

static int cmd_wait_sleep(struct at2041* c)
{
  long i;
  for (i = 0; i < AT2041_BUSY_POLLS; i++) {
    if (!(reg_rd(c, AT2041_REG_STATUS) & AT2041_ST_CMD_BUSY))
      return 0;
    ks_udelay(10);
  }
  return -KS_ETIMEDOUT;
}

/* Writes acknowledgement words from the interrupt handler. */
static void ack_words(struct at2041* c, int chip, const ks_u16* w, int n)
{
  int i;
  for (i = 0; i < n; i++) {
    if (cmd_wait_poll(c)) {
      AT_ERR(" at2041[%d] command port busy, acknowledgement 0x%04x not sent\n", chip, w[i]);
      return;
    }
    reg_wr(c, AT2041_REG_CMD, w[i]);
  }
}

static void ack1(struct at2041* c, int chip, ks_u16 a)
{
  ack_words(c, chip, &a, 1);
}

static void ack2(struct at2041* c, int chip, ks_u16 a, ks_u16 b)
{
  ks_u16 w[2];
  w[0] = a;
  w[1] = b;
  ack_words(c, chip, w, 2);
}

static void ack4(struct at2041* c, int chip, ks_u16 a, ks_u16 b, ks_u16 p, ks_u16 q)
{
  ks_u16 w[4];
  w[0] = a;
  w[1] = b;
  w[2] = p;
  w[3] = q;
  ack_words(c, chip, w, 4);
}

/* ---- ring state ---- */

static void at2041_init_rings(struct at2041* c)
{
  c->demux_request = 0;
  c->hdr_words = AT2041_HDR_WORDS;
  c->mux_rd = 0;
  c->mux_wr = 0;
  c->demux_rd = 0;
  c->demux_wr = 0;
  c->demux_wrap = 0;
}

static int demux_ring_empty(struct at2041* c)
{
  return c->demux_rd == c->demux_wr && c->demux_wrap == 0;
}

/* ---- reset and ready check ---- */

/* A 1 ms low pulse on one reset line: `shift` selects the pin's two mode
 * bits, `pin` its data bit. */
static void reset_pulse(void* mode_reg, void* data_reg, int shift, int pin)
{
  ks_u32 v;
  v = ks_readl(mode_reg);
  v &= ~(3U << shift);
  v |= 1U << shift;
  ks_writel(v, mode_reg);
  ks_writel(ks_readl(data_reg) | (1U << pin), data_reg);
  ks_mdelay(1);
  ks_writel(ks_readl(data_reg) & ~(1U << pin), data_reg);
  ks_mdelay(1);
  ks_writel(ks_readl(data_reg) | (1U << pin), data_reg);
  ks_mdelay(1);
}

/* Resets both chips through their GPIO reset lines. */
static void at2041_chip_reset(void)
{
  void* mode_reg = ks_io_address(AT2041_GPIO_MODE);
  void* data_reg = ks_io_address(AT2041_GPIO_DATA);
  if (!mode_reg || !data_reg) {
    AT_ERR(" reset lines not reachable\n");
    return;
  }
  reset_pulse(mode_reg, data_reg, 12, 6);
  reset_pulse(mode_reg, data_reg, 14, 7);
}

/* Code 19: reset both chips until they read healthy (10 attempts), then
 * re-initialise the ring indexes.  The semaphores, the command queue and the
 * reply catcher are left as they are. */
static void at2041_init_chip(void)
{
  int attempt, i, errors = 0;
  for (attempt = 0; attempt < AT2041_INIT_TRIES; attempt++) {
    errors = 0;
    at2041_chip_reset();
    for (i = 0; i < AT2041_CHIPS; i++) {
      ks_u16 st = reg_rd(&at2041_dev[i], AT2041_REG_STATUS);
      ks_udelay(10);
      if (st != AT2041_ST_HEALTHY) {
        errors++;
        AT_ERR(" status[%d] : 0x%x\n", i, st);
      }
    }
    if (errors == 0)
      break;
  }
  for (i = 0; i < AT2041_CHIPS; i++)
    at2041_init_rings(&at2041_dev[i]);
  if (errors == 0)
    AT_INFO(" reset ok\n");
  else
    AT_ERR(" reset error %d\n", errors);
}

/* Code 7: the booted chip leaves 0x8003 in the message register; take it,
 * acknowledge it and see the register empty.  Stores 1 (ready) or 0. */
static int at2041_ioctl_init(struct at2041* c, ks_u16* ready)
{
  int i;
  *ready = 0;
  for (i = 0; i < AT2041_READY_POLLS; i++) {
    if (!msg_empty(c))
      break;
    ks_udelay(10);
  }
  if (i == AT2041_READY_POLLS) {
    ks_printk("ERROR !!!\n");
    return 0;
  }
  if (reg_rd(c, AT2041_REG_MSG) != AT2041_MSG_ACK) {
    ks_printk("\n!!! the AT2041 Ready Error !!!\n");
    return 0;
  }
  if (cmd_wait_sleep(c)) {
    AT_ERR(" command port busy\n");
    return -KS_ETIMEDOUT;
  }
  reg_wr(c, AT2041_REG_CMD, AT2041_MSG_ACK);
  ks_udelay(100);
  *ready = msg_empty(c) ? 1 : 0;
  return 0;
}

/* ---- command queue ---- */

int at2041_reply_length(ks_u16 word, int prev)
{
  unsigned group = (word >> 11) & 0xF;
  unsigned reg = (word >> 1) & 0x3F;
  if (group == 0 && reg == 48)
    return 5;
  if ((group == 0 || group == 4) && reg == 1)
    return 5;
  if ((group == 0 || group == 4) && (reg == 2 || reg == 3))
    return 2;
  if (group == 2 && reg == 17)
    return 2;
  if (group == 2 && reg == 19)
    return 5;
  if (group == 9 && reg == 48)
    return 5;
  return prev;
}

/* Code 2.  Every queued word with bit 0 clear (a query) arms the reply
 * catcher, parameter words included.  A full queue refuses the word. */
static int queue_cmd(struct at2041* c, int chip, ks_u16 word)
{
  if (c->cmd_count >= AT2041_CMD_QUEUE) {
    AT_ERR(" at2041[%d] command queue full, 0x%04x refused\n", chip, word);
    return -KS_ENOSPC;
  }
  if (!(word & 1)) {
    c->reply_code = word;
    c->reply_armed = 1;
    c->reply_done = 0;
    c->reply_len = (ks_u16)at2041_reply_length(word, c->reply_len);
  }
  c->cmd_queue[c->cmd_count++] = word;
  return 0;
}

/* Code 17: the queued words reach the chip, in order.  The queue is empty
 * afterwards even when the port stayed busy (the words not sent are
 * reported and dropped rather than mixed into the next command). */
static int flush_cmd(struct at2041* c, int chip)
{
  int i, rc = 0;
  for (i = 0; i < c->cmd_count; i++) {
    if (cmd_wait_sleep(c)) {
      AT_ERR(" at2041[%d] command port busy, %d words not sent\n", chip, c->cmd_count - i);
      rc = -KS_ETIMEDOUT;
      break;
    }
    reg_wr(c, AT2041_REG_CMD, c->cmd_queue[i]);
    ks_udelay(10);
  }
  c->cmd_count = 0;
  return rc;
}

/* ---- file operations ---- */

static int get_word(ks_u16* w, unsigned long arg)
{
  return ks_copy_from_user(w, (const void*)arg, sizeof *w) ? -KS_EFAULT : 0;
}

static int put_word(ks_u16 w, unsigned long arg)
{
  return ks_copy_to_user((void*)arg, &w, sizeof w) ? -KS_EFAULT : 0;
}

static int at2041_ioctl(struct ks_file* f, unsigned int cmd, unsigned long arg)
{
  unsigned chip = f->minor;
  struct at2041* c;
  ks_u16 w = 0;
  int rc = 0;

  if (chip >= AT2041_CHIPS)
    return -KS_ENODEV;
  c = &at2041_dev[chip];
  ks_disable_irq(at2041_irq[chip]);
  switch (cmd) {
    case AT2041_IOC_QUEUE_CMD:
      rc = get_word(&w, arg);
      if (rc == 0)
        rc = queue_cmd(c, (int)chip, w);
      break;
    case AT2041_IOC_CTRL_A:
    case AT2041_IOC_CTRL_B:
      rc = get_word(&w, arg);
      if (rc == 0)
        reg_wr(c, cmd == AT2041_IOC_CTRL_A ? AT2041_REG_CTRL_A : AT2041_REG_CTRL_B, w);
      break;
    case AT2041_IOC_STATUS:
      rc = put_word(reg_rd(c, AT2041_REG_STATUS), arg);
      break;
    case AT2041_IOC_BOOT_WORD:
      reg_wr(c, AT2041_REG_DEC_DATA, (ks_u16)((arg >> 16) & 0xFFFF));
      reg_wr(c, AT2041_REG_DEC_DATA, (ks_u16)(arg & 0xFFFF));
      break;
    case AT2041_IOC_READY:
      rc = at2041_ioctl_init(c, &w);
      if (put_word(w, arg))
        rc = -KS_EFAULT;
      break;
    case AT2041_IOC_RESET_ENC_RING:
      c->mux_rd = 0;
      c->mux_wr = 0;
      ks_sema_init(c->mux_sem, 0);
      break;
    case AT2041_IOC_RESET_DEC_RING:
      c->demux_rd = 0;
      c->demux_wr = 0;
      c->demux_wrap = 0;
      ks_sema_init(c->demux_sem, AT2041_DEMUX_SLOTS);
      break;
    case AT2041_IOC_GET_REPLY:
      if (!c->reply_armed)
        break;
      if (!c->reply_done) {
        c->reply.w[0] = 0;
        if (ks_copy_to_user((void*)arg, &c->reply, sizeof c->reply))
          rc = -KS_EFAULT;
      } else if (ks_copy_to_user((void*)arg, &c->reply, sizeof c->reply)) {
        rc = -KS_EFAULT; /* stays armed: the caller may fetch it again */
      } else {
        c->reply_armed = 0;
        c->reply_done = 0;
      }
      break;
    case AT2041_IOC_FLUSH_CMD:
      rc = flush_cmd(c, (int)chip);
      break;
    case AT2041_IOC_DEC_FREE:
      rc = put_word((ks_u16)(ks_sema_count(c->demux_sem) & 0xFFFF), arg);
      break;
    case AT2041_IOC_INIT_CHIP: {
      /* Both chips are reset and both rings re-initialised, so the other
       * chip's handler is kept out as well. */
      unsigned other = chip ^ 1;
      ks_disable_irq(at2041_irq[other]);
      at2041_init_chip();
      ks_enable_irq(at2041_irq[other]);
      break;
    }
    case AT2041_IOC_DEC_REQUEST:
      rc = put_word(c->demux_request, arg);
      if (rc == 0)
        c->demux_request = 0;
      break;
    default:
      /* 1 (nothing feeds it), 10 to 15 and every other code: no effect. */
      break;
  }
  ks_enable_irq(at2041_irq[chip]);
  return rc;
}

/* Read: one whole encoder record (8 + 32 x size bytes).  A count of 0
 * takes the whole record, as the recorder reads; a count too small for the
 * record is refused and the record stays in the ring. */
static long muxfifo_read(struct ks_file* f, char* ubuf, unsigned long count)
{
  unsigned chip = f->minor;
  struct at2041* c;
  unsigned rd;
  unsigned long len;

  if (chip >= AT2041_CHIPS)
    return -KS_ENODEV;
  c = &at2041_dev[chip];
  if (ks_down(c->mux_sem))
    return -KS_EIO;
  rd = c->mux_rd;
  len = 32UL * *c->size_buf[rd] + 2UL * c->hdr_words;
  if (count != 0 && count < len) {
    ks_up(c->mux_sem);
    return -KS_EINVAL;
  }
  if (ks_copy_to_user(ubuf, c->mux_buf[rd], len)) {
    ks_up(c->mux_sem);
    return -KS_EFAULT;
  }
  ks_disable_irq(at2041_irq[chip]);
  c->mux_rd = (ks_u16)((rd + 1) % AT2041_MUX_SLOTS);
  ks_enable_irq(at2041_irq[chip]);
  return (long)len;
}

/* Write: one decoder packet, count - 6 data bytes and a 6-byte trailer
 * whose second word is the acknowledgement parameter.  Returns 0. */
static long demuxfifo_write(struct ks_file* f, const char* ubuf, unsigned long count)
{
  unsigned chip = f->minor;
  struct at2041* c;
  unsigned wr;
  const ks_u8* p;

  if (chip >= AT2041_CHIPS)
    return -KS_ENODEV;
  if (count < AT2041_DEMUX_TRAILER || count > AT2041_DEMUX_BUF)
    return -KS_EINVAL;
  c = &at2041_dev[chip];
  if (ks_down(c->demux_sem))
    return -KS_EIO;
  wr = c->demux_wr;
  if (ks_copy_from_user(c->demux_buf[wr], ubuf, count)) {
    ks_up(c->demux_sem);
    return -KS_EFAULT;
  }
  /* The parameter is the 16-bit word at index count / 2 - 2. */
  p = c->demux_buf[wr] + 2 * (count / 2) - 4;
  ks_disable_irq(at2041_irq[chip]);
  c->demux_param_a[wr] = (ks_u16)(p[0] | (p[1] << 8));
  c->demux_param_b[wr] = 0;
  c->demux_len[wr] = count - AT2041_DEMUX_TRAILER;
  if (++wr > AT2041_DEMUX_SLOTS - 1) {
    wr = 0;
    c->demux_wrap++;
  }
  c->demux_wr = (ks_u16)wr;
  ks_enable_irq(at2041_irq[chip]);
  return 0;
}

static int at2041_open(struct ks_file* f)
{
  if (f->minor >= AT2041_CHIPS)
    return -KS_ENODEV;
  ks_mod_inc_use_count();
  return 0;
}

static int at2041_release(struct ks_file* f)
{
  ks_printk("the AT2041 Release!!! [%x]\n", f->minor);
  ks_mod_dec_use_count();
  return 0;
}

static const struct ks_file_operations at2041_fops = {
    muxfifo_read,    /* read */
    demuxfifo_write, /* write */
    at2041_ioctl,    /* ioctl */
    at2041_open,     /* open */
    at2041_release   /* release */
};

/* ---- interrupt handler ---- */

/* 0x8803: take the chip's encoder record into the ring, or refuse it (it
 * stays in the chip) when the ring is full or the record cannot fit. */
static void irq_enc_record(struct at2041* c, int chip)
{
  ks_u16* slot;
  ks_u16 w0, size;
  unsigned ch, i, n;

  if ((c->mux_wr + 1) % AT2041_MUX_SLOTS == c->mux_rd) {
    ack4(c, chip, AT2041_MSG_ACK, AT2041_ACK_ENC, 1, 0);
    return;
  }
  slot = c->mux_buf[c->mux_wr];
  if (msg_empty(c)) {
    AT_ERR("at2041[%d] it cat't read tx0 register\n", chip);
    ack2(c, chip, AT2041_MSG_ACK, AT2041_MSG_ENC_RECORD);
    return;
  }
  w0 = reg_rd(c, AT2041_REG_MSG);
  slot[0] = w0;
  c->split_flag = (ks_u16)((w0 >> 11) & 1);
  ch = (w0 >> 4) & 0xF;
  if (prev_split_flag[chip] && ch != prev_ch[chip])
    AT_ERR("split packer(ch[%x] is missing !!!\n\n\n", ch);
  prev_split_flag[chip] = (w0 & 0x0800) ? 0 : 1;
  prev_ch[chip] = ch;
  if (msg_empty(c)) {
    AT_ERR("at2041[%d] it cat't read tx1 register\n", chip);
    ack2(c, chip, AT2041_MSG_ACK, AT2041_MSG_ENC_RECORD);
    return;
  }
  slot[1] = reg_rd(c, AT2041_REG_MSG);
  if (msg_empty(c)) {
    AT_ERR("at2041[%d] it cat't read tx2 register\n", chip);
    ack2(c, chip, AT2041_MSG_ACK, AT2041_MSG_ENC_RECORD);
    return;
  }
  slot[2] = reg_rd(c, AT2041_REG_MSG);
  size = slot[1];
  if (size > AT2041_MUX_MAX_UNITS) {
    /* A record buffer holds 1,024 units; a larger record is refused. */
    AT_ERR("at2041[%d] record of %u units refused\n", chip, (unsigned)size);
    ack4(c, chip, AT2041_MSG_ACK, AT2041_ACK_ENC, 1, 0);
    return;
  }
  *c->size_buf[c->mux_wr] = size;
  n = (unsigned)size * 16;
  for (i = 0; i < n; i++)
    slot[c->hdr_words + i] = reg_rd(c, AT2041_REG_ENC_DATA);
  c->mux_wr = (ks_u16)((c->mux_wr + 1) % AT2041_MUX_SLOTS);
  ack4(c, chip, AT2041_MSG_ACK, AT2041_ACK_ENC, 0, 0);
  ks_up(c->mux_sem);
}

/* 0x9003: hand the oldest queued packet to the decoder. */
static void irq_dec_request(struct at2041* c, int chip)
{
  const ks_u8* p;
  unsigned rd, i, n;
  ks_u16 a, b;

  c->demux_request = 1;
  if (demux_ring_empty(c)) {
    if (msg_empty(c))
      AT_ERR("at2401[%d] demux1 It can't read tx0 register\n", chip);
    ack4(c, chip, AT2041_MSG_ACK, AT2041_ACK_DEC, 2, 0);
    return;
  }
  if (msg_empty(c)) {
    AT_ERR("at2401[%d] demux2 It can't read tx0 register\n", chip);
    ack4(c, chip, AT2041_MSG_ACK, AT2041_ACK_DEC, 2, 0);
    return;
  }
  rd = c->demux_rd;
  p = c->demux_buf[rd];
  n = c->demux_len[rd] / 2;
  for (i = 0; i < n; i++)
    reg_wr(c, AT2041_REG_DEC_DATA, (ks_u16)(p[2 * i] | (p[2 * i + 1] << 8)));
  if (c->demux_param_a[rd] & 1)
    for (i = 0; i < 128; i++)
      reg_wr(c, AT2041_REG_DEC_DATA, 0);
  a = c->demux_param_a[rd];
  b = c->demux_param_b[rd];
  if (++rd > AT2041_DEMUX_SLOTS - 1) {
    rd = 0;
    c->demux_wrap--;
  }
  c->demux_rd = (ks_u16)rd;
  ks_up(c->demux_sem);
  ack4(c, chip, AT2041_MSG_ACK, AT2041_ACK_DEC, a, b);
  c->demux_request = 0;
}

/* The reply to the awaited query: the code, then reply_len - 1 words. */
static void irq_reply(struct at2041* c, int chip, ks_u16 code)
{
  int i;
  int len = c->reply_len > 10 ? 10 : c->reply_len;
  c->reply.w[0] = code;
  for (i = 1; i < len; i++) {
    if (msg_empty(c)) {
      AT_ERR("at2401[%d] It can't read tx2 register\n", chip);
      break;
    }
    c->reply.w[i] = reg_rd(c, AT2041_REG_MSG);
  }
  if (i >= len)
    c->reply_done = 1;
  ack1(c, chip, AT2041_MSG_ACK);
}

static void at2041_interrupt_handle(int irq, void* dev_id)
{
  int chip = 0, i;
  struct at2041* c;
  ks_u16 code;

  (void)dev_id;
  for (i = 0; i < AT2041_CHIPS; i++)
    if (at2041_irq[i] == (unsigned)irq) {
      chip = i;
      break;
    }
  c = &at2041_dev[chip];
  ks_disable_irq_nosync(at2041_irq[chip]);
  code = reg_rd(c, AT2041_REG_MSG);
  ks_udelay(10);
  if (code == AT2041_MSG_ENC_RECORD)
    irq_enc_record(c, chip);
  else if (code == AT2041_MSG_DEC_REQUEST)
    irq_dec_request(c, chip);
  else if (c->reply_armed && code == c->reply_code)
    irq_reply(c, chip, code);
  else
    ack1(c, chip, AT2041_MSG_ACK);
  ks_enable_irq(at2041_irq[chip]);
}

/* ---- load and unload ---- */

/* Releases what load took for one chip; safe on a partly loaded chip. */
static void release_chip(int chip)
{
  struct at2041* c = &at2041_dev[chip];
  int i;
  if (s_irq_taken[chip]) {
    ks_free_irq(at2041_irq[chip], 0);
    s_irq_taken[chip] = 0;
  }
  for (i = 0; i < AT2041_MUX_SLOTS; i++) {
    if (c->mux_buf[i])
      ks_kfree(c->mux_buf[i]);
    if (c->size_buf[i])
      ks_vfree(c->size_buf[i]);
    c->mux_buf[i] = 0;
    c->size_buf[i] = 0;
  }
  for (i = 0; i < AT2041_DEMUX_SLOTS; i++) {
    if (c->demux_buf[i])
      ks_kfree(c->demux_buf[i]);
    c->demux_buf[i] = 0;
  }
  if (c->mux_sem)
    ks_sema_destroy(c->mux_sem);
  if (c->demux_sem)
    ks_sema_destroy(c->demux_sem);
  c->mux_sem = 0;
  c->demux_sem = 0;
  if (c->base_addr)
    ks_iounmap(c->base_addr);
  c->base_addr = 0;
}

/* Takes everything one chip needs: 0 or a negative errno. */
static int load_chip(int chip)
{
  struct at2041* c = &at2041_dev[chip];
  int i, rc;

  c->base_addr = ks_ioremap(at2041_base[chip], AT2041_WINDOW);
  if (!c->base_addr) {
    AT_ERR(" at2041[%d] ioremap failed...\n", chip);
    return -KS_ENOMEM;
  }
  AT_INFO(" at2041[%d].base_addr : 0x%08lx\n", chip, (unsigned long)c->base_addr);
  c->mux_sem = ks_sema_create(0);
  c->demux_sem = ks_sema_create(AT2041_DEMUX_SLOTS);
  if (!c->mux_sem || !c->demux_sem) {
    AT_ERR(" at2041[%d] semaphore alloc failed...\n", chip);
    return -KS_ENOMEM;
  }
  for (i = 0; i < AT2041_MUX_SLOTS; i++) {
    c->mux_buf[i] = (ks_u16*)ks_kmalloc(2 * c->hdr_words + AT2041_MUX_PAYLOAD);
    if (!c->mux_buf[i]) {
      AT_ERR(" at2041[%d] mux_buf kmalloc failed...\n", chip);
      return -KS_ENOMEM;
    }
    c->size_buf[i] = (ks_u16*)ks_vmalloc(sizeof(ks_u16));
    if (!c->size_buf[i]) {
      AT_ERR(" at2041[%d] size_buf vmalloc failed...\n", chip);
      return -KS_ENOMEM;
    }
    *c->size_buf[i] = 0;
  }
  for (i = 0; i < AT2041_DEMUX_SLOTS; i++) {
    c->demux_buf[i] = (ks_u8*)ks_kmalloc(AT2041_DEMUX_BUF);
    if (!c->demux_buf[i]) {
      AT_ERR(" at2041[%d] demux_buf kmalloc failed...\n", chip);
      return -KS_ENOMEM;
    }
  }
  /* "at2041_x" with the chip's digit in place of the x. */
  for (i = 0; i < 8; i++)
    s_irq_name[chip][i] = "at2041_x"[i];
  s_irq_name[chip][7] = (char)('0' + chip);
  s_irq_name[chip][8] = 0;
  rc = ks_request_irq(at2041_irq[chip], at2041_interrupt_handle, 0, s_irq_name[chip], 0);
  if (rc) {
    ks_printk("<3>at2041[%d] cannot register IRQ %d\n", chip, at2041_irq[chip]);
    return -KS_EIO;
  }
  s_irq_taken[chip] = 1;
  AT_INFO(" at2041[%d] registered IRQ : %d...\n", chip, at2041_irq[chip]);
  return 0;
}

/* The records as a freshly loaded module finds its memory. */
static void reset_records(void)
{
  int i;
  for (i = 0; i < AT2041_TABLE; i++) {
    prev_ch[i] = 0;
    prev_split_flag[i] = 0;
  }
  for (i = 0; i < AT2041_CHIPS; i++) {
    struct at2041* c = &at2041_dev[i];
    int k;
    for (k = 0; k < AT2041_MUX_SLOTS; k++) {
      c->mux_buf[k] = 0;
      c->size_buf[k] = 0;
    }
    for (k = 0; k < AT2041_DEMUX_SLOTS; k++) {
      c->demux_buf[k] = 0;
      c->demux_len[k] = 0;
      c->demux_param_a[k] = 0;
      c->demux_param_b[k] = 0;
    }
    c->split_flag = 0;
    c->mux_sem = 0;
    c->demux_sem = 0;
    c->base_addr = 0;
    c->cmd_count = 0;
    c->reply_armed = 0;
    c->reply_done = 0;
    c->reply_len = 0;
    c->reply_code = 0;
    for (k = 0; k < 10; k++)
      c->reply.w[k] = 0;
    at2041_init_rings(c);
    s_irq_taken[i] = 0;
  }
}

int at2041_init_module(void)
{
  int rc, chip;

  AT_INFO("-----\n");
  AT_INFO(" try init_module...\n");
  rc = ks_register_chrdev(AT2041_MAJOR, AT2041_NAME, &at2041_fops);
  if (rc < 0) {
    AT_ERR(" at2041 register failed\n");
    return rc;
  }
  reset_records();
  for (chip = 0; chip < AT2041_CHIPS; chip++) {
    rc = load_chip(chip);
    if (rc) {
      /* Give back everything taken so far, in reverse order. */
      for (; chip >= 0; chip--)
        release_chip(chip);
      ks_unregister_chrdev(AT2041_MAJOR, AT2041_NAME);
      return rc;
    }
  }
  AT_INFO(" at2041 driver loaded..\n");
  return 0;
}

void at2041_cleanup_module(void)
{
  int chip;
  /* A failed unregistration is reported, but the interrupts, buffers and
   * windows are released all the same: nothing may stay bound to code that
   * is going away. */
  if (ks_unregister_chrdev(AT2041_MAJOR, AT2041_NAME) < 0)
    ks_printk("at2041: at2041 unregister failed\n");
  for (chip = AT2041_CHIPS - 1; chip >= 0; chip--)
    release_chip(chip);
  ks_printk("at2041: at2041 unloaded\n");
}
