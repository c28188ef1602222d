/*
 * Runs a line-based command server on a Unix stream socket for driving the simulated board.
 * Modules add handlers with sim_control_register, and sim_control_execute splits a line into
 * words, finds the handler by its first word and ends the reply with "ok" or "error ...".
 * sim_control_start binds the socket and starts one thread in serve, which polls a wake pipe, the
 * listener and up to eight clients; sim_control_stop writes to the pipe, joins the thread and
 * removes the socket file. The microcontroller, post, search and clock commands live here too.
 */
#include "sim_control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "plat_board.h"
#include "plat_clock.h"
#include "plat_thread.h"
#include "sim_micom.h"

namespace {

std::mutex s_reg_lock;
// A function-local static, so registration works whatever order static initializers run in; every
// access holds s_reg_lock.
std::vector<sim_control_command>& registry() {
  static std::vector<sim_control_command> r;
  return r;
}

// Server state; s_srv_lock guards start/stop only, the thread owns the rest.
std::mutex s_srv_lock;
// The server thread, the listening socket, the wake pipe (read end polled by serve, write end used
// by sim_control_stop) and the socket path to unlink on stop.
std::thread s_thread;
int s_listen_fd = -1;
int s_wake[2] = {-1, -1};
std::string s_path;

constexpr size_t kMaxClients = 8;
constexpr size_t kMaxLine = 4096;

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  std::string s;
  while (in >> s) w.push_back(s);
  return w;
}

// Copies the registry under the lock and sorts the copy by name outside it. Name plus usage is
// padded to 28 columns before the help text, so "clock" is followed by 23 spaces, then one more,
// then its help.
int cmd_help(const std::vector<std::string>&, std::string& out, std::string&) {
  std::vector<sim_control_command> cmds;
  {
    std::lock_guard<std::mutex> g(s_reg_lock);
    cmds = registry();
  }
  std::sort(cmds.begin(), cmds.end(),
            [](const sim_control_command& a, const sim_control_command& b) { return std::strcmp(a.name, b.name) < 0; });
  // One line per command, however long its text: a line cut at a fixed
  // width would lose its end and run into the next command's.
  for (const auto& c : cmds) {
    std::string line = std::string(c.name) + (c.usage && *c.usage ? std::string(" ") + c.usage : "");
    if (line.size() < 28) line.resize(28, ' ');
    out += line + " " + (c.help ? c.help : "") + "\n";
  }
  return 0;
}

// "help" is added the first time anything registers or executes; because registration replaces by
// name, a module may register its own "help" later.
void ensure_builtin() {
  // lock held by the caller
  for (const auto& c : registry())
    if (std::strcmp(c.name, "help") == 0) return;
  registry().push_back({"help", "", "lists the commands", cmd_help});
}

// Loops over partial sends. MSG_NOSIGNAL turns a closed peer into an error return instead of
// SIGPIPE, and any error silently ends the write.
void write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// buf holds bytes received after the last newline, waiting for the rest of their line.
struct client {
  int fd;
  std::string buf;
};

