// The RS-485 line behind /dev/ptz on the host (interface: devif_ptz.h).
//
// The line is a pseudo-terminal pair (a socket pair where no pseudo-terminal
// can be had).  The recorder's side of the device is the pair's master; its
// other end, the "far end", is where the cameras and the system keyboard
// sit: a person or an outside program opens the terminal named by
// far_end_path() (the simulated board links it as $DVR_ROOT/sim/rs485) and
// reads what the recorder sends and types what the keyboard would send; a
// test uses send() and far_end_read() or the log.
//
// What the recorder did on the line is kept in one ordered log: every write
// (its bytes) and every settings request (the five-word block of
// PTZ_IOC_SET_LINE, the mode word of PTZ_IOC_SET_MODE).  The speed and the
// stop bits are also put on the terminal, so `stty -F <far end>` shows them
// (a pseudo-terminal keeps no parity or character size); the bytes pass
// unchanged whatever the settings (7 data bits do not strip the eighth bit).
//
// Bytes the recorder sends and nobody reads on the far end pile up in the
// terminal; when it stays full for 100 ms they are discarded (they stay in
// the log).  A far-end send waits up to 5 s for room.
// In loop-back mode every byte the recorder sends also comes back to it, as
// with the factory test plug.  set_error() makes poll() report an error
// condition on the port.  shutdown() makes reads, writes and requests fail
// with -ENODEV and poll() report nothing.
//
// A poll of the port sleeps on wait_fd(), readable while bytes wait for the
// recorder or the error condition is set, as the driver's wait queue would:
// the receive thread is woken by the line, not every few milliseconds.
// polls() counts the recorder's looks at the port's readiness.
#pragma once

#include <sys/time.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devif_ptz.h"
#include "plat_dev.h"
#include "sim_device_log.h"

class sim_ptz : public plat_device {
 public:
  static constexpr size_t max_log = 20000;

  enum class entry_kind { tx, line, mode };
  struct log_entry {
    uint64_t seq = 0;        // running number since start (not reset by clear)
    struct timeval wall {};  // board clock when it happened
    entry_kind kind = entry_kind::tx;
    std::vector<uint8_t> bytes;    // tx: the bytes of one write
    ptz_line_settings settings{};  // line: the block; mode: the word in .mode
  };

  sim_ptz();
  ~sim_ptz() override;
  sim_ptz(const sim_ptz&) = delete;
  sim_ptz& operator=(const sim_ptz&) = delete;

  // Device side (plat_device).
  int open(plat_dev_file& f) override;
  ssize_t read(plat_dev_file& f, void* buf, size_t n) override;
  ssize_t write(plat_dev_file& f, const void* buf, size_t n) override;
  int ioctl(plat_dev_file& f, unsigned long req, unsigned long arg) override;
  short poll(plat_dev_file& f, short events) override;
  int wait_fd(plat_dev_file& f) override;
  void shutdown() override;

  // Far end.  send() puts bytes on the line towards the recorder: 0, or -1
  // when the line is down or the bytes could not all be sent in time.
  int send(const uint8_t* bytes, size_t n);
  // Reads what the recorder sent, waiting up to timeout_ms for the first
  // byte; the count (0 on time-out), -1 on failure.
  ssize_t far_end_read(uint8_t* buf, size_t n, int timeout_ms);
  // Discards what the recorder sent and nobody read yet.
  void far_end_flush();
  // Path of the far end's terminal ("" with a socket pair).
  std::string far_end_path() const;

  // The log, as for the microcontroller (sim_micom.h).
  std::vector<log_entry> log() const;
  std::vector<log_entry> take_log();
  void clear_log();
  uint64_t dropped() const;
  // Every byte the recorder wrote that is still in the log, in order.
  std::vector<uint8_t> sent_bytes() const;
  // Waits (real time) until the log holds at least n entries.
  bool wait_log(size_t n, int timeout_ms) const;

  // Settings of the last requests (valid once has_settings()).
  bool has_settings() const;
  ptz_line_settings settings() const;

  void set_loopback(bool on);
  bool loopback() const;
  void set_error(bool on);
  void set_fail_open(bool fail);
  // poll() calls of the recorder's side since the line was made.
  uint64_t polls() const;

 private:
  void add_log(log_entry e);
  void make_wait_fd();
  void apply_termios(const ptz_line_settings& s);
  ssize_t write_line(int fd, const uint8_t* p, size_t n, int wait_ms, bool may_discard);

  mutable std::mutex lock_;
  mutable std::condition_variable cv_;
  std::mutex send_lock_;  // one far-end send at a time
  int master_ = -1;       // the recorder's side
  int far_ = -1;          // the far end, kept open so the line never hangs up
  int error_fd_ = -1;     // an event descriptor, readable while error_ is set
  int wait_fd_ = -1;      // epoll over master_ (until shutdown) and error_fd_
  bool is_pty_ = false;
  std::string far_path_;
  bool down_ = false;
  bool error_ = false;
  bool fail_open_ = false;
  bool loopback_ = false;
  bool has_settings_ = false;
  uint64_t polls_ = 0;
  ptz_line_settings settings_{};
  sim_device_log<log_entry> log_{max_log};
};

// Creates a line and registers it as "/dev/ptz".  When `link_path` (a host
// path) is given and the line is a pseudo-terminal, a symbolic link there
// names its far end.
std::shared_ptr<sim_ptz> sim_ptz_install(const std::string& link_path = "");
// The line registered last by sim_ptz_install (null before).
std::shared_ptr<sim_ptz> sim_ptz_get();

// One log entry as a text line:
//   "<seq> <sec>.<usec> tx <len> <hex bytes>"
//   "<seq> <sec>.<usec> line <baud> <data> <stop> <parity> <mode>"
//   "<seq> <sec>.<usec> mode <mode>"
std::string sim_ptz_format(const sim_ptz::log_entry& e);

// Registers the control-socket commands of the line (rs485, rs485-send,
// rs485-line, rs485-loop).
void sim_control_register_ptz();
