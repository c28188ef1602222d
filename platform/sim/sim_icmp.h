// The simulated cable's ICMP side: the raw ICMP endpoints of the network
// seam (plat_net.h) on the simulated board.
//
// The factory jig sits at 192.168.1.201 behind the cable: while the link is
// up it answers an echo request sent to it with a datagram from its address
// (a 20-byte IPv4 header, then the request's ICMP bytes with type 0 and the
// checksum made again); while the link is down nothing comes.  Every
// datagram sent is kept, so the control socket's "link" command can show
// the last one.  A receive waits through the clock seam (board time); a
// test may hand every open endpoint datagrams of its own (inject,
// inject_on_send), as a raw socket sees every ICMP datagram that reaches
// the board.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat_wait.h"

// Host-order addresses of the jig and of the board on its network (the
// address the jig's replies go to when the link has no address).
constexpr uint32_t SIM_ICMP_JIG_ADDR = 0xC0A801C9;    // 192.168.1.201
constexpr uint32_t SIM_ICMP_BOARD_ADDR = 0xC0A80164;  // 192.168.1.100

class sim_icmp {
 public:
  // `link_up` tells whether the cable is in; `address` the board's own
  // address (host order, 0: none).
  sim_icmp(std::function<bool()> link_up, std::function<uint32_t()> address);

  // --- the seam's side -------------------------------------------------------
  int open();
  int set_recv_timeout(int h, unsigned ms);
  ssize_t send(int h, const void* buf, size_t len, uint32_t dest);
  ssize_t recv(int h, void* buf, size_t max, uint32_t* source);
  void close(int h);

  // --- test side ---------------------------------------------------------------
  // Queues a datagram (IP header and ICMP message) from `source` (host
  // order) to every open endpoint.
  void inject(uint32_t source, const std::vector<uint8_t>& datagram);
  // Datagrams (from `source`, host order) that every open endpoint gets
  // when the next datagram is sent, ahead of the jig's reply to it: what
  // the board sees while its request is on the way.
  void inject_on_send(uint32_t source, const std::vector<uint8_t>& datagram);
  // The jig is there but does not answer (the cable's link stays as it is).
  void set_jig_silent(bool silent);
  // The last datagram sent (empty when none) and how many were sent.
  std::vector<uint8_t> last_sent();
  int sent_count();
  // "icmp sent <n>[ last <dest> <hex bytes>]\n".
  std::string status();
  int open_count();

 private:
  struct endpoint {
    unsigned timeout_ms = 0;
    std::deque<std::pair<uint32_t, std::vector<uint8_t>>> queue;  // source (network order), bytes
  };
  void queue_locked(uint32_t source_net, const std::vector<uint8_t>& datagram);

  std::function<bool()> link_up_;
  std::function<uint32_t()> address_;
  std::mutex lock_;
  plat_cond cond_;
  std::map<int, endpoint> endpoints_;
  int next_handle_ = 3;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> on_send_;  // source (network order), bytes
  bool jig_silent_ = false;
  std::vector<uint8_t> last_sent_;
  uint32_t last_dest_ = 0;  // host order
  int sent_ = 0;
};

// Makes the cable's ICMP side and installs it as the network seam's raw
// ICMP endpoints; sim_icmp_remove uninstalls it (endpoints still open fail
// from then on).
std::shared_ptr<sim_icmp> sim_icmp_install(std::function<bool()> link_up, std::function<uint32_t()> address);
// The same on the board's link (sim_net.h): the cable in and out with
// "link up|down", the replies to eth0's address.
std::shared_ptr<sim_icmp> sim_icmp_install_on_link();
void sim_icmp_remove();
std::shared_ptr<sim_icmp> sim_icmp_get();