// p[0] is the wake pipe, p[1] the listener, and p[i] for i >= 2 is clients[i-2]. That mapping
// holds through the receive loop because a new client is appended after the existing ones and gets
// no pollfd until the next round, while removals wait until the loop ends.
void serve(int listen_fd, int wake_fd) {
  plat_set_thread_name("sim_control");
  std::vector<client> clients;
  for (;;) {
    std::vector<pollfd> p;
    p.push_back({wake_fd, POLLIN, 0});
    p.push_back({listen_fd, POLLIN, 0});
    for (const auto& c : clients) p.push_back({c.fd, POLLIN, 0});
    int n = ::poll(p.data(), p.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any event on the wake pipe, data or hangup, ends the server.
    if (p[0].revents) break;
    if (p[1].revents & POLLIN) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // A ninth connection gets one error line and is closed at once.
        if (clients.size() >= kMaxClients) {
          write_all(fd, "error too many clients\n");
          ::close(fd);
        } else {
          clients.push_back({fd, {}});
        }
      }
    }
    std::vector<int> gone;
    for (size_t i = 2; i < p.size(); ++i) {
      if (!p[i].revents) continue;
      client& c = clients[i - 2];
      char tmp[1024];
      ssize_t got = ::recv(c.fd, tmp, sizeof tmp, 0);
      // 0 means the peer closed and a negative value an error; either way the client is dropped
      // after this round.
      if (got <= 0) {
        gone.push_back(c.fd);
        continue;
      }
      c.buf.append(tmp, static_cast<size_t>(got));
      size_t nl;
      // Complete lines run in arrival order, each reply sent before the next line runs; a trailing
      // '\r' is removed for clients that end lines with CRLF.
      while ((nl = c.buf.find('\n')) != std::string::npos) {
        std::string line = c.buf.substr(0, nl);
        c.buf.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        write_all(c.fd, sim_control_execute(line));
      }
      // Only the unfinished tail counts, so a client that sends more than 4096 bytes without a
      // newline is told and dropped.
      if (c.buf.size() > kMaxLine) {
        write_all(c.fd, "error line too long\n");
        gone.push_back(c.fd);
      }
    }
    for (int fd : gone) {
      ::close(fd);
      clients.erase(std::remove_if(clients.begin(), clients.end(), [fd](const client& c) { return c.fd == fd; }),
                    clients.end());
    }
  }
  for (auto& c : clients) ::close(c.fd);
}

// --- commands of the simulated microcontroller -----------------------------

std::shared_ptr<sim_micom> micom_or_error(std::string& err) {
  // All microcontroller commands use the instance sim_micom_get returns now; null gives "no
  // microcontroller".
  auto m = sim_micom_get();
  if (!m) err = "no microcontroller";
  return m;
}

// key <code> [held [<repeats>]] [type <t>] [arg <a>]
int cmd_key(const std::vector<std::string>& a, std::string& out, std::string& err) {
  // Options come in any order after the code. "held" alone gives 5 repeats, while "held 3" gives
  // 3. A word after "held" that is not a number up to 100 is left to be read as the next option.
  unsigned long code, type = 1, arg = 0, repeats = 0;
  if (a.empty() || !sim_control_parse_uint(a[0], 255, &code)) {
    err = "usage: key <code> [held [<repeats>]] [type <t>] [arg <a>]";
    return -1;
  }
  for (size_t i = 1; i < a.size(); ++i) {
    if (a[i] == "held") {
      repeats = 5;
      if (i + 1 < a.size() && sim_control_parse_uint(a[i + 1], 100, &repeats)) ++i;
    } else if (a[i] == "type" && i + 1 < a.size() && sim_control_parse_uint(a[i + 1], 255, &type)) {
      ++i;
    } else if (a[i] == "arg" && i + 1 < a.size() && sim_control_parse_uint(a[i + 1], 255, &arg)) {
      ++i;
    } else {
      err = "bad word: " + a[i];
      return -1;
    }
  }
  auto m = micom_or_error(err);
  if (!m) return -1;
  // A held key is the same record repeated every 50 ms.
  for (unsigned long i = 0; i <= repeats; ++i)
    if (m->push_key(static_cast<uint8_t>(type), static_cast<uint8_t>(code), static_cast<uint8_t>(arg), i ? 50 : 0) !=
        0) {
      err = "key queue full";
      return -1;
    }
  out += "queued " + std::to_string(repeats + 1) + " key record(s)\n";
  return 0;
}

// Shared by alarm, motion and vloss: one number up to max, pushed through the given member
// function.
int report_cmd(const std::vector<std::string>& a, std::string& err, unsigned long max,
               int (sim_micom::*push)(uint16_t)) {
  unsigned long v;
  if (a.size() != 1 || !sim_control_parse_uint(a[0], max, &v)) {
    err = "usage: <mask>, decimal or 0x-hex";
    return -1;
  }
  auto m = micom_or_error(err);
  if (!m) return -1;
  if (((*m).*push)(static_cast<uint16_t>(v)) != 0) {
    err = "report queue full";
    return -1;
  }
  return 0;
}

