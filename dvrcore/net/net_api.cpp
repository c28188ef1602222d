#include "net_api.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "net_api_testing.h"
#include "net_connect.h"

namespace {
const control_desc s_network_control = {
    "network",            // name
    0,                    // flags
    network_module_init,  // init
    network_module_msg,   // handler
};
}  // namespace

const control_desc* get_network_module() { return &s_network_control; }

// Only the link set-up runs yet: messages are accepted and left.
void network_module_init() { start_network_threads(); }
int network_module_msg(dvr_message* msg) { return 0; }

void start_network_threads() {
  request_reconnect_network();
  net_start_watch_thread();
}

namespace {
std::atomic<int> s_server_restarts[2];
}  // namespace

int restart_dvrserver(int n) {
  if (n != 0 && n != 1) return -1;
  ++s_server_restarts[n];
  return 0;
}

int get_dvrserver_restarts(int n) { return n == 0 || n == 1 ? s_server_restarts[n].load() : 0; }

// Stand-in for the web server's user file until the web-server bridge
// exists: the password is kept in memory only.
namespace {
std::mutex s_web_lock;
std::string s_web_password;
}  // namespace

int get_web_password_from_file(char* out) {
  std::lock_guard<std::mutex> g(s_web_lock);
  std::snprintf(out, 100, "%s", s_web_password.c_str());
  return static_cast<int>(s_web_password.size());
}

int save_web_password_to_file(const char* password) {
  std::lock_guard<std::mutex> g(s_web_lock);
  s_web_password = password;
  return 0;
}
