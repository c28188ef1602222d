/*
 * Kernel services seam: the few kernel facilities the codec chip driver
 * uses (character device registration, interrupt lines, register windows,
 * kernel memory, counting semaphores, copies to and from the caller, delays,
 * the kernel log, the module use count).  The driver calls only these, so its
 * source is the same whether it is built as a kernel module for the board or
 * run in-process on the host, where platform/kshim implements them over the
 * simulated chips.
 *
 * Plain C, no includes: a kernel build cannot use the C library headers.
 * Every call that can fail returns 0 or a negative errno (the KS_E* values
 * below, which are the kernel's).
 */
#ifndef PLAT_KERNEL_H
#define PLAT_KERNEL_H

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char ks_u8;
typedef unsigned short ks_u16;
typedef unsigned int ks_u32;

/* The kernel's errno values. */
#define KS_EIO 5
#define KS_ENOMEM 12
#define KS_EFAULT 14
#define KS_EBUSY 16
#define KS_ENODEV 19
#define KS_EINVAL 22
#define KS_ENOSPC 28
#define KS_ETIMEDOUT 110

/* ---- character devices ---- */

/* One open file of a character device. */
struct ks_file {
  unsigned minor;     /* minor number of the node that was opened */
  int flags;          /* open flags */
  void* private_data; /* free for the driver */
};

/* File operations of a character device.  read and write return a byte
 * count or a negative errno; ioctl 0 or a negative errno; a null slot is an
 * operation the device does not offer. */
struct ks_file_operations {
  long (*read)(struct ks_file* f, char* ubuf, unsigned long count);
  long (*write)(struct ks_file* f, const char* ubuf, unsigned long count);
  int (*ioctl)(struct ks_file* f, unsigned int cmd, unsigned long arg);
  int (*open)(struct ks_file* f);
  int (*release)(struct ks_file* f);
};

int ks_register_chrdev(unsigned major, const char* name, const struct ks_file_operations* fops);
int ks_unregister_chrdev(unsigned major, const char* name);

/* The module use count (a loaded module with users cannot be unloaded). */
void ks_mod_inc_use_count(void);
void ks_mod_dec_use_count(void);

/* ---- interrupt lines ---- */

typedef void (*ks_irq_handler)(int irq, void* dev_id);

int ks_request_irq(unsigned irq, ks_irq_handler handler, unsigned long flags, const char* name, void* dev_id);
void ks_free_irq(unsigned irq, void* dev_id);
/* Masks the line and waits until a handler running on it has returned. */
void ks_disable_irq(unsigned irq);
/* Masks the line without waiting (for use inside the line's own handler). */
void ks_disable_irq_nosync(unsigned irq);
void ks_enable_irq(unsigned irq);

/* ---- register windows ---- */

/* Maps `len` bytes of device registers at a physical address; null on
 * failure. */
void* ks_ioremap(unsigned long phys, unsigned long len);
void ks_iounmap(void* addr);
/* Address of a register of the processor itself, which is always mapped. */
void* ks_io_address(unsigned long phys);
ks_u16 ks_readw(const volatile void* addr);
void ks_writew(ks_u16 value, volatile void* addr);
ks_u32 ks_readl(const volatile void* addr);
void ks_writel(ks_u32 value, volatile void* addr);

/* ---- kernel memory ---- */

void* ks_kmalloc(unsigned long size);
void ks_kfree(void* p);
void* ks_vmalloc(unsigned long size);
void ks_vfree(void* p);

/* ---- counting semaphores ---- */

struct ks_semaphore;
/* A semaphore holding `count`; null when out of memory. */
struct ks_semaphore* ks_sema_create(int count);
void ks_sema_destroy(struct ks_semaphore* s);
/* Sets the count anew, in place. */
void ks_sema_init(struct ks_semaphore* s, int count);
/* Waits, not interruptible by signals, until the count is above 0 and takes
 * one.  Returns 0; a non-zero result means the device was torn down under
 * the waiter and nothing was taken. */
int ks_down(struct ks_semaphore* s);
void ks_up(struct ks_semaphore* s);
int ks_sema_count(struct ks_semaphore* s);

/* ---- the caller's memory ---- */

/* Both return the number of bytes that could NOT be copied (0 = all). */
unsigned long ks_copy_to_user(void* to, const void* from, unsigned long n);
unsigned long ks_copy_from_user(void* to, const void* from, unsigned long n);

/* ---- delays and the kernel log ---- */

void ks_udelay(unsigned long us);
void ks_mdelay(unsigned long ms);
int ks_printk(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif /* PLAT_KERNEL_H */
