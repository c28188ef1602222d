// The RS-485 port: open once, receive thread and ring, sending, line
// settings, frame assembly.
#include "mid_serial_rtx.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "mid_serial_rtx_testing.h"
#include "mid_util_trace.h"
#include "plat_exit.h"
#include "plat_fs.h"
#include "plat_thread.h"
#include "plat_wait.h"

namespace {

// The receive thread wakes at least once a second even when no byte and no stop signal arrive, and
// rechecks s_rx_stop each time.
constexpr int kPollTimeoutMs = 1000;

// Port handle and the receive thread.  s_init_lock guards init and shutdown;
// the handle is read by every sender.
std::mutex s_init_lock;
bool s_inited = false;
std::atomic<int> s_fd{-1};
plat_thread s_rx_thread;
std::atomic<bool> s_rx_stop{false};
int s_stop_pipe[2] = {-1, -1};  // wakes the receive thread for a test shutdown

// Transmit side: one mutex for writes and settings changes.
std::mutex s_tx_lock;

// Receive ring.
struct serial_ring {
  std::mutex lock;
  uint8_t buf[SERIAL_RING_SIZE];
  int rd = 0;
  int wr = 0;
  // rd is the oldest waiting byte, wr the next free slot and count the bytes between them; rd
  // equals wr both when empty and when full, so only count tells the two apart.
  int count = 0;
  bool overrun = false;  // the last put dropped bytes (trace once per overrun)
};
serial_ring s_ring;

// Data semaphore: counts deliveries.
struct data_sem {
  std::mutex lock;
  plat_cond cv;
  // Counts deliveries, not bytes: one put of 20 bytes adds 1. serial_read sets it back to 0 when
  // it empties the ring, so one wake can take several deliveries together.
  int value = 0;
  bool down = false;  // the port was shut down: readers return -1
};
data_sem s_data;

// Frame assembler of the receive task.
struct frame_assembler {
  int state = 0;  // 0 waits for 0xA0; 1 to 8: bytes taken so far
  uint8_t buf[PTZ_FRAME_LEN];
};
frame_assembler s_asm;

void sem_post() {
  std::lock_guard<std::mutex> g(s_data.lock);
  ++s_data.value;
  s_data.cv.notify_one();
}

// 1 when a delivery was taken, 0 when the port was shut down.
int sem_wait() {
  std::unique_lock<std::mutex> g(s_data.lock);
  s_data.cv.wait(g, [] { return s_data.value > 0 || s_data.down; });
  if (s_data.down) return 0;
  --s_data.value;
  return 1;
}

[[noreturn]] void rx_fail(const char* what) {
  std::printf("%s\n", what);
  std::fflush(stdout);
  plat_exit(1);
}

void serial_rx_thread() {
  plat_set_thread_name("serial_rx");
  uint8_t buf[SERIAL_READ_MAX];
  // Loaded once. mid_serial_init stores the descriptor before starting this thread, and
  // mid_serial_shutdown joins the thread before swapping the descriptor out, so it stays valid for
  // the whole loop.
  const int fd = s_fd.load();
  for (;;) {
    struct pollfd p[2] = {{fd, POLLIN, 0}, {s_stop_pipe[0], POLLIN, 0}};
    const int rc = plat_poll(p, 2, kPollTimeoutMs);
    if (s_rx_stop.load()) return;
    if (rc < 0) {
      // A signal (the storage change notices) is no failure of the port.
      if (errno == EINTR) continue;
      char line[96];
      std::snprintf(line, sizeof line, "poll error on %s: %s", PTZ_DEV_PATH, std::strerror(errno));
      rx_fail(line);
    }
    if (rc == 0) continue;
    if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      char line[96];
      std::snprintf(line, sizeof line, "device error on %s (events 0x%x)", PTZ_DEV_PATH, p[0].revents);
      rx_fail(line);
    }
    if (p[0].revents & POLLIN) {
      const ssize_t n = plat_read(fd, buf, sizeof buf);
      // A read of 0 bytes still puts and posts, which gives serial_read a delivery with an empty
      // ring (it returns 0); a failed read is ignored and the loop polls again.
      if (n >= 0) serial_ring_put(buf, static_cast<int>(n));
    }
  }
}

