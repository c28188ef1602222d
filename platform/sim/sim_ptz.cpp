/*
 * Simulates the recorder's RS-485 port as a registered device: the recorder reads and writes the
 * master side of a pseudo-terminal, or one end of a Unix socket pair when no pseudo-terminal
 * opens, while the far end stands for keyboards and cameras. Each write and line or mode request
 * is logged under lock_, and cv_ wakes wait_log. wait_fd_ is an epoll set over the master and an
 * eventfd, so a waiter wakes on input or when set_error raises the error state. sim_ptz_install
 * keeps one instance for sim_ptz_get, which the control-socket commands at the end use.
 */
#include "sim_ptz.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat_clock.h"
#include "sim_control.h"

namespace {
// Guards s_inst only; each line has its own lock_.
std::mutex s_inst_lock;

// How long a full line may hold up a write of the recorder (then the far
// end's unread bytes are discarded) and one of the far end.
constexpr int kTxWaitMs = 100;
// The far end's sends may wait far longer than the recorder's writes, and are never discarded.
constexpr int kSendWaitMs = 5000;
// The line the last sim_ptz_install made; each install replaces it.
std::shared_ptr<sim_ptz> s_inst;

// Unlisted rates give B0, which apply_termios takes as leave the speed as it is.
speed_t speed_of(uint32_t baud) {
  switch (baud) {
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    default:
      return B0;
  }
}

// Keeps the descriptor's other flags; -1 when they cannot be read.
int set_nonblock(int fd) {
  const int fl = ::fcntl(fd, F_GETFL);
  return fl < 0 ? -1 : ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// Opens a pseudo-terminal pair in raw mode: master and far end, and the far
// end's path.  0 or -1.
int open_pty(int* master, int* far, std::string* path) {
  // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
  const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return -1;
  char name[128];
  // The slave side can be opened only after grantpt and unlockpt; ptsname_r gives its path for the
  // link.
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
    ::close(m);
    return -1;
  }
  // The far end is held open here, so the line exists with no outside program attached; another
  // program can open the same path too.
  const int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s < 0) {
    ::close(m);
    return -1;
  }
  struct termios t;
  // If the attributes cannot be read the terminal keeps its defaults; this is not treated as a
  // failure.
  if (::tcgetattr(s, &t) == 0) {
    ::cfmakeraw(&t);
    // Raw mode passes every byte unchanged with no echo; CLOCAL ignores the modem lines.
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&t, B9600);
    ::tcsetattr(s, TCSANOW, &t);
  }
  // Both sides non-blocking, so a full line makes write return EAGAIN instead of blocking while
  // lock_ is held.
  set_nonblock(m);
  set_nonblock(s);
  *master = m;
  *far = s;
  *path = name;
  return 0;
}
}  // namespace

// Tries a pseudo-terminal first; the socket-pair fallback leaves is_pty_ false and far_path_
// empty, so no terminal settings and no link.
sim_ptz::sim_ptz() {
  int sv[2];
  if (open_pty(&master_, &far_, &far_path_) == 0) {
    is_pty_ = true;
  } else if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sv) == 0) {
    master_ = sv[0];
    far_ = sv[1];
  } else {
    std::fprintf(stderr, "simulated RS-485 line: no pseudo-terminal and no socket pair: %s\n", std::strerror(errno));
    // With neither, open() reports -ENODEV while master_ is negative.
    return;
  }
  // Built only once master_ exists, since the epoll set watches it.
  make_wait_fd();
}

sim_ptz::~sim_ptz() {
  for (int fd : {wait_fd_, error_fd_, master_, far_})
    if (fd >= 0) ::close(fd);
}