int cmd_alarm(const std::vector<std::string>& a, std::string&, std::string& err) {
  return report_cmd(a, err, 0xFFFF, &sim_micom::push_alarm);
}
int cmd_motion(const std::vector<std::string>& a, std::string&, std::string& err) {
  return report_cmd(a, err, 0xFFFF, &sim_micom::push_motion);
}
int cmd_vloss(const std::vector<std::string>& a, std::string&, std::string& err) {
  return report_cmd(a, err, 0xFFFF, &sim_micom::push_vloss);
}
int cmd_fan(const std::vector<std::string>& a, std::string&, std::string& err) {
  unsigned long v;
  if (a.size() != 1 || !sim_control_parse_uint(a[0], 0xFF, &v)) {
    err = "usage: fan <status bits>";
    return -1;
  }
  auto m = micom_or_error(err);
  if (!m) return -1;
  if (m->push_fan(static_cast<uint8_t>(v)) != 0) {
    err = "report queue full";
    return -1;
  }
  return 0;
}

int cmd_frames(const std::vector<std::string>& a, std::string& out, std::string& err) {
  bool clear = false;
  if (a.size() == 1 && a[0] == "clear") {
    clear = true;
  } else if (!a.empty()) {
    err = "usage: frames [clear]";
    return -1;
  }
  auto m = micom_or_error(err);
  if (!m) return -1;
  // Entries that fell out of the bounded log are counted, not hidden.
  if (uint64_t lost = m->dropped()) out += "# " + std::to_string(lost) + " older entries dropped\n";
  for (const auto& e : clear ? m->take_log() : m->log()) out += sim_micom_format(e) + "\n";
  return 0;
}

int cmd_resets(const std::vector<std::string>&, std::string& out, std::string& err) {
  auto m = micom_or_error(err);
  if (!m) return -1;
  out += "reset1 " + std::to_string(m->resets(1)) + "\nreset2 " + std::to_string(m->resets(2)) + "\n";
  return 0;
}

}  // namespace

// Base 0 takes decimal, "0x" hex and leading-0 octal, so "0x10" is 16 and "010" is 8. Signs are
// refused because strtoul would wrap "-1". Trailing characters, ERANGE and values above max all
// fail.
bool sim_control_parse_uint(const std::string& s, unsigned long max, unsigned long* out) {
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(s.c_str(), &end, 0);
  if (errno || !end || *end || v > max) return false;
  *out = v;
  return true;
}

void sim_control_register(const sim_control_command& cmd) {
  std::lock_guard<std::mutex> g(s_reg_lock);
  ensure_builtin();
  // A name already present is replaced, so the last registration wins and names stay unique. The
  // name, usage and help pointers are kept, so their strings must outlive the registry entry.
  for (auto& c : registry())
    if (std::strcmp(c.name, cmd.name) == 0) {
      c = cmd;
      return;
    }
  registry().push_back(cmd);
}

// The handler is found under the lock but called outside it, so a handler may itself register or
// execute. The reply is the handler's output followed by "ok", or by "error <err>" (or "error
// failed" when err is empty); output written before a failure is kept.
std::string sim_control_execute(const std::string& line) {
  std::vector<std::string> words = split_words(line);
  if (words.empty()) return "error empty command\n";
  sim_control_fn fn = nullptr;
  {
    std::lock_guard<std::mutex> g(s_reg_lock);
    ensure_builtin();
    for (const auto& c : registry())
      if (words[0] == c.name) fn = c.fn;
  }
  if (!fn) return "error unknown command: " + words[0] + " (try help)\n";
  std::string out, err;
  words.erase(words.begin());
  if (fn(words, out, err) != 0) return out + "error " + (err.empty() ? "failed" : err) + "\n";
  return out + "ok\n";
}

void sim_control_register_micom() {
  static const sim_control_command kCmds[] = {
      {"key", "<code> [held [<n>]] [type <t>] [arg <a>]",
       "front-panel key record {type (1), code, arg (0)}; held adds n repeats 50 ms apart (5)", cmd_key},
      {"alarm", "<mask>", "alarm inputs that fired (bit n = input n)", cmd_alarm},
      {"motion", "<mask>", "channels with motion", cmd_motion},
      {"vloss", "<mask>", "channels without video now (0 = all present)", cmd_vloss},
      {"fan", "<status>", "fan status bits (bits 0-2 = fan failures, 0 = good)", cmd_fan},
      {"frames", "[clear]", "lists the frames and resets sent to the microcontroller (clear: and forgets them)",
       cmd_frames},
      {"resets", "", "counts of the microcontroller resets by kind", cmd_resets},
  };
  for (const auto& c : kCmds) sim_control_register(c);
}