// Copies n bytes out of / into the ring at index `at`, in two pieces when
// they pass its end.
void ring_copy_out(const serial_ring& r, int at, uint8_t* out, int n) {
  // Example with the 1000-byte ring, at 995 and n 10: five bytes at 995 to 999, then five at 0 to
  // 4; when nothing wraps, the second copy has length 0.
  const int first = std::min(n, SERIAL_RING_SIZE - at);
  std::memcpy(out, r.buf + at, static_cast<size_t>(first));
  std::memcpy(out + first, r.buf, static_cast<size_t>(n - first));
}
void ring_copy_in(serial_ring& r, int at, const uint8_t* in, int n) {
  const int first = std::min(n, SERIAL_RING_SIZE - at);
  std::memcpy(r.buf + at, in, static_cast<size_t>(first));
  std::memcpy(r.buf, in + first, static_cast<size_t>(n - first));
}

int assemble(frame_assembler& a, uint8_t byte, uint8_t* frame);

// A frame that failed its check may have begun at a stray 0xA0: look for a
// start among its later bytes.  Eight bytes can never complete a frame.
void resync(frame_assembler& a) {
  // Example: the check fails and byte 4 was a stray 0xA0. Bytes 1 to 3 are dropped, bytes 4 to 8
  // become a new frame's first five (state 5), and the next four received bytes complete it.
  uint8_t rest[PTZ_FRAME_LEN - 1];
  std::memcpy(rest, a.buf + 1, sizeof rest);
  a.state = 0;
  for (uint8_t b : rest) assemble(a, b, nullptr);
}

int assemble(frame_assembler& a, uint8_t byte, uint8_t* frame) {
  if (a.state == 0) {
    if (byte != PTZ_FRAME_START) return 0;
    a.buf[0] = byte;
    a.state = 1;
    return 0;
  }
  a.buf[a.state] = byte;
  if (a.state < PTZ_FRAME_LEN - 1) {
    ++a.state;
    return 0;
  }
  a.state = 0;
  const uint8_t check = ptz_frame_checksum(a.buf);
  // Byte 8 of the loop-back pattern is no check, so a frame with command 0xA3 is taken whatever
  // its last byte.
  if (byte != check && a.buf[3] != PTZ_FRAME_DIAG_LOOPBACK) {
    TRACE_ERR("frame %02x %02x %02x %02x .. dropped: check byte %02x, expected %02x\n", a.buf[0], a.buf[1], a.buf[2],
              a.buf[3], byte, check);
    resync(a);
    return 0;
  }
  // Stores the computed check in byte 8. For a frame that passed the check this changes nothing;
  // for the loop-back pattern it makes the delivered frame carry a valid check.
  a.buf[PTZ_FRAME_LEN - 1] = check;
  if (frame) std::memcpy(frame, a.buf, PTZ_FRAME_LEN);
  return 1;
}

}  // namespace

