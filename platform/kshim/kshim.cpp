// Host implementation of the kernel services seam; see kshim.h.
#include "kshim.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "plat_dev.h"
#include "plat_fs.h"
#include "plat_kernel.h"
#include "plat_thread.h"
#include "plat_wait.h"

// Builds the 32-bit value from two 16-bit region reads, low half at off and high half at off + 2;
// for example, halves 0x1234 and 0xABCD give 0xABCD1234.
uint32_t kshim_io_region::read32(unsigned long off) {
  return uint32_t(read16(off)) | (uint32_t(read16(off + 2)) << 16);
}

// Splits the value the same way as read32: the low half is written at off first, then the high
// half at off + 2.
void kshim_io_region::write32(unsigned long off, uint32_t value) {
  write16(off, uint16_t(value & 0xFFFF));
  write16(off + 2, uint16_t(value >> 16));
}

namespace {

std::mutex s_lock;  // faults, chrdevs, memory, regions
kshim_faults s_faults;

// Counts a call against a "fail at N" counter; true when this call fails.
bool fail_now(int& counter) {
  if (counter <= 0) return false;
  return --counter == 0;
}

// ---- character devices ----

struct chrdev_entry {
  std::string name;
  const ks_file_operations* fops = nullptr;
};
// The table is a function-local static, so it is built on first use whatever the order of static
// initialisation.
std::map<unsigned, chrdev_entry>& chrdevs() {
  static std::map<unsigned, chrdev_entry> m;
  return m;
}
std::atomic<int> s_module_uses{0};

// The driver's operations table is looked up again on every device call, so unregistering a major
// takes effect on the next call.
const ks_file_operations* find_fops(unsigned major) {
  std::lock_guard<std::mutex> g(s_lock);
  auto it = chrdevs().find(major);
  return it == chrdevs().end() ? nullptr : it->second.fops;
}

// ---- memory ----

std::unordered_map<void*, size_t>& blocks() {
  static std::unordered_map<void*, size_t> m;
  return m;
}

// The fault counter is checked under s_lock before allocating. A size of 0 still gets a real
// one-byte block, so the caller gets a distinct non-null pointer. The recorded size is the
// requested one.
void* tracked_alloc(unsigned long size, int& fail_counter) {
  std::lock_guard<std::mutex> g(s_lock);
  if (fail_now(fail_counter)) return nullptr;
  void* p = std::malloc(size ? size : 1);
  if (p) blocks()[p] = size;
  return p;
}

// A null pointer is ignored; any other pointer is erased from the table and then freed.
void tracked_free(void* p) {
  if (!p) return;
  std::lock_guard<std::mutex> g(s_lock);
  blocks().erase(p);
  std::free(p);
}

// ---- register windows ----

struct region_entry {
  unsigned long len = 0;
  std::shared_ptr<kshim_io_region> region;
  // The window is shared by every ks_io_address call into this region and is dropped when the
  // region is replaced or removed.
  char* fixed = nullptr;  // window of ks_io_address, made on first use
};
std::map<unsigned long, region_entry>& regions() {
  static std::map<unsigned long, region_entry> m;
  return m;
}

// Windows in use.  Register accesses scan this table without a lock: a slot
// is filled before it is published and emptied only after its window is no
// longer used (the driver unmaps after its interrupts are freed).
struct window_slot {
  std::atomic<bool> active{false};
  char* base = nullptr;
  unsigned long len = 0;
  unsigned long offset = 0;  // of the window's start in the region
  kshim_io_region* region = nullptr;
  bool fixed = false;
};
// publish_window returns null once all 16 slots hold windows, so ks_ioremap and ks_io_address then
// fail.
constexpr int kWindows = 16;
window_slot s_windows[kWindows];

// Finds the region holding [phys, phys + len); null when none.
region_entry* find_region(unsigned long phys, unsigned long len, unsigned long* base) {
  // upper_bound finds the first region starting above phys, and stepping back gives the region
  // with the greatest start at or below phys. Example: a region at 0x1000 of length 0x100 and phys
  // 0x1080 with len 0x10 gives 0x1090 ≤ 0x1100, so base is 0x1000.
  auto& m = regions();
  auto it = m.upper_bound(phys);
  if (it == m.begin()) return nullptr;
  --it;
  if (phys + len > it->first + it->second.len) return nullptr;
  *base = it->first;
  return &it->second;
}

// The window is a fresh host buffer used only as an address range: accesses inside it are turned
// into region offsets by window_of, not read from the buffer. The slot's fields are written before
// active is stored with release order, so a lock-free reader that sees active also sees them.
char* publish_window(unsigned long len, unsigned long offset, kshim_io_region* region, bool fixed) {
  for (auto& w : s_windows) {
    if (w.active.load(std::memory_order_acquire) || w.base) continue;
    w.base = new char[len ? len : 1];
    w.len = len;
    w.offset = offset;
    w.region = region;
    w.fixed = fixed;
    w.active.store(true, std::memory_order_release);
    return w.base;
  }
  return nullptr;
}

void drop_window(window_slot& w) {
  // active is cleared before the buffer is deleted, so later scans stop matching the slot before
  // its memory goes.
  w.active.store(false, std::memory_order_release);
  delete[] w.base;
  w.base = nullptr;
  w.region = nullptr;
}

// Linear scan of the active slots. The offset is the window's offset in the region plus the
// distance into the window; for a window at region offset 0x80, base + 4 gives 0x84.
window_slot* window_of(const volatile void* addr, unsigned long* off) {
  const char* a = const_cast<const char*>(static_cast<const volatile char*>(addr));
  for (auto& w : s_windows) {
    if (!w.active.load(std::memory_order_acquire)) continue;
    if (a >= w.base && a < w.base + w.len) {
      *off = w.offset + static_cast<unsigned long>(a - w.base);
      return &w;
    }
  }
  return nullptr;
}

void stray_access(const volatile void* addr) {
  // The "<3>" prefix is the kernel's error log level, and it ends up in the kshim log text.
  ks_printk("<3>kshim: access to unmapped register %p\n",
            const_cast<const void*>(static_cast<const volatile void*>(addr)));
}

// ---- interrupt lines ----

// The interrupt thread and the driver's semaphore waits go through the clock
// seam (plat_wait.h): a raised line marks its thread due, an up the waiter.
struct irq_line {
  std::mutex m;
  plat_cond cv;
  ks_irq_handler handler = nullptr;
  void* dev_id = nullptr;
  std::string name;
  // Nesting depth of disable calls; the handler runs only while it is 0.
  int depth = 0;
  bool pending = false;
  bool running = false;
  bool stop = false;
  std::thread::id runner;
  std::thread thread;
  pthread_t native{};
  bool has_native = false;
};

std::mutex s_irq_lock;
std::map<unsigned, std::unique_ptr<irq_line>>& irq_lines() {
  static std::map<unsigned, std::unique_ptr<irq_line>> m;
  return m;
}

// An entry is made on the first mention of a line and is never erased, so the returned reference
// stays valid after s_irq_lock is released.
irq_line& line(unsigned irq) {
  std::lock_guard<std::mutex> g(s_irq_lock);
  auto& p = irq_lines()[irq];
  if (!p) p = std::make_unique<irq_line>();
  return *p;
}

void irq_thread(irq_line* l, unsigned irq) {
  plat_set_thread_name("ks_irq");
  std::unique_lock<std::mutex> g(l->m);
  for (;;) {
    // Runs only when the line is raised, enabled and has a handler. Several raises before a run
    // collapse into one handler call.
    l->cv.wait(g, [&] { return l->stop || (l->pending && l->depth == 0 && l->handler); });
    if (l->stop) return;
    // pending is cleared before the handler runs, so a raise during the handler causes one more
    // run afterwards.
    l->pending = false;
    l->running = true;
    l->runner = std::this_thread::get_id();
    ks_irq_handler h = l->handler;
    void* dev = l->dev_id;
    // The handler runs without the line's mutex, so it can call ks_disable_irq and ks_enable_irq
    // on its own line.
    g.unlock();
    h(static_cast<int>(irq), dev);
    g.lock();
    l->running = false;
    // Wakes ks_free_irq and ks_disable_irq, which wait for running to drop.
    l->cv.notify_all();
  }
}

// ---- semaphores ----

std::mutex s_sema_lock;
std::set<ks_semaphore*>& semaphores() {
  static std::set<ks_semaphore*> s;
  return s;
}

// ---- kernel log ----

std::mutex s_log_lock;
std::string s_log_text;
std::string s_log_file;
// When the text grows past 4 MiB, the oldest part is cut so the newest 2 MiB remain.
constexpr size_t kLogKeep = 4 << 20;  // bytes of log kept for tests

}  // namespace

