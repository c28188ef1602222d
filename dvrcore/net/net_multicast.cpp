#include "net_multicast.h"

#include <atomic>

#include "net_multicast_testing.h"

namespace {
std::atomic<int> s_updates{0};
std::atomic<int> s_last{-1};
}  // namespace

void update_multicast_sessions(int on) {
  s_last = on;
  ++s_updates;
}

int net_multicast_updates() { return s_updates; }
int net_multicast_last() { return s_last; }

void net_multicast_reset() {
  s_updates = 0;
  s_last = -1;
}