// Runs entirely under s_init_lock, so two callers cannot both start a receive thread; after one
// success every later call returns 0 at once.
int mid_serial_init() {
  std::lock_guard<std::mutex> g(s_init_lock);
  if (s_inited) return 0;
  if (plat_access(PTZ_DEV_PATH, F_OK) != 0 &&
      plat_mknod(PTZ_DEV_PATH, S_IFCHR | 0660, makedev(PTZ_DEV_MAJOR, PTZ_DEV_MINOR)) != 0) {
    TRACE_ERR("cannot make %s: %s\n", PTZ_DEV_PATH, std::strerror(errno));
    return -1;
  }
  plat_fd fd(plat_open(PTZ_DEV_PATH, O_RDWR));
  if (!fd.ok()) {
    TRACE_ERR("cannot open %s: %s\n", PTZ_DEV_PATH, std::strerror(errno));
    return -1;
  }
  if (::pipe2(s_stop_pipe, O_CLOEXEC) != 0) {
    TRACE_ERR("no pipe for the receive thread: %s\n", std::strerror(errno));
    return -1;
  }
  {
    // Clears a down flag left by an earlier mid_serial_shutdown, so readers wait again instead of
    // returning -1.
    std::lock_guard<std::mutex> d(s_data.lock);
    s_data.value = 0;
    s_data.down = false;
  }
  // Stored only after the pipe exists, so each earlier failure leaves s_fd at -1 and senders
  // report the port as not open.
  s_fd.store(fd.release());
  s_rx_stop.store(false);
  if (const int rc = s_rx_thread.start(serial_rx_thread); rc != 0) {
    TRACE_ERR("the RS-485 receive thread cannot start (%d)\n", rc);
    plat_fd(s_fd.exchange(-1)).reset();
    for (int& p : s_stop_pipe) {
      ::close(p);
      p = -1;
    }
    return -1;
  }
  s_inited = true;
  return 0;
}

// The hex dump is printed under s_tx_lock and before the descriptor check, so dumps appear in send
// order and a frame lost to a closed port is still shown.
int mid_serial_tx(const uint8_t* bytes, int n) {
  if (!bytes || n < 0) return -1;
  std::lock_guard<std::mutex> g(s_tx_lock);
  std::string line;
  char head[128];
  std::snprintf(head, sizeof head, "[%s:%d %s]", dvr_base_name(__FILE__), __LINE__, __func__);
  line = head;
  for (int i = 0; i < n; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x ", bytes[i]);
    line += b;
  }
  line += '\n';
  std::fputs(line.c_str(), stdout);

  const int fd = s_fd.load();
  if (fd < 0) {
    TRACE_ERR("%s is not open: %d bytes lost\n", PTZ_DEV_PATH, n);
    return -1;
  }
  const ssize_t w = plat_write(fd, bytes, static_cast<size_t>(n));
  if (w != n) {
    TRACE_ERR("write to %s: %zd of %d bytes (%s)\n", PTZ_DEV_PATH, w, n, w < 0 ? std::strerror(errno) : "short");
    return -1;
  }
  return 0;
}

// Example: 990 bytes waiting and a put of 20 keep 10 and drop 10 with one trace; a later put that
// fits clears overrun, so the next overflow is traced again. A negative n counts as 0.
int serial_ring_put(const uint8_t* bytes, int n) {
  if (n < 0) n = 0;
  int keep;
  {
    std::lock_guard<std::mutex> g(s_ring.lock);
    keep = std::min(n, SERIAL_RING_SIZE - s_ring.count);
    ring_copy_in(s_ring, s_ring.wr, bytes, keep);
    s_ring.count += keep;
    s_ring.wr = (s_ring.wr + keep) % SERIAL_RING_SIZE;
    if (keep < n) {
      if (!s_ring.overrun)
        TRACE_ERR("receive ring full: %d of %d bytes dropped (%d waiting)\n", n - keep, n, s_ring.count);
      s_ring.overrun = true;
    } else {
      s_ring.overrun = false;
    }
  }
  sem_post();
  return keep;
}

int serial_read(uint8_t* buffer, int n) {
  if (!buffer || n <= 0) return 0;
  if (!sem_wait()) return -1;
  std::lock_guard<std::mutex> g(s_ring.lock);
  int take = s_ring.count;
  // Emptying the ring also empties the semaphore, since the bytes of every delivery counted so far
  // are taken now. A put whose bytes went in before this copy but whose post comes after it leaves
  // a count with an empty ring, and the next call returns 0.
  if (take <= n) {
    std::lock_guard<std::mutex> d(s_data.lock);
    s_data.value = 0;
  } else {
    take = n;
  }
  ring_copy_out(s_ring, s_ring.rd, buffer, take);
  s_ring.rd = (s_ring.rd + take) % SERIAL_RING_SIZE;
  s_ring.count -= take;
  return take;
}

