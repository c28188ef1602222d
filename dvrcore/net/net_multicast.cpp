/*
 * Keeps one UDP socket per channel for multicast RTP, with that channel's destination (the group,
 * at the configured port plus the channel) and its own 16-bit sequence counter, all guarded by
 * s_lock. update_multicast_sessions compares the configuration's TTL, port and group with those in
 * force. It reopens every socket only when they differ, or when multicast is turned on while
 * closed. multicast_sendto stamps the channel's next sequence number into the packet and sends
 * without blocking. Atomic counters record the update calls, the last value given and the opens,
 * for the test entries.
 */
#include "net_multicast.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "main_sysconf.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"
#include "net_multicast_testing.h"
#include "net_rtp.h"
#include "plat_fs.h"
#include "plat_net.h"

namespace {
std::mutex s_lock;
// Per channel, closed while none.  Never destroyed: the live thread may
// still send while the program ends.
plat_fd* const s_sock = new plat_fd[DVR_CHANNELS];
struct sockaddr_in s_dest[DVR_CHANNELS];
uint16_t s_seq[DVR_CHANNELS];
// These hold the TTL and port in force and are reset to -1 by close_locked. s_group keeps its last
// value after a close.
int s_ttl = -1;
int s_port = -1;
uint32_t s_group = 0;
// Read without s_lock by is_multicast_open. Only update_multicast_sessions and net_multicast_reset
// change it.
std::atomic<int> s_open{0};

std::atomic<int> s_updates{0};
std::atomic<int> s_last{-1};
std::atomic<int> s_opens{0};

struct mc_conf {
  int ttl;
  int port;
  uint32_t group;  // network order
};

// Reads under the configuration's recursive mutex. Each address byte is masked to 8 bits so a
// negative char cannot sign-extend, then the bytes are packed most significant first. For example
// 239,1,2,3 gives 0xEF010203, which htonl turns into the order sin_addr expects.
mc_conf read_conf() {
  std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
  const net_trans_conf& t = getconf_network_ptr()->m_trans;
  const uint32_t host = (static_cast<uint32_t>(t.multicast_ip[0] & 0xFF) << 24) |
                        (static_cast<uint32_t>(t.multicast_ip[1] & 0xFF) << 16) |
                        (static_cast<uint32_t>(t.multicast_ip[2] & 0xFF) << 8) |
                        static_cast<uint32_t>(t.multicast_ip[3] & 0xFF);
  return {t.ttl, t.udp_port, htonl(host)};
}

// Callers hold s_lock. Resetting each plat_fd closes that channel's socket.
void close_locked() {
  s_ttl = -1;
  s_port = -1;
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) s_sock[ch].reset();
  std::printf("%s:%d,%s()\n", dvr_base_name(__FILE__), __LINE__, "close_multicast_sessions");
}

void open_locked() {
  const mc_conf c = read_conf();
  s_ttl = c.ttl;
  s_port = c.port;
  s_group = c.group;
  char ip[INET_ADDRSTRLEN] = "";
  struct in_addr a = {c.group};
  inet_ntop(AF_INET, &a, ip, sizeof(ip));
  std::printf("%s:%d,%s():ip=%s:%d,ttl=%d\n", dvr_base_name(__FILE__), __LINE__, "open_multicast_sessions", ip, c.port,
              c.ttl);
  // IP_MULTICAST_TTL takes a single unsigned byte, so the configured TTL is cut to 8 bits.
  const unsigned char ttl = static_cast<unsigned char>(c.ttl);
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) {
    s_sock[ch].reset(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!s_sock[ch].ok()) {
      std::perror("rtp(multicast)-socket()");
      // A channel whose socket cannot be made stays closed, and multicast_sendto answers -1 for
      // it.
      continue;
    }
    ::setsockopt(s_sock[ch].get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
    // Each (re)open restarts the channel's sequence numbers at 0.
    s_seq[ch] = 0;
    std::memset(&s_dest[ch], 0, sizeof(s_dest[ch]));
    s_dest[ch].sin_family = AF_INET;
    s_dest[ch].sin_addr.s_addr = c.group;
    // Each channel has its own port: for example, port 5000 gives channel 3 the port 5003.
    s_dest[ch].sin_port = htons(static_cast<uint16_t>(c.port + ch));
  }
  ++s_opens;
}
}  // namespace

void open_multicast_sessions() {
  std::lock_guard<std::mutex> g(s_lock);
  open_locked();
}

void close_multicast_sessions() {
  std::lock_guard<std::mutex> g(s_lock);
  close_locked();
}

// The call is recorded before s_lock is taken, so the counters change even while another thread
// holds the lock.
void update_multicast_sessions(int on) {
  s_last = on;
  ++s_updates;
  std::lock_guard<std::mutex> g(s_lock);
  if (!on) {
    if (s_open) close_locked();
    s_open = 0;
    return;
  }
  const mc_conf c = read_conf();
  // A change of any of the three values closes the open sockets and opens new ones. When multicast
  // is on with the same values and already open, nothing is done.
  if (c.ttl != s_ttl || c.port != s_port || c.group != s_group) {
    if (s_open) close_locked();
    open_locked();
  } else if (!s_open) {
    open_locked();
  }
  s_open = 1;
}

bool is_multicast_open() { return s_open.load() != 0; }

int multicast_sendto(int ch, uint8_t* packet, int length) {
  std::lock_guard<std::mutex> g(s_lock);
  // An out-of-range channel or a channel without a socket sends nothing.
  if (ch < 0 || ch >= DVR_CHANNELS || !s_sock[ch].ok()) return -1;
  // The sequence number advances even when the send then fails. Being uint16_t, it wraps from
  // 65535 to 0.
  rtp_set_seq(packet, s_seq[ch]++);
  // MSG_DONTWAIT keeps the sending thread from blocking on a full socket buffer. A failure is
  // printed and returned as -1.
  const ssize_t r = plat_sendto(s_sock[ch].get(), packet, static_cast<size_t>(length), MSG_DONTWAIT, &s_dest[ch]);
  if (r < 0) std::perror("multicast_sendto");
  return static_cast<int>(r);
}

// ---- test-only ---------------------------------------------------------------------

int net_multicast_updates() { return s_updates; }
int net_multicast_last() { return s_last; }
int net_multicast_opens() { return s_opens; }

int net_multicast_socket(int ch) {
  std::lock_guard<std::mutex> g(s_lock);
  return s_sock[ch].get();
}

uint16_t net_multicast_seq(int ch) {
  std::lock_guard<std::mutex> g(s_lock);
  return s_seq[ch];
}

// The counters are cleared before the lock is taken. Open sessions are then closed and the group
// forgotten, so the next update reopens them.
void net_multicast_reset() {
  s_updates = 0;
  s_last = -1;
  s_opens = 0;
  std::lock_guard<std::mutex> g(s_lock);
  if (s_open) close_locked();
  s_open = 0;
  s_group = 0;
}
