/*
 * Simulates raw ICMP endpoints for the board's network seam, together with a test jig at
 * SIM_ICMP_JIG_ADDR that answers echo requests. The seam_* functions, installed as kSimOps by
 * sim_icmp_install, forward each call to the sim_icmp installed now, or fail with ENETDOWN when
 * there is none. A sim_icmp keeps numbered endpoints, each with a queue of received datagrams and
 * a receive timeout. send records the datagram, releases those armed by inject_on_send, and queues
 * the jig's reply; recv waits on cond_ for its endpoint's queue. Each queued datagram goes to
 * every open endpoint.
 */
#include "sim_icmp.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plat_net.h"
#include "sim_net.h"

namespace {

constexpr size_t kIpHeaderLen = 20;
constexpr size_t kIcmpHeaderLen = 8;
constexpr uint8_t kIpVersionIhl = 0x45;  // IPv4, 5 words
constexpr uint8_t kTtl = 64;
constexpr uint8_t kProtoIcmp = 1;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
// Past this count, queue_locked drops an endpoint's oldest datagram to make room for a new one.
constexpr size_t kMaxQueued = 64;  // datagrams an endpoint keeps unread

// The Internet checksum of `len` bytes, as it is stored (memory order).
uint16_t inet_sum(const uint8_t* p, size_t len) {
  uint32_t sum = 0;
  // Bytes are summed as big-endian 16-bit words; an odd last byte counts as the high half of a
  // word.
  for (; len > 1; p += 2, len -= 2) sum += static_cast<uint32_t>(p[0] << 8 | p[1]);
  if (len) sum += static_cast<uint32_t>(p[0] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v >> 16));
  put16(p + 2, static_cast<uint16_t>(v));
}

// The jig's reply to an echo request: its IP header, then the request with
// type 0 and a checksum made again.
std::vector<uint8_t> echo_reply(const uint8_t* req, size_t len, uint32_t to) {
  // Zero-filled, so fields not set below (type of service, identification, flags, and the header
  // checksum while it is being summed) are 0.
  std::vector<uint8_t> d(kIpHeaderLen + len);
  d[0] = kIpVersionIhl;
  put16(&d[2], static_cast<uint16_t>(d.size()));
  d[8] = kTtl;
  d[9] = kProtoIcmp;
  put32(&d[12], SIM_ICMP_JIG_ADDR);
  put32(&d[16], to);
  put16(&d[10], inet_sum(d.data(), kIpHeaderLen));
  uint8_t* icmp = &d[kIpHeaderLen];
  std::memcpy(icmp, req, len);
  icmp[0] = kEchoReply;
  // The checksum field is cleared before summing; the code byte stays 0, which send already
  // required of the request.
  icmp[2] = icmp[3] = 0;
  put16(icmp + 2, inet_sum(icmp, len));
  return d;
}

std::string dotted(uint32_t a) {
  char t[16];
  std::snprintf(t, sizeof t, "%u.%u.%u.%u", a >> 24 & 0xFF, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
  return t;
}

std::mutex s_lock;
std::shared_ptr<sim_icmp> s_icmp;

// The pointer is copied under s_lock, so a concurrent sim_icmp_remove cannot destroy the object
// while a seam call is using it.
std::shared_ptr<sim_icmp> current() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_icmp;
}

int seam_open() {
  auto c = current();
  if (!c) {
    errno = ENETDOWN;
    return -1;
  }
  return c->open();
}
int seam_set_recv_timeout(int h, unsigned ms) {
  auto c = current();
  return c ? c->set_recv_timeout(h, ms) : -1;
}
ssize_t seam_send(int h, const void* buf, size_t len, uint32_t dest) {
  auto c = current();
  if (!c) {
    errno = ENETDOWN;
    return -1;
  }
  return c->send(h, buf, len, dest);
}
ssize_t seam_recv(int h, void* buf, size_t max, uint32_t* source) {
  auto c = current();
  if (!c) {
    errno = ENETDOWN;
    return -1;
  }
  return c->recv(h, buf, max, source);
}
void seam_close(int h) {
  if (auto c = current()) c->close(h);
}
const plat_icmp_ops kSimOps = {seam_open, seam_set_recv_timeout, seam_send, seam_recv, seam_close};

}  // namespace

sim_icmp::sim_icmp(std::function<bool()> link_up, std::function<uint32_t()> address)
    : link_up_(std::move(link_up)), address_(std::move(address)) {}

int sim_icmp::open() {
  std::lock_guard<std::mutex> g(lock_);
  const int h = next_handle_++;
  // Creates the endpoint with an empty queue and the default timeout; each open takes the next
  // number from next_handle_.
  endpoints_[h];
  return h;
}

int sim_icmp::set_recv_timeout(int h, unsigned ms) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = endpoints_.find(h);
  if (it == endpoints_.end()) {
    errno = EBADF;
    return -1;
  }
  it->second.timeout_ms = ms;
  return 0;
}