int sim_control_start(const std::string& host_path) {
  std::lock_guard<std::mutex> g(s_srv_lock);
  // Returns 0 without doing anything while the server already runs.
  if (s_thread.joinable()) return 0;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path needs room for the terminator too, hence >=.
  if (host_path.size() >= sizeof addr.sun_path) {
    std::fprintf(stderr, "simulated board: control socket path too long: %s\n", host_path.c_str());
    return -1;
  }
  std::memcpy(addr.sun_path, host_path.c_str(), host_path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(host_path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    std::fprintf(stderr, "simulated board: control socket %s: %s\n", host_path.c_str(), std::strerror(errno));
    ::close(fd);
    return -1;
  }
  // The pipe gives sim_control_stop a descriptor whose write wakes serve out of its unbounded
  // poll.
  if (::pipe2(s_wake, O_CLOEXEC) != 0) {
    ::close(fd);
    ::unlink(host_path.c_str());
    return -1;
  }
  s_listen_fd = fd;
  s_path = host_path;
  s_thread = std::thread(serve, s_listen_fd, s_wake[0]);
  return 0;
}

void sim_control_stop() {
  std::lock_guard<std::mutex> g(s_srv_lock);
  if (!s_thread.joinable()) return;
  // One byte is enough to wake serve. The join comes before the closes, so the thread never polls
  // a closed descriptor.
  char b = 1;
  ssize_t n = ::write(s_wake[1], &b, 1);
  (void)n;
  s_thread.join();
  ::close(s_listen_fd);
  ::close(s_wake[0]);
  ::close(s_wake[1]);
  s_listen_fd = s_wake[0] = s_wake[1] = -1;
  ::unlink(s_path.c_str());
  s_path.clear();
}

std::string sim_control_path() {
  std::lock_guard<std::mutex> g(s_srv_lock);
  return s_path;
}

namespace {
int cmd_post(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (args.empty() || args.size() > 4) {
    err = "usage: post <id> [p1 [p2 [p3]]]";
    return -1;
  }
  // Parameters not given stay 0; each word must fit 32 bits.
  unsigned long v[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < args.size(); ++i) {
    if (!sim_control_parse_uint(args[i], 0xFFFFFFFFul, &v[i])) {
      err = "not a number: " + args[i];
      return -1;
    }
  }
  if (plat_post_message(static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]), static_cast<uint32_t>(v[2]),
                        static_cast<uint32_t>(v[3])) != 0) {
    err = "message refused";
    return -1;
  }
  out += "posted " + std::to_string(v[0]) + "\n";
  return 0;
}

// Channel words of a search: 1 to 16 distinct channels 0 to 15, in tile
// order; the rest of the list -1.
int parse_search_channels(const std::vector<std::string>& words, size_t from, plat_search_request* r,
                          std::string& err) {
  // The bitmask seen rejects repeats, so "3 0 3" fails at the second 3. Slot i gets the i-th
  // channel word and the unused slots keep -1.
  const size_t n = words.size() - from;
  if (n < 1 || n > 16) {
    err = "1 to 16 channels";
    return -1;
  }
  for (int32_t& c : r->channels) c = -1;
  uint32_t seen = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned long ch;
    if (!sim_control_parse_uint(words[from + i], 15, &ch)) {
      err = "not a channel 0-15: " + words[from + i];
      return -1;
    }
    if (seen & (1u << ch)) {
      err = "channel twice: " + words[from + i];
      return -1;
    }
    seen |= 1u << ch;
    r->channels[i] = static_cast<int32_t>(ch);
  }
  r->count = static_cast<uint32_t>(n);
  return 0;
}

int post_search(const plat_search_request& r, std::string& out, std::string& err) {
  if (plat_post_search(&r) != 0) {
    err = "search refused";
    return -1;
  }
  out += std::string("posted ") + (r.backup ? "78" : "77") + "\n";
  return 0;
}