// Without the descriptors a poll of the port looks at it every few
// milliseconds instead.
void sim_ptz::make_wait_fd() {
  // The eventfd's counter mirrors error_: set_error writes 1 to raise it and reads it back to
  // clear it.
  error_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  wait_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  struct epoll_event in = {};
  in.events = EPOLLIN;
  // Both registrations must succeed; otherwise both descriptors are closed and set to -1, and
  // wait_fd returns -1.
  if (error_fd_ >= 0 && wait_fd_ >= 0 && ::epoll_ctl(wait_fd_, EPOLL_CTL_ADD, master_, &in) == 0 &&
      ::epoll_ctl(wait_fd_, EPOLL_CTL_ADD, error_fd_, &in) == 0)
    return;
  std::fprintf(stderr, "simulated RS-485 line: no wait descriptor: %s\n", std::strerror(errno));
  for (int* fd : {&wait_fd_, &error_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// fail_open_ lets a test make opening fail; a shut-down line also refuses.
int sim_ptz::open(plat_dev_file&) {
  std::lock_guard<std::mutex> g(lock_);
  if (fail_open_ || master_ < 0) return -ENODEV;
  return down_ ? -ENODEV : 0;
}

void sim_ptz::add_log(log_entry e) {
  // lock_ held by the caller
  log_.add(std::move(e));
  // Wakes wait_log, which waits for the log to reach a size.
  cv_.notify_all();
}

// Returns the bytes written, which can be fewer than n; waits restarts after any progress.
ssize_t sim_ptz::write_line(int fd, const uint8_t* p, size_t n, int wait_ms, bool may_discard) {
  size_t done = 0;
  int waits = 0, discards = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, p + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      waits = 0;
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    // Any error other than a full line ends the write with the count so far.
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    // Full: give the other side a moment to read, then (for the recorder's
    // bytes) make room by discarding what nobody read on the far end.
    struct pollfd q = {fd, POLLOUT, 0};
    // Up to five polls of wait_ms / 5 + 1 ms: for the recorder's 100 ms that is 21 ms each, about
    // 105 ms before a discard; for sends 1001 ms each, about 5 s.
    if (waits++ < 5 && ::poll(&q, 1, wait_ms / 5 + 1) > 0) continue;
    // At most two flushes of the far end; on the third stall the rest of the bytes are dropped.
    if (!may_discard || discards++ >= 2) break;
    far_end_flush();
    waits = 0;
  }
  return static_cast<ssize_t>(done);
}

// A failed read becomes a negative errno, -EAGAIN when nothing is pending; 0 passes through
// unchanged.
ssize_t sim_ptz::read(plat_dev_file&, void* buf, size_t n) {
  std::lock_guard<std::mutex> g(lock_);
  if (down_) return -ENODEV;
  const ssize_t r = ::read(master_, buf, n);
  if (r >= 0) return r;
  return errno == EAGAIN || errno == EWOULDBLOCK ? -EAGAIN : -errno;
}

// Logs the whole buffer before writing and always reports n, so the recorder never sees a short
// write even when the line dropped bytes.
ssize_t sim_ptz::write(plat_dev_file&, const void* buf, size_t n) {
  const auto* p = static_cast<const uint8_t*>(buf);
  std::lock_guard<std::mutex> g(lock_);
  if (down_) return -ENODEV;
  log_entry e;
  e.kind = entry_kind::tx;
  e.bytes.assign(p, p + n);
  add_log(std::move(e));
  write_line(master_, p, n, kTxWaitMs, true);
  // Writing to the far end makes the bytes readable on the master, as a loop-back plug would; a
  // full far end drops them after five 1 ms polls.
  if (loopback_) write_line(far_, p, n, 0, false);
  return static_cast<ssize_t>(n);
}

// Applies only to a pseudo-terminal; a stop value other than 1 or 2 and an unlisted rate leave the
// terminal's current values.
void sim_ptz::apply_termios(const ptz_line_settings& s) {
  // lock_ held by the caller.  A pseudo-terminal has no parity and always 8
  // bits a character, so only the speed and the stop bits are shown there.
  struct termios t;
  if (!is_pty_ || ::tcgetattr(far_, &t) != 0) return;
  const speed_t sp = speed_of(s.baud);
  if (sp != B0) ::cfsetspeed(&t, sp);
  if (s.stop == 1 || s.stop == 2) t.c_cflag = s.stop == 2 ? (t.c_cflag | CSTOPB) : (t.c_cflag & ~CSTOPB);
  ::tcsetattr(far_, TCSANOW, &t);
}

// arg points at a whole ptz_line_settings for SET_LINE, or at its mode field alone for SET_MODE.
int sim_ptz::ioctl(plat_dev_file&, unsigned long req, unsigned long arg) {
  std::lock_guard<std::mutex> g(lock_);
  if (down_) return -ENODEV;
  if (req != PTZ_IOC_SET_LINE && req != PTZ_IOC_SET_MODE) return -ENOTTY;
  if (arg == 0) return -EFAULT;
  log_entry e;
  if (req == PTZ_IOC_SET_LINE) {
    std::memcpy(&e.settings, reinterpret_cast<const void*>(arg), sizeof e.settings);
    e.kind = entry_kind::line;
    settings_ = e.settings;
    has_settings_ = true;
    apply_termios(settings_);
  } else {
    std::memcpy(&e.settings.mode, reinterpret_cast<const void*>(arg), sizeof e.settings.mode);
    e.kind = entry_kind::mode;
    // A mode request changes settings_.mode only: has_settings_ and the terminal stay as they
    // were.
    settings_.mode = e.settings.mode;
  }
  add_log(std::move(e));
  return 0;
}

// The error state wins over shutdown; POLLIN is reported only when the caller asked for it, and
// polls_ counts every call.
short sim_ptz::poll(plat_dev_file&, short events) {
  std::lock_guard<std::mutex> g(lock_);
  ++polls_;
  if (error_) return POLLERR;
  if (down_) return 0;
  struct pollfd p = {master_, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) return static_cast<short>(events & POLLIN);
  return 0;
}

int sim_ptz::wait_fd(plat_dev_file&) { return wait_fd_; }

// The epoll removal happens only on the first call, so repeated shutdowns are harmless.
void sim_ptz::shutdown() {
  std::lock_guard<std::mutex> g(lock_);
  // Input no longer makes the port ready (an error still does).
  if (!down_ && wait_fd_ >= 0) ::epoll_ctl(wait_fd_, EPOLL_CTL_DEL, master_, nullptr);
  down_ = true;
  cv_.notify_all();
}

// down_ is checked under lock_, which is then released; send_lock_ keeps concurrent senders from
// interleaving their bytes.
int sim_ptz::send(const uint8_t* bytes, size_t n) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (down_ || far_ < 0) return -1;
  }
  // Not under lock_: the recorder's side must stay readable meanwhile.
  std::lock_guard<std::mutex> g(send_lock_);
  // 0 only when every byte went in within the roughly five-second wait.
  return write_line(far_, bytes, n, kSendWaitMs, false) == static_cast<ssize_t>(n) ? 0 : -1;
}

