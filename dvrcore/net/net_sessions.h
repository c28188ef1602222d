// The session thread and its local channel.
//
// Every network session (user channel, RTSP, RTP over TCP) is read by one
// thread, session_handler.  Other threads never read a session's socket:
// they send a local_message over the local channel and the session thread
// carries it out between two reads.
//
// The local channel is a connected pair of packet sockets made in this
// process before the session thread starts (no path in the file system):
// the words of a message may be addresses in this process (a semaphore, a
// peer address, a text), so no other process may ever write to it.  Each
// message travels as one packet: messages of different senders never
// interleave and a read never returns part of one.
//
// Threads: any thread sends; only the server thread sends messages with a
// semaphore (one at a time) and waits for it.  A send that cannot be made is
// traced and returns -1 -- its sender then does not wait.  Sends made on the
// session thread itself never block: when the channel is full they are kept
// in the thread's own backlog and carried out in later passes, so the thread
// can never wait on its own queue.
#pragma once

#include <poll.h>

#include <cstdint>
#include <vector>

class plat_sema;

// Message types.
enum local_message_type : uint32_t {
  LOCAL_HEARTBEAT = 6,     // server thread, about every 10 s; with semaphore
  LOCAL_FDSET_UPDATE = 7,  // send_fdset_update, any thread
  LOCAL_ADD_USER = 8,      // server thread: {accepted socket, &peer address}; with semaphore
  LOCAL_ADD_RTSP = 9,      // server thread: {accepted socket, &peer address}; with semaphore
  LOCAL_ADD_RTP_TCP = 10,  // server thread: {accepted socket, &peer address}; with semaphore
  LOCAL_CLOSE_USERS = 11,  // server thread, on restart
  LOCAL_STOP_RTP = 15,     // server thread, on pause; with semaphore
  LOCAL_UPDATE_DONE = 16,  // transfer thread: {its user session, &received package path or 0}
  LOCAL_SYSTEM_LOG = 19,   // push_system_log: {system-log code, 0}
  LOCAL_EVENT_LOG = 20,    // notify_event_log: {event type, channel + 1}
  LOCAL_TEXT = 21,         // server thread: {&NUL-terminated text, 0}; with semaphore
};

// One message: four words wide enough for an address (16 bytes on the
// board).  An in-process record, never written outside the channel.
struct local_message {
  uintptr_t type;
  uintptr_t arg1;
  uintptr_t arg2;
  uintptr_t semaphore;  // plat_sema* posted once the message has been handled, or 0
};
static_assert(sizeof(local_message) == 4 * sizeof(uintptr_t), "local_message is four words");
static_assert(sizeof(uintptr_t) != 4 || sizeof(local_message) == 16, "16 bytes on the board");

// The session thread's read set: descriptors in the order they were added,
// and after a wait which of them are readable.  Any descriptor number may be
// held (the wait is poll(), not an fd_set).
class net_fdset {
 public:
  void clear();
  void add(int fd);
  bool has(int fd) const;    // added
  bool ready(int fd) const;  // readable after the last wait
  int highest() const { return highest_; }
  int size() const { return static_cast<int>(fds_.size()); }
  // Waits until one descriptor is readable (timeout_ms -1: without time-out).
  // The number of readable descriptors (error and hang-up count: a read then
  // says why), 0 after the time-out, -1 when the wait failed.  A descriptor
  // that is no longer open is not readable and marks the set invalid.
  int wait(int timeout_ms);
  bool invalid() const { return invalid_; }

 private:
  std::vector<pollfd> fds_;
  std::vector<uint8_t> ready_;  // indexed by descriptor, after wait
  int highest_ = -1;
  bool invalid_ = false;
};

// Creates the channel; the session thread's end, or a fatal assertion naming
// init_local_socket when the pair cannot be made.  The other end becomes the
// sending end of every sender.  Called by the server thread before it starts
// the session thread.
int init_local_socket();
// The sending end (-1 before init_local_socket).
int get_local_send_socket();

// Sends one message.  With a semaphore, waits on it until the session thread
// has handled the message.  The bytes sent (sizeof(local_message)), or -1 when
// the channel does not exist or the message could not be sent (traced; the
// semaphore is then not waited on).
int send_local_message(const local_message* msg);
// LOCAL_FDSET_UPDATE {0, 0, no semaphore}.  Every place that opens or closes a
// session, or hands a session's socket to or back from a transfer thread,
// calls it.
void send_fdset_update();

// Reads one message from the session thread's end and carries it out, then
// posts its semaphore.  Types outside the table are consumed (semaphore still
// posted).  A short read prints "%s:%d,%s(%d):recv()=%d\n" and does nothing.
// The bytes read.
int local_network_handler(int sock);

// Rebuilds the read set: the local channel, every user-session socket and
// every RTSP, RTP and waiting RTP-over-TCP socket.
void rebuild_session_fdset();

// The thread body.  Sets up the user and RTSP modules and the read set, posts
// `start` (when given), then serves for the life of the program.
void session_handler(plat_sema* start);

// One pass of the loop (session_handler runs session_begin once, then passes
// without time-out): wait on a copy of the read set; the local channel first
// (one message), then the user sessions, the RTSP sessions and the waiting
// RTP-over-TCP connections.  A failed wait, or one that found a descriptor no
// longer open, rebuilds the set.  The number of descriptors that were ready
// (0 after a time-out, -1 after a failed wait).
void session_begin();
int session_pass(int timeout_ms);

// The server thread's clean-up, as it ends: asks a running session thread to
// return after its pass and waits (up to a minute) until it has; 0, or -1
// when it did not end in time.
int net_sessions_stop();
// Then closes both ends of the channel and forgets the read set and the
// backlog (the session thread must not run).
void net_sessions_reset();
