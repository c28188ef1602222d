/*
 * Keeps a locked list of accepted sockets that are held open and read but never answered. add
 * stores a socket, add_fds puts every held socket into the session thread's read set, and serve
 * reads the ready ones, closing each whose peer ended or whose read failed. close_all and reset
 * empty the list, and reset also zeroes the counts of sockets added and bytes read. Whenever the
 * list changes, send_fdset_update is called after the lock is released.
 */
#include "net_held_conns.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

void net_held_conns::add(int sock) {
  {
    std::lock_guard<std::mutex> g(lock_);
    socks_.push_back(sock);
    ++added_;
  }
  send_fdset_update();
}

int net_held_conns::add_fds(net_fdset* set) {
  std::lock_guard<std::mutex> g(lock_);
  int highest = -1;
  for (int s : socks_) {
    set->add(s);
    if (s > highest) highest = s;
  }
  return highest;
}

int net_held_conns::serve(const net_fdset* set, int count) {
  bool closed = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    // count is the number of ready descriptors still unclaimed, so the loop ends once all of them
    // are consumed. After close_at, k is not advanced because erase has shifted the next socket
    // into slot k.
    for (size_t k = 0; k < socks_.size() && count > 0;) {
      if (!set->ready(socks_[k])) {
        ++k;
        continue;
      }
      --count;
      char buf[2048];
      const ssize_t n = ::recv(socks_[k], buf, sizeof buf, MSG_DONTWAIT);
      // EAGAIN and EINTR leave the socket held. A zero read (the peer closed) or any other error
      // closes it.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close_at(k);
        closed = true;
        continue;
      }
      if (n > 0) bytes_ += n;
      ++k;
    }
  }
  if (closed) send_fdset_update();
  return count;
}

void net_held_conns::close_all() {
  {
    std::lock_guard<std::mutex> g(lock_);
    // With nothing held, there is no change to announce, so the read-set update is skipped.
    if (socks_.empty()) return;
    while (!socks_.empty()) close_at(socks_.size() - 1);
  }
  send_fdset_update();
}

void net_held_conns::reset() {
  close_all();
  // close_all takes lock_ itself and std::mutex is not recursive, so the lock is taken only after
  // close_all returns.
  std::lock_guard<std::mutex> g(lock_);
  added_ = 0;
  bytes_ = 0;
}

int net_held_conns::size() {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int>(socks_.size());
}

int net_held_conns::added() {
  std::lock_guard<std::mutex> g(lock_);
  return added_;
}

long net_held_conns::bytes_read() {
  std::lock_guard<std::mutex> g(lock_);
  return bytes_;
}

void net_held_conns::close_at(size_t k) {
  ::close(socks_[k]);
  socks_.erase(socks_.begin() + static_cast<long>(k));
}