// 0 on timeout or when the read finds nothing after all; a poll failure returns its -1.
ssize_t sim_ptz::far_end_read(uint8_t* buf, size_t n, int timeout_ms) {
  struct pollfd p = {far_, POLLIN, 0};
  const int rc = ::poll(&p, 1, timeout_ms);
  if (rc <= 0) return rc;
  const ssize_t r = ::read(far_, buf, n);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return r;
}

// A pseudo-terminal discards its unread input with tcflush; a socket is drained by reading until
// it is empty or reports an error.
void sim_ptz::far_end_flush() {
  if (is_pty_) {
    ::tcflush(far_, TCIFLUSH);
    return;
  }
  uint8_t junk[4096];
  while (::read(far_, junk, sizeof junk) > 0) {
  }
}

std::string sim_ptz::far_end_path() const { return far_path_; }

std::vector<sim_ptz::log_entry> sim_ptz::log() const {
  std::lock_guard<std::mutex> g(lock_);
  return log_.snapshot();
}

// Unlike log(), empties the log it returns.
std::vector<sim_ptz::log_entry> sim_ptz::take_log() {
  std::lock_guard<std::mutex> g(lock_);
  return log_.take();
}

void sim_ptz::clear_log() {
  std::lock_guard<std::mutex> g(lock_);
  log_.clear();
}

uint64_t sim_ptz::dropped() const {
  std::lock_guard<std::mutex> g(lock_);
  return log_.dropped();
}

