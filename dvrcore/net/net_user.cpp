#include "net_user.h"

#include <mutex>

#include "net_held_conns.h"
#include "net_user_testing.h"

namespace {
net_held_conns s_conns;
std::mutex s_lock;  // the counts below
net_user_counts s_counts = {};
}  // namespace

void init_user_module() {}

int get_user_maxfds(net_fdset* set) { return s_conns.add_fds(set); }

user_session* add_user_session(int sock, const struct sockaddr_in*) {
  s_conns.add(sock);
  return nullptr;  // no session records yet
}

int user_network_handler(const net_fdset* set, int count) { return s_conns.serve(set, count); }

void close_all_user_sessions() { s_conns.close_all(); }

void send_heartbeat_packet() {
  std::lock_guard<std::mutex> g(s_lock);
  ++s_counts.heartbeats;
}

void push_syslog_text(int code, user_session*) {
  std::lock_guard<std::mutex> g(s_lock);
  ++s_counts.syslog_pushes;
  s_counts.last_syslog_code = code;
}

void push_evelog_text(int type, int number) {
  std::lock_guard<std::mutex> g(s_lock);
  ++s_counts.evelog_pushes;
  s_counts.last_evelog_type = type;
  s_counts.last_evelog_number = number;
}

void push_text_to_users(const char* text) {
  std::lock_guard<std::mutex> g(s_lock);
  ++s_counts.text_pushes;
  s_counts.last_text = text ? text : "";
}

void dvr_announce() {
  std::lock_guard<std::mutex> g(s_lock);
  ++s_counts.announces;
}

net_user_counts net_user_get_counts() {
  net_user_counts c;
  {
    std::lock_guard<std::mutex> g(s_lock);
    c = s_counts;
  }
  c.sessions = s_conns.size();
  c.added = s_conns.added();
  c.bytes_read = s_conns.bytes_read();
  return c;
}

void net_user_reset() {
  s_conns.reset();
  std::lock_guard<std::mutex> g(s_lock);
  s_counts = {};
}
