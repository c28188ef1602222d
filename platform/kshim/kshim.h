// Host side of the kernel services seam (plat_kernel.h): the kernel
// facilities the codec driver uses, implemented in-process so the driver's own
// code runs on the host over simulated chips.
//
//  - character devices: kshim_chrdev_node() makes a device-table entry
//    (plat_dev.h) that routes open/read/write/ioctl/release of a board path to
//    the file operations registered for a major number;
//  - interrupt lines: one thread per requested line runs the handler when a
//    simulated device raises the line and the line is not masked;
//  - register windows: simulated devices register as I/O regions at physical
//    addresses; ks_ioremap() hands out a window whose register reads and
//    writes reach the region;
//  - memory, semaphores, copies to and from the caller, delays (real time)
//    and the kernel log (kept for tests, optionally appended to a file).
//
// Tests use the rest of this header to make kernel services fail, to see what
// is still held, and to read the kernel log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class plat_device;

// A simulated device's registers.  Offsets are bytes from the region's
// physical base.
class kshim_io_region {
 public:
  virtual ~kshim_io_region() = default;
  virtual uint16_t read16(unsigned long off) = 0;
  virtual void write16(unsigned long off, uint16_t value) = 0;
  virtual uint32_t read32(unsigned long off);
  virtual void write32(unsigned long off, uint32_t value);
};

// Places a region at [phys, phys + len).  Replaces a region at the same base.
void kshim_add_region(unsigned long phys, unsigned long len, std::shared_ptr<kshim_io_region> region);
void kshim_remove_region(unsigned long phys);

// Raises an interrupt line: its handler runs once, on the line's thread, as
// soon as the line is not masked.  A line without a handler keeps the raise
// pending until one is requested.
void kshim_raise_irq(unsigned irq);
// CPU time used so far by the thread of a requested line (0 when none).
uint64_t kshim_irq_cpu_ns(unsigned irq);
// Whether a raise of the line waits for its handler.
bool kshim_irq_pending(unsigned irq);
// Drops a raise that waits: the device that raised the line is gone.
void kshim_clear_irq(unsigned irq);

// Device-table entry for the character device `major`: open() fails with
// -ENODEV while no driver has registered the major; the node's minor comes
// from its registration in the device table.  shutdown() wakes callers
// blocked inside the driver and waits until they have left it.
std::shared_ptr<plat_device> kshim_chrdev_node(unsigned major);

// Wakes every caller waiting on a kernel semaphore; their waits fail (the
// device is being torn down).
void kshim_abort_waits();

// Failures to inject.  A counter of N makes the Nth following call fail
// (1 = the next one); 0 = none.
struct kshim_faults {
  int register_chrdev_errno = 0;    // register_chrdev fails with -errno
  int unregister_chrdev_errno = 0;  // unregister_chrdev fails with -errno
  int kmalloc_fail_at = 0;
  int vmalloc_fail_at = 0;
  int sema_fail_at = 0;
  int ioremap_fail_at = 0;
  int irq_fail_line = -1;  // request_irq of this line fails
  int copy_fail_at = 0;    // a copy to or from the caller faults
};
void kshim_set_faults(const kshim_faults& f);

// What the kernel services hand out now.
struct kshim_usage {
  int chrdevs = 0;      // registered majors
  int irqs = 0;         // lines with a handler
  int mappings = 0;     // windows from ks_ioremap not yet unmapped
  int allocations = 0;  // kmalloc + vmalloc blocks not yet freed
  int semaphores = 0;   // semaphores not yet destroyed
  int module_uses = 0;  // module use count
};
kshim_usage kshim_usage_now();

// The kernel log: every ks_printk line (without its trailing newline; a
// message with embedded newlines gives several lines).
std::vector<std::string> kshim_log();
std::string kshim_log_text();  // everything printed, exactly
void kshim_log_clear();
// When set, every message is also appended to this host file ("" = none).
void kshim_set_log_file(const std::string& host_path);

// Clears the injected faults and the log.
void kshim_reset();