// The recorder's written bytes in order, from the entries still held.
std::vector<uint8_t> sim_ptz::sent_bytes() const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<uint8_t> out;
  for (const auto& e : log_.entries())
    if (e.kind == entry_kind::tx) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
  return out;
}

// False when the timeout passes first.
bool sim_ptz::wait_log(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> g(lock_);
  return cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return log_.size() >= n; });
}

bool sim_ptz::has_settings() const {
  std::lock_guard<std::mutex> g(lock_);
  return has_settings_;
}

ptz_line_settings sim_ptz::settings() const {
  std::lock_guard<std::mutex> g(lock_);
  return settings_;
}

void sim_ptz::set_loopback(bool on) {
  std::lock_guard<std::mutex> g(lock_);
  loopback_ = on;
}

bool sim_ptz::loopback() const {
  std::lock_guard<std::mutex> g(lock_);
  return loopback_;
}

void sim_ptz::set_error(bool on) {
  std::lock_guard<std::mutex> g(lock_);
  // Touching the eventfd only on a change keeps its counter at 0 or 1, so a single read clears it.
  if (on != error_ && error_fd_ >= 0) {
    uint64_t v = 1;
    const ssize_t rc = on ? ::write(error_fd_, &v, sizeof v) : ::read(error_fd_, &v, sizeof v);
    if (rc != static_cast<ssize_t>(sizeof v))
      std::fprintf(stderr, "simulated RS-485 line: error state not signalled: %s\n", std::strerror(errno));
  }
  error_ = on;
}

void sim_ptz::set_fail_open(bool fail) {
  std::lock_guard<std::mutex> g(lock_);
  fail_open_ = fail;
}

uint64_t sim_ptz::polls() const {
  std::lock_guard<std::mutex> g(lock_);
  return polls_;
}

// The device is registered before the link is made; an old link is removed first so symlink does
// not fail with EEXIST.
std::shared_ptr<sim_ptz> sim_ptz_install(const std::string& link_path) {
  auto line = std::make_shared<sim_ptz>();
  plat_dev_register(PTZ_DEV_PATH, line);
  if (!link_path.empty()) {
    ::unlink(link_path.c_str());
    const std::string far = line->far_end_path();
    // The socket-pair fallback has no path, so no link is made then.
    if (!far.empty() && ::symlink(far.c_str(), link_path.c_str()) != 0)
      std::fprintf(stderr, "simulated RS-485 line: cannot link %s: %s\n", link_path.c_str(), std::strerror(errno));
  }
  std::lock_guard<std::mutex> g(s_inst_lock);
  s_inst = line;
  return line;
}

std::shared_ptr<sim_ptz> sim_ptz_get() {
  std::lock_guard<std::mutex> g(s_inst_lock);
  return s_inst;
}

// A line entry prints baud, data, stop, parity and mode in that order; a tx entry prints its byte
// count and the bytes in hex.
std::string sim_ptz_format(const sim_ptz::log_entry& e) {
  const std::string head = sim_log_line_head(e.seq, e.wall);
  const ptz_line_settings& p = e.settings;
  char body[96];
  switch (e.kind) {
    case sim_ptz::entry_kind::line:
      std::snprintf(body, sizeof body, "line %u %u %u %u %u", p.baud, p.data, p.stop, p.parity, p.mode);
      return head + body;
    case sim_ptz::entry_kind::mode:
      std::snprintf(body, sizeof body, "mode %u", p.mode);
      return head + body;
    case sim_ptz::entry_kind::tx:
      break;
  }
  return head + "tx " + std::to_string(e.bytes.size()) + " " + sim_log_hex(e.bytes);
}

// --- control-socket commands -----------------------------------------------