struct ks_semaphore {
  std::mutex m;
  plat_cond cv;
  int count = 0;
  // Set only by kshim_abort_waits. Nothing in this file clears it, and ks_sema_init leaves it set.
  bool aborted = false;
};

extern "C" {

int ks_register_chrdev(unsigned major, const char* name, const ks_file_operations* fops) {
  std::lock_guard<std::mutex> g(s_lock);
  // An injected errno is returned negated once and then cleared. A null name is stored as an empty
  // one.
  if (s_faults.register_chrdev_errno) {
    int e = s_faults.register_chrdev_errno;
    s_faults.register_chrdev_errno = 0;
    return -e;
  }
  if (chrdevs().count(major)) return -KS_EBUSY;
  chrdevs()[major] = chrdev_entry{name ? name : "", fops};
  return 0;
}

int ks_unregister_chrdev(unsigned major, const char* name) {
  std::lock_guard<std::mutex> g(s_lock);
  if (s_faults.unregister_chrdev_errno) {
    int e = s_faults.unregister_chrdev_errno;
    s_faults.unregister_chrdev_errno = 0;
    return -e;
  }
  auto it = chrdevs().find(major);
  // The name must match the registered one, with null compared as empty. A wrong name gives
  // -KS_EINVAL and keeps the entry.
  if (it == chrdevs().end() || it->second.name != (name ? name : "")) return -KS_EINVAL;
  chrdevs().erase(it);
  return 0;
}

void ks_mod_inc_use_count(void) { ++s_module_uses; }
void ks_mod_dec_use_count(void) { --s_module_uses; }

int ks_request_irq(unsigned irq, ks_irq_handler handler, unsigned long flags, const char* name, void* dev_id) {
  (void)flags;
  {
    std::lock_guard<std::mutex> g(s_lock);
    // An injected failure names one line and is disarmed after it fires; -1 means none.
    if (s_faults.irq_fail_line >= 0 && unsigned(s_faults.irq_fail_line) == irq) {
      s_faults.irq_fail_line = -1;
      return -KS_EBUSY;
    }
  }
  irq_line& l = line(irq);
  std::lock_guard<std::mutex> g(l.m);
  if (l.handler) return -KS_EBUSY;
  l.handler = handler;
  l.dev_id = dev_id;
  l.name = name ? name : "";
  l.depth = 0;
  // pending is left as it was, so a line raised before the handler is registered runs the handler
  // as soon as the new thread starts.
  l.stop = false;
  // Each requested line gets its own thread. Its native handle is kept for kshim_irq_cpu_ns.
  l.thread = std::thread(irq_thread, &l, irq);
  l.native = l.thread.native_handle();
  l.has_native = true;
  return 0;
}

void ks_free_irq(unsigned irq, void* dev_id) {
  (void)dev_id;
  irq_line& l = line(irq);
  std::thread t;
  {
    std::unique_lock<std::mutex> g(l.m);
    if (!l.handler) return;
    // Waits for a running handler to finish before the thread is told to stop. dev_id is not
    // compared.
    l.cv.wait(g, [&] { return !l.running; });
    l.handler = nullptr;
    l.stop = true;
    l.has_native = false;
    l.cv.notify_all();
    // The thread is joined after the mutex is released because irq_thread must relock it to see
    // stop and return.
    t = std::move(l.thread);
  }
  if (t.joinable()) t.join();
}

void ks_disable_irq(unsigned irq) {
  irq_line& l = line(irq);
  std::unique_lock<std::mutex> g(l.m);
  // Disables nest: two disables and one enable leave depth 1, so the line stays masked.
  ++l.depth;
  // Waiting from inside the line's own handler would never end.
  if (l.running && l.runner == std::this_thread::get_id()) return;
  l.cv.wait(g, [&] { return !l.running; });
}

void ks_disable_irq_nosync(unsigned irq) {
  irq_line& l = line(irq);
  std::lock_guard<std::mutex> g(l.m);
  ++l.depth;
}

void ks_enable_irq(unsigned irq) {
  irq_line& l = line(irq);
  std::lock_guard<std::mutex> g(l.m);
  // depth never goes below 0. The notify lets a raise that arrived while masked be delivered now.
  if (l.depth > 0) --l.depth;
  l.cv.notify_all();
}

void* ks_ioremap(unsigned long phys, unsigned long len) {
  std::lock_guard<std::mutex> g(s_lock);
  if (fail_now(s_faults.ioremap_fail_at)) return nullptr;
  unsigned long base = 0;
  // Fails with null when no single region covers [phys, phys + len) or when no window slot is
  // free.
  region_entry* r = find_region(phys, len, &base);
  if (!r) return nullptr;
  return publish_window(len, phys - base, r->region.get(), false);
}

void ks_iounmap(void* addr) {
  std::lock_guard<std::mutex> g(s_lock);
  // Only windows from ks_ioremap are dropped. Fixed ks_io_address windows and unknown addresses
  // are left alone.
  for (auto& w : s_windows)
    if (w.active.load() && w.base == addr && !w.fixed) {
      drop_window(w);
      return;
    }
}

void* ks_io_address(unsigned long phys) {
  std::lock_guard<std::mutex> g(s_lock);
  unsigned long base = 0;
  region_entry* r = find_region(phys, 1, &base);
  if (!r) return nullptr;
  // If no slot is free, fixed stays null and the next call tries again.
  if (!r->fixed) r->fixed = publish_window(r->len, 0, r->region.get(), true);
  return r->fixed ? r->fixed + (phys - base) : nullptr;
}

ks_u16 ks_readw(const volatile void* addr) {
  unsigned long off;
  window_slot* w = window_of(addr, &off);
  // An address outside every window is logged and reads as 0xFFFF; for ks_readl it reads as
  // 0xFFFFFFFF.
  if (!w) {
    stray_access(addr);
    return 0xFFFF;
  }
  return w->region->read16(off);
}

void ks_writew(ks_u16 value, volatile void* addr) {
  unsigned long off;
  window_slot* w = window_of(addr, &off);
  if (!w) return stray_access(addr);
  w->region->write16(off, value);
}

ks_u32 ks_readl(const volatile void* addr) {
  unsigned long off;
  window_slot* w = window_of(addr, &off);
  if (!w) {
    stray_access(addr);
    return 0xFFFFFFFFu;
  }
  // Done as two 16-bit region accesses through read32.
  return w->region->read32(off);
}

void ks_writel(ks_u32 value, volatile void* addr) {
  unsigned long off;
  window_slot* w = window_of(addr, &off);
  if (!w) return stray_access(addr);
  w->region->write32(off, value);
}

// kmalloc and vmalloc have separate fault counters but share one tracking table, which
// kshim_usage_now counts.
void* ks_kmalloc(unsigned long size) { return tracked_alloc(size, s_faults.kmalloc_fail_at); }
void ks_kfree(void* p) { tracked_free(p); }
void* ks_vmalloc(unsigned long size) { return tracked_alloc(size, s_faults.vmalloc_fail_at); }
void ks_vfree(void* p) { tracked_free(p); }

ks_semaphore* ks_sema_create(int count) {
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (fail_now(s_faults.sema_fail_at)) return nullptr;
  }
  // The fault check takes s_lock and registration takes s_sema_lock; the two locks are never held
  // together here.
  auto* s = new ks_semaphore;
  s->count = count;
  std::lock_guard<std::mutex> g(s_sema_lock);
  semaphores().insert(s);
  return s;
}

