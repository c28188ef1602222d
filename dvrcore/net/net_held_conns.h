// Connections held open by the protocol units that do not speak yet (user
// channel, RTSP, RTP over TCP): each accepted socket stays in the session
// thread's read set, its bytes are read and left, and it is closed when its
// peer closes.  Each of those units replaces this with its own sessions.
#pragma once

#include <mutex>
#include <vector>

#include "net_sessions.h"

class net_held_conns {
 public:
  // Takes over the socket; sends LOCAL_FDSET_UPDATE.
  void add(int sock);
  // Adds every held socket to `set`; the highest (-1 for none).
  int add_fds(net_fdset* set);
  // Reads what the ready sockets hold while `count` is above 0; a socket at
  // its end (or failing) is closed.  The count left.
  int serve(const net_fdset* set, int count);
  // Closes every held socket.
  void close_all();
  // Closes every held socket and forgets the counts.
  void reset();
  int size();
  int added();
  long bytes_read();

 private:
  void close_at(size_t k);
  std::mutex lock_;  // the session thread changes the list; others read the counts
  std::vector<int> socks_;
  int added_ = 0;
  long bytes_ = 0;
};