// Both requests are made even when the first is refused; the result is -1 if either one was.
int serial_set_params(int baud, int data, int stop, int parity, int mode) {
  ptz_line_settings s;
  s.baud = static_cast<uint32_t>(baud);
  s.data = static_cast<uint32_t>(data);
  s.stop = static_cast<uint32_t>(stop);
  s.parity = static_cast<uint32_t>(parity);
  s.mode = static_cast<uint32_t>(mode);
  std::lock_guard<std::mutex> g(s_tx_lock);
  const int fd = s_fd.load();
  if (fd < 0) {
    TRACE_ERR("%s is not open: line settings not set\n", PTZ_DEV_PATH);
    return -1;
  }
  int rc = 1;
  if (plat_ioctl(fd, PTZ_IOC_SET_LINE, static_cast<void*>(&s)) != 0) {
    TRACE_ERR("line settings %d %d %d %d refused: %s\n", baud, data, stop, parity, std::strerror(errno));
    rc = -1;
  }
  if (plat_ioctl(fd, PTZ_IOC_SET_MODE, static_cast<void*>(&s.mode)) != 0) {
    TRACE_ERR("line mode %d refused: %s\n", mode, std::strerror(errno));
    rc = -1;
  }
  return rc;
}

// Example: baud index 4 gives 9600, and index 7, outside the table, also gives 9600. Parity and
// mode are copied without a check.
void serial_line_from_conf(int baud_index, int data_index, int stop_index, int parity, int mode, ptz_line_settings* s) {
  static const uint32_t kBaud[] = {600, 1200, 2400, 4800, 9600, 19200, 38400};
  static const uint32_t kData[] = {7, 8};
  static const uint32_t kStop[] = {1, 2};
  s->baud = baud_index >= 0 && baud_index < 7 ? kBaud[baud_index] : 9600;
  s->data = data_index >= 0 && data_index < 2 ? kData[data_index] : 8;
  s->stop = stop_index >= 0 && stop_index < 2 ? kStop[stop_index] : 1;
  s->parity = static_cast<uint32_t>(parity);
  s->mode = static_cast<uint32_t>(mode);
}

// Example: bytes 1 to 7 summing to 0x110 keep 0x10 in eight bits, so the check byte is 0xEF.
uint8_t ptz_frame_checksum(const uint8_t* frame) {
  uint8_t sum = 0;
  for (int i = 1; i <= 7; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
  return static_cast<uint8_t>(0xFF - sum);
}

int ptz_frame_assemble(uint8_t byte, uint8_t* frame) { return assemble(s_asm, byte, frame); }

// The receive thread is joined first, then readers are woken (serial_read returns -1), then the
// descriptor is swapped out under s_tx_lock so no write or ioctl uses it while it closes, and the
// ring is cleared last so a new init starts empty.
void mid_serial_shutdown() {
  std::lock_guard<std::mutex> g(s_init_lock);
  if (s_rx_thread.joinable()) {
    s_rx_stop.store(true);
    const char b = 1;
    ssize_t w = ::write(s_stop_pipe[1], &b, 1);
    (void)w;
    s_rx_thread.join();
  }
  {
    std::lock_guard<std::mutex> d(s_data.lock);
    s_data.down = true;
    s_data.value = 0;
    s_data.cv.notify_all();
  }
  {
    std::lock_guard<std::mutex> t(s_tx_lock);
    const int fd = s_fd.exchange(-1);
    if (fd >= 0) plat_close(fd);
  }
  for (int& p : s_stop_pipe) {
    if (p >= 0) ::close(p);
    p = -1;
  }
  {
    std::lock_guard<std::mutex> r(s_ring.lock);
    s_ring.rd = s_ring.wr = s_ring.count = 0;
    s_ring.overrun = false;
  }
  s_asm.state = 0;
  s_inited = false;
}

int serial_ring_count() {
  std::lock_guard<std::mutex> g(s_ring.lock);
  return s_ring.count;
}