void ks_sema_destroy(ks_semaphore* s) {
  if (!s) return;
  {
    std::lock_guard<std::mutex> g(s_sema_lock);
    // The semaphore leaves the set before it is deleted, so kshim_abort_waits cannot reach freed
    // memory.
    semaphores().erase(s);
  }
  delete s;
}

void ks_sema_init(ks_semaphore* s, int count) {
  std::lock_guard<std::mutex> g(s->m);
  s->count = count;
  s->cv.notify_all();
}

int ks_down(ks_semaphore* s) {
  std::unique_lock<std::mutex> g(s->m);
  // Once aborted, ks_down returns -1 even if the count is positive, and it leaves the count
  // unchanged.
  s->cv.wait(g, [&] { return s->count > 0 || s->aborted; });
  if (s->aborted) return -1;
  --s->count;
  return 0;
}

void ks_up(ks_semaphore* s) {
  std::lock_guard<std::mutex> g(s->m);
  ++s->count;
  s->cv.notify_one();
}

int ks_sema_count(ks_semaphore* s) {
  std::lock_guard<std::mutex> g(s->m);
  return s->count;
}

// The caller's memory is this process's memory.  Addresses in the first
// page fault, as do copies a test asked to fail.
static bool user_fault(const void* p) {
  std::lock_guard<std::mutex> g(s_lock);
  if (fail_now(s_faults.copy_fail_at)) return true;
  // Pointers below 4096 count as faults, like the kernel's unmapped first page.
  return reinterpret_cast<uintptr_t>(p) < 4096;
}