// search <local seconds> <channel> ...: what a search screen posts to play
// recorded channels from a time.
int cmd_search(const std::vector<std::string>& args, std::string& out, std::string& err) {
  // The start time is a single 32-bit number, taken as given.
  plat_search_request r{};
  unsigned long t;
  if (args.size() < 2) {
    err = "usage: search <local seconds> <channel 0-15> ...";
    return -1;
  }
  if (!sim_control_parse_uint(args[0], 0xFFFFFFFFul, &t)) {
    err = "not a time: " + args[0];
    return -1;
  }
  r.start = static_cast<uint32_t>(t);
  if (parse_search_channels(args, 1, &r, err) != 0) return -1;
  return post_search(r, out, err);
}

// The three id words of a device, "w0,w1,w2" (decimal or 0x-hex), as the
// recorder's storage traces print them.
bool parse_device_words(const std::string& s, uint32_t out[3]) {
  // Splits at every comma and keeps empty pieces. So "1,,2" yields three words and then fails on
  // the empty one, while "1,2" and "1,2,3,4" fail the count.
  std::vector<std::string> w;
  size_t from = 0;
  for (;;) {
    const size_t comma = s.find(',', from);
    w.push_back(s.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  if (w.size() != 3) return false;
  for (int i = 0; i < 3; ++i) {
    unsigned long v;
    if (!sim_control_parse_uint(w[i], 0xFFFFFFFFul, &v)) return false;
    out[i] = static_cast<uint32_t>(v);
  }
  return true;
}

// search-backup <device id> <name> <local seconds> <channel> ...: what the
// backup-data search screen posts to play a stream file of a backup device.
int cmd_search_backup(const std::vector<std::string>& args, std::string& out, std::string& err) {
  plat_search_request r{};
  r.backup = 1;
  unsigned long t;
  if (args.size() < 4) {
    err = "usage: search-backup <w0,w1,w2> <name> <local seconds> <channel 0-15> ...";
    return -1;
  }
  if (!parse_device_words(args[0], r.device)) {
    err = "not a device id (w0,w1,w2): " + args[0];
    return -1;
  }
  // The name must fit r.name together with its terminator, which the memcpy copies.
  if (args[1].size() >= sizeof r.name) {
    err = "name longer than 63 characters";
    return -1;
  }
  std::memcpy(r.name, args[1].c_str(), args[1].size() + 1);
  if (!sim_control_parse_uint(args[2], 0xFFFFFFFFul, &t)) {
    err = "not a time: " + args[2];
    return -1;
  }
  r.start = static_cast<uint32_t>(t);
  if (parse_search_channels(args, 3, &r, err) != 0) return -1;
  return post_search(r, out, err);
}

// The board's own wall clock, so that a driver outside can judge the board's
// seconds (event log, packet times) against the board's time, not its own.
int cmd_clock(const std::vector<std::string>& args, std::string& out, std::string& err) {
  // Microseconds are zero-padded to six digits, so tv_usec 123 prints as ".000123".
  if (!args.empty()) {
    err = "usage: clock";
    return -1;
  }
  struct timeval tv;
  plat_gettimeofday(&tv);
  char b[48];
  std::snprintf(b, sizeof b, "%lld.%06ld\n", static_cast<long long>(tv.tv_sec), static_cast<long>(tv.tv_usec));
  out += b;
  return 0;
}
}  // namespace

void sim_control_register_post() {
  sim_control_register({"post", "<id> [p1 [p2 [p3]]]", "posts a controller message with number parameters", cmd_post});
  sim_control_register({"search", "<local seconds> <channel 0-15> ...",
                        "starts playback of the channels (tile order) from the time, as a search screen does",
                        cmd_search});
  sim_control_register({"search-backup", "<w0,w1,w2> <name> <local seconds> <channel 0-15> ...",
                        "plays <name>.bu of the backup device with these id words, as the backup-data search does",
                        cmd_search_backup});
  sim_control_register({"clock", "", "the board's wall clock: seconds since 1970 with microseconds", cmd_clock});
}
