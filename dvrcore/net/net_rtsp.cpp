#include "net_rtsp.h"

#include <atomic>

#include "net_held_conns.h"
#include "net_rtsp_testing.h"

namespace {
net_held_conns s_conns;
std::atomic<int> s_rtp_stops{0};
}  // namespace

void init_rtsp_module() {}

rtsp_session* add_rtsp_session(int sock, const struct sockaddr_in*) {
  s_conns.add(sock);
  return nullptr;
}

int add_rtsp_fds(net_fdset* set) { return s_conns.add_fds(set); }

int rtsp_network_handler(const net_fdset* set, int count) { return s_conns.serve(set, count); }

void close_all_rtp_transports() { ++s_rtp_stops; }

// The least form keeps no sessions, so none has an owner.
void close_user_rtsp_sessions(user_session*) {}

net_rtsp_counts net_rtsp_get_counts() {
  return {s_conns.size(), s_conns.added(), s_conns.bytes_read(), s_rtp_stops.load()};
}

void net_rtsp_reset() {
  s_conns.reset();
  s_rtp_stops = 0;
}