namespace {

std::shared_ptr<sim_ptz> line_or_error(std::string& err) {
  auto l = sim_ptz_get();
  if (!l) err = "no RS-485 line";
  return l;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Words of hex digits ("a0 05 01 1a" or "a005011a"), two digits a byte.
bool parse_hex_words(const std::vector<std::string>& words, std::vector<uint8_t>* out) {
  for (const auto& w : words) {
    const size_t start = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X') ? 2 : 0;
    // Rejects odd digit counts and words that are only a prefix.
    if ((w.size() - start) % 2 != 0 || w.size() == start) return false;
    for (size_t i = start; i < w.size(); i += 2) {
      const int hi = hex_digit(w[i]), lo = hex_digit(w[i + 1]);
      if (hi < 0 || lo < 0) return false;
      // << binds tighter than |, so hi fills the upper four bits.
      out->push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
  }
  return true;
}

int cmd_rs485(const std::vector<std::string>& a, std::string& out, std::string& err) {
  bool clear = false;
  if (a.size() == 1 && a[0] == "clear") {
    clear = true;
  } else if (!a.empty()) {
    err = "usage: rs485 [clear]";
    return -1;
  }
  auto l = line_or_error(err);
  if (!l) return -1;
  if (uint64_t lost = l->dropped()) out += "# " + std::to_string(lost) + " older entries dropped\n";
  // With clear, the printed entries are taken out of the log; the dropped count is printed first.
  for (const auto& e : clear ? l->take_log() : l->log()) out += sim_ptz_format(e) + "\n";
  return 0;
}

int cmd_rs485_send(const std::vector<std::string>& a, std::string& out, std::string& err) {
  std::vector<uint8_t> bytes;
  if (a.empty() || !parse_hex_words(a, &bytes)) {
    err = "usage: rs485-send <hex bytes>, e.g. a0 05 01 1a ff ff ff ff 44";
    return -1;
  }
  auto l = line_or_error(err);
  if (!l) return -1;
  // Fails when the line is down or the far end did not take every byte in time.
  if (l->send(bytes.data(), bytes.size()) != 0) {
    err = "the line did not take the bytes";
    return -1;
  }
  out += "sent " + std::to_string(bytes.size()) + " byte(s)\n";
  return 0;
}

int cmd_rs485_line(const std::vector<std::string>& a, std::string& out, std::string& err) {
  if (!a.empty()) {
    err = "usage: rs485-line";
    return -1;
  }
  auto l = line_or_error(err);
  if (!l) return -1;
  const std::string far = l->far_end_path();
  // The socket-pair fallback has no far-end path and prints none.
  out += "far-end " + (far.empty() ? std::string("none") : far) + "\n";
  if (l->has_settings()) {
    const ptz_line_settings s = l->settings();
    char b[96];
    std::snprintf(b, sizeof b, "settings %u %u %u %u %u\n", s.baud, s.data, s.stop, s.parity, s.mode);
    out += b;
  } else {
    // Shown until the recorder sends a full line request; mode requests alone do not count.
    out += "settings none\n";
  }
  out += std::string("loopback ") + (l->loopback() ? "on" : "off") + "\n";
  return 0;
}

int cmd_rs485_loop(const std::vector<std::string>& a, std::string&, std::string& err) {
  if (a.size() != 1 || (a[0] != "on" && a[0] != "off")) {
    err = "usage: rs485-loop on|off";
    return -1;
  }
  auto l = line_or_error(err);
  if (!l) return -1;
  // Only the recorder's later writes are affected.
  l->set_loopback(a[0] == "on");
  return 0;
}

}  // namespace

void sim_control_register_ptz() {
  static const sim_control_command kCmds[] = {
      {"rs485", "[clear]",
       "what the recorder did on the RS-485 line: bytes sent and settings requested (clear: and forgets them)",
       cmd_rs485},
      {"rs485-send", "<hex bytes>", "bytes from the far end of the RS-485 line (keyboard, cameras) to the recorder",
       cmd_rs485_send},
      {"rs485-line", "", "the far end's terminal, the line settings last requested and the loop-back state",
       cmd_rs485_line},
      {"rs485-loop", "on|off", "loop-back plug on the RS-485 line: what the recorder sends comes back to it",
       cmd_rs485_loop},
  };
  // Each row of the static table is handed to sim_control_register in turn.
  for (const auto& c : kCmds) sim_control_register(c);
}