unsigned long ks_copy_to_user(void* to, const void* from, unsigned long n) {
  // On a fault nothing is copied and all n bytes are reported as not copied; there are no partial
  // copies.
  if (user_fault(to)) return n;
  std::memcpy(to, from, n);
  return 0;
}

unsigned long ks_copy_from_user(void* to, const void* from, unsigned long n) {
  if (user_fault(from)) return n;
  std::memcpy(to, from, n);
  return 0;
}

// Like the kernel's, short delays spin; a sleep would take far longer than
// asked for.
void ks_udelay(unsigned long us) {
  // Delays of 1000 µs or more sleep; shorter ones busy-wait on the steady clock.
  if (us >= 1000) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
    return;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  while (std::chrono::steady_clock::now() < end) {
  }
}
void ks_mdelay(unsigned long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int ks_printk(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return n;
  // Output longer than the 1024-byte buffer is cut to 1023 bytes, and the return value counts the
  // bytes kept.
  std::string text(buf, std::min<size_t>(size_t(n), sizeof buf - 1));
  std::lock_guard<std::mutex> g(s_log_lock);
  s_log_text += text;
  if (s_log_text.size() > kLogKeep) s_log_text.erase(0, s_log_text.size() - kLogKeep / 2);
  if (!s_log_file.empty()) {
    // The file is opened in append mode for each message; "e" asks the C library for
    // close-on-exec.
    if (plat_file f{std::fopen(s_log_file.c_str(), "ae")}) {
      std::fwrite(text.data(), 1, text.size(), f.get());
    }
  }
  return static_cast<int>(text.size());
}

}  // extern "C"

