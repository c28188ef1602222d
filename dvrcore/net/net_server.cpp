#include "net_server.h"

#include <atomic>
#include <mutex>

#include "net_server_testing.h"

namespace {
std::mutex s_notice_lock;
net_log_notices s_notices = {};
std::atomic<int> s_web_restarts{0};
}  // namespace

int push_system_log(const syslog_record* rec) {
  if (!rec) return -1;
  std::lock_guard<std::mutex> g(s_notice_lock);
  s_notices.syslog_count++;
  s_notices.last_syslog = *rec;
  return 0;
}

void notify_event_log(const evelog_record* rec) {
  if (!rec) return;
  std::lock_guard<std::mutex> g(s_notice_lock);
  s_notices.evelog_count++;
  s_notices.last_evelog = *rec;
}

net_log_notices get_net_log_notices() {
  std::lock_guard<std::mutex> g(s_notice_lock);
  return s_notices;
}

void restart_web_server() { ++s_web_restarts; }

int get_web_server_restarts() { return s_web_restarts; }