ssize_t sim_icmp::send(int h, const void* buf, size_t len, uint32_t dest) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  // Asked outside the lock: the link's owner has a lock of its own.
  const bool up = link_up_ && link_up_();
  const uint32_t own = address_ ? address_() : 0;
  std::lock_guard<std::mutex> g(lock_);
  if (endpoints_.find(h) == endpoints_.end()) {
    errno = EBADF;
    return -1;
  }
  last_sent_.assign(p, p + len);
  // `dest` arrives in network order; last_dest_ keeps it in host order for the jig check and for
  // status.
  last_dest_ = ntohl(dest);
  ++sent_;
  // Datagrams armed with inject_on_send are delivered on the next send from any endpoint, to every
  // open endpoint, and only once.
  for (const auto& [from, bytes] : on_send_) queue_locked(from, bytes);
  if (!on_send_.empty()) cond_.notify_all();
  on_send_.clear();
  // Without carrier the datagram goes nowhere (the kernel still takes it).
  if (up && !jig_silent_ && last_dest_ == SIM_ICMP_JIG_ADDR && len >= kIcmpHeaderLen && p[0] == kEchoRequest &&
      p[1] == 0) {
    // The reply goes to the board's current address, or to SIM_ICMP_BOARD_ADDR when that is 0. Its
    // source is kept in network order, like injected sources.
    queue_locked(htonl(SIM_ICMP_JIG_ADDR), echo_reply(p, len, own ? own : SIM_ICMP_BOARD_ADDR));
    cond_.notify_all();
  }
  // The whole length counts as sent even when nothing was delivered.
  return static_cast<ssize_t>(len);
}

ssize_t sim_icmp::recv(int h, void* buf, size_t max, uint32_t* source) {
  std::unique_lock<std::mutex> g(lock_);
  auto it = endpoints_.find(h);
  if (it == endpoints_.end()) {
    errno = EBADF;
    return -1;
  }
  const unsigned ms = it->second.timeout_ms;
  auto ready = [this, h] {
    auto e = endpoints_.find(h);
    // A closed endpoint also ends the wait, so close wakes a blocked recv, which then fails with
    // EBADF below.
    return e == endpoints_.end() || !e->second.queue.empty();
  };
  // A timeout of 0 waits without limit; otherwise an expired wait fails with EAGAIN.
  if (ms == 0)
    cond_.wait(g, ready);
  else if (!cond_.wait_for_ms(g, ms, ready)) {
    errno = EAGAIN;
    return -1;
  }
  // Looked up again because the lock was released during the wait and the map may have changed.
  it = endpoints_.find(h);
  if (it == endpoints_.end()) {
    errno = EBADF;
    return -1;
  }
  auto [from, bytes] = std::move(it->second.queue.front());
  it->second.queue.pop_front();
  const size_t n = bytes.size() < max ? bytes.size() : max;  // the rest is lost, as with a raw socket
  if (n) std::memcpy(buf, bytes.data(), n);
  if (source) *source = from;
  return static_cast<ssize_t>(n);
}

void sim_icmp::close(int h) {
  std::lock_guard<std::mutex> g(lock_);
  endpoints_.erase(h);
  // Wakes any recv waiting on the closed handle.
  cond_.notify_all();
}

// The caller must hold lock_.
void sim_icmp::queue_locked(uint32_t source_net, const std::vector<uint8_t>& datagram) {
  for (auto& [h, e] : endpoints_) {
    if (e.queue.size() >= kMaxQueued) e.queue.pop_front();
    e.queue.emplace_back(source_net, datagram);
  }
}

void sim_icmp::inject(uint32_t source, const std::vector<uint8_t>& datagram) {
  std::lock_guard<std::mutex> g(lock_);
  // `source` is given in host order and stored in network order, the form recv hands back.
  queue_locked(htonl(source), datagram);
  cond_.notify_all();
}

void sim_icmp::inject_on_send(uint32_t source, const std::vector<uint8_t>& datagram) {
  std::lock_guard<std::mutex> g(lock_);
  on_send_.emplace_back(htonl(source), datagram);
}

void sim_icmp::set_jig_silent(bool silent) {
  std::lock_guard<std::mutex> g(lock_);
  jig_silent_ = silent;
}

std::vector<uint8_t> sim_icmp::last_sent() {
  std::lock_guard<std::mutex> g(lock_);
  return last_sent_;
}

int sim_icmp::sent_count() {
  std::lock_guard<std::mutex> g(lock_);
  return sent_;
}

int sim_icmp::open_count() {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int>(endpoints_.size());
}

std::string sim_icmp::status() {
  std::lock_guard<std::mutex> g(lock_);
  std::string s = "icmp sent " + std::to_string(sent_);
  if (sent_) {
    s += " last " + dotted(last_dest_) + " ";
    char hex[3];
    // Each byte becomes two hex digits; the three-byte buffer holds those and the terminator.
    for (uint8_t b : last_sent_) {
      std::snprintf(hex, sizeof hex, "%02x", b);
      s += hex;
    }
  }
  return s + "\n";
}

std::shared_ptr<sim_icmp> sim_icmp_install(std::function<bool()> link_up, std::function<uint32_t()> address) {
  auto c = std::make_shared<sim_icmp>(std::move(link_up), std::move(address));
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_icmp = c;
  }
  // Installing replaces any earlier sim_icmp. sim_icmp_remove leaves kSimOps in place, so seam
  // calls after it fail with ENETDOWN.
  plat_net_set_icmp(&kSimOps);
  return c;
}

std::shared_ptr<sim_icmp> sim_icmp_install_on_link() {
  return sim_icmp_install(
      [] {
        const auto n = sim_net_get();
        return n && n->link_up();
      },
      [] {
        const auto n = sim_net_get();
        // 0 when there is no network, which send turns into SIM_ICMP_BOARD_ADDR.
        return n ? n->address("eth0") : 0u;
      });
}

void sim_icmp_remove() {
  std::lock_guard<std::mutex> g(s_lock);
  s_icmp.reset();
}

std::shared_ptr<sim_icmp> sim_icmp_get() { return current(); }