// ---- host side ----

void kshim_add_region(unsigned long phys, unsigned long len, std::shared_ptr<kshim_io_region> region) {
  std::lock_guard<std::mutex> g(s_lock);
  auto& e = regions()[phys];
  // Adding over an existing entry drops its fixed window, so the next ks_io_address builds one for
  // the new region.
  if (e.fixed)
    for (auto& w : s_windows)
      if (w.active.load() && w.base == e.fixed) drop_window(w);
  e.len = len;
  e.region = std::move(region);
  e.fixed = nullptr;
}

void kshim_remove_region(unsigned long phys) {
  std::lock_guard<std::mutex> g(s_lock);
  auto it = regions().find(phys);
  if (it == regions().end()) return;
  // Windows into the region go with it.
  for (auto& w : s_windows)
    if (w.active.load() && w.region == it->second.region.get()) drop_window(w);
  regions().erase(it);
}

void kshim_raise_irq(unsigned irq) {
  irq_line& l = line(irq);
  std::lock_guard<std::mutex> g(l.m);
  // Only marks the line. Delivery waits until a handler exists and depth is 0.
  l.pending = true;
  l.cv.notify_all();
}

uint64_t kshim_irq_cpu_ns(unsigned irq) {
  irq_line& l = line(irq);
  std::lock_guard<std::mutex> g(l.m);
  // Returns the CPU time used so far by the line's handler thread. It gives 0 when no handler
  // thread exists or when a clock query fails.
  if (!l.has_native) return 0;
  clockid_t cid;
  if (pthread_getcpuclockid(l.native, &cid) != 0) return 0;
  struct timespec ts;
  if (clock_gettime(cid, &ts) != 0) return 0;
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

bool kshim_irq_pending(unsigned irq) {
  irq_line& l = line(irq);
  std::lock_guard<std::mutex> g(l.m);
  return l.pending;
}

void kshim_clear_irq(unsigned irq) {
  irq_line& l = line(irq);
  std::lock_guard<std::mutex> g(l.m);
  l.pending = false;
}

void kshim_abort_waits() {
  // Locks s_sema_lock, then each semaphore's mutex. Every ks_down blocked or called later then
  // returns -1.
  std::lock_guard<std::mutex> g(s_sema_lock);
  for (ks_semaphore* s : semaphores()) {
    std::lock_guard<std::mutex> sg(s->m);
    s->aborted = true;
    s->cv.notify_all();
  }
}

namespace {

// Routes the device-table calls of one board path to a character driver.
class chrdev_node : public plat_device {
 public:
  explicit chrdev_node(unsigned major) : major_(major) {}

  int open(plat_dev_file& f) override {
    // A guard refused after shutdown gives -ENODEV before the driver is looked up.
    call_guard cg(*this);
    if (!cg.ok) return -ENODEV;
    const ks_file_operations* fops = find_fops(major_);
    if (!fops) return -ENODEV;
    // A driver open routine is optional. When it fails, the ks_file is freed and the plat file
    // keeps no private data.
    auto* kf = new ks_file{f.minor, f.flags, nullptr};
    int rc = fops->open ? fops->open(kf) : 0;
    if (rc < 0) {
      delete kf;
      return rc;
    }
    f.priv = kf;
    return 0;
  }

  // Release takes no call guard, so files can still be released after shutdown. It also works
  // after the driver has unregistered.
  int release(plat_dev_file& f) override {
    auto* kf = static_cast<ks_file*>(f.priv);
    if (!kf) return 0;
    const ks_file_operations* fops = find_fops(major_);
    int rc = fops && fops->release ? fops->release(kf) : 0;
    delete kf;
    f.priv = nullptr;
    return rc;
  }

  ssize_t read(plat_dev_file& f, void* buf, size_t n) override {
    call_guard cg(*this);
    const ks_file_operations* fops = cg.ok ? find_fops(major_) : nullptr;
    // -ENODEV covers three cases: a node that was shut down, an unregistered major and a file that
    // was never opened. A missing read routine gives -EINVAL; a missing ioctl gives -ENOTTY.
    if (!fops || !f.priv) return -ENODEV;
    if (!fops->read) return -EINVAL;
    return fops->read(static_cast<ks_file*>(f.priv), static_cast<char*>(buf), n);
  }

  ssize_t write(plat_dev_file& f, const void* buf, size_t n) override {
    call_guard cg(*this);
    const ks_file_operations* fops = cg.ok ? find_fops(major_) : nullptr;
    if (!fops || !f.priv) return -ENODEV;
    if (!fops->write) return -EINVAL;
    return fops->write(static_cast<ks_file*>(f.priv), static_cast<const char*>(buf), n);
  }

  int ioctl(plat_dev_file& f, unsigned long req, unsigned long arg) override {
    call_guard cg(*this);
    const ks_file_operations* fops = cg.ok ? find_fops(major_) : nullptr;
    if (!fops || !f.priv) return -ENODEV;
    if (!fops->ioctl) return -ENOTTY;
    return fops->ioctl(static_cast<ks_file*>(f.priv), static_cast<unsigned>(req), arg);
  }

  void shutdown() override {
    std::unique_lock<std::mutex> g(m_);
    // gone_ is set first so no new caller gets in. The mutex is then released while waits are
    // aborted, so callers blocked in ks_down can return and leave through call_guard, which needs
    // m_.
    gone_ = true;
    g.unlock();
    kshim_abort_waits();
    g.lock();
    // Returns only once every caller inside the driver has left.
    cv_.wait(g, [&] { return inside_ == 0; });
  }

 private:
  // Counts a caller inside the driver; refuses new callers after shutdown.
  struct call_guard {
    explicit call_guard(chrdev_node& n) : node(n) {
      std::lock_guard<std::mutex> g(node.m_);
      ok = !node.gone_;
      if (ok) ++node.inside_;
    }
    ~call_guard() {
      // A refused guard took no count, so it gives none back.
      if (!ok) return;
      std::lock_guard<std::mutex> g(node.m_);
      if (--node.inside_ == 0) node.cv_.notify_all();
    }
    chrdev_node& node;
    bool ok = false;
  };

  unsigned major_;
  std::mutex m_;
  std::condition_variable cv_;
  int inside_ = 0;
  bool gone_ = false;
};

}  // namespace

std::shared_ptr<plat_device> kshim_chrdev_node(unsigned major) { return std::make_shared<chrdev_node>(major); }

void kshim_set_faults(const kshim_faults& f) {
  std::lock_guard<std::mutex> g(s_lock);
  s_faults = f;
}

kshim_usage kshim_usage_now() {
  kshim_usage u;
  {
    std::lock_guard<std::mutex> g(s_lock);
    u.chrdevs = static_cast<int>(chrdevs().size());
    u.allocations = static_cast<int>(blocks().size());
    for (auto& w : s_windows)
      if (w.active.load() && !w.fixed) ++u.mappings;
  }
  {
    std::lock_guard<std::mutex> g(s_irq_lock);
    for (auto& l : irq_lines()) {
      std::lock_guard<std::mutex> lg(l.second->m);
      // Only lines with a registered handler count; line entries themselves are never removed.
      if (l.second->handler) ++u.irqs;
    }
  }
  {
    std::lock_guard<std::mutex> g(s_sema_lock);
    u.semaphores = static_cast<int>(semaphores().size());
  }
  u.module_uses = s_module_uses.load();
  return u;
}

std::vector<std::string> kshim_log() {
  std::lock_guard<std::mutex> g(s_log_lock);
  std::vector<std::string> lines;
  size_t start = 0;
  // Each newline ends a line, so a trailing newline adds no empty entry. Text after the last
  // newline becomes a final partial line.
  while (start < s_log_text.size()) {
    size_t nl = s_log_text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(s_log_text.substr(start));
      break;
    }
    lines.push_back(s_log_text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string kshim_log_text() {
  std::lock_guard<std::mutex> g(s_log_lock);
  return s_log_text;
}

void kshim_log_clear() {
  std::lock_guard<std::mutex> g(s_log_lock);
  s_log_text.clear();
}

void kshim_set_log_file(const std::string& host_path) {
  std::lock_guard<std::mutex> g(s_log_lock);
  s_log_file = host_path;
}

void kshim_reset() {
  // Clears injected faults and the log text only. Registered devices, allocations, windows,
  // interrupt lines and semaphores stay.
  kshim_set_faults(kshim_faults{});
  kshim_log_clear();
}
