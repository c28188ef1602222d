// The network server: the server thread that owns the three listening
// sockets of the base port P (NET_TRANS_TCP_PORT) -- RTSP on P, the user
// channel on P+1, RTP over TCP on P+2 -- and hands every accepted connection
// to the session thread (net_sessions.h); the outside web server on P+3; and
// the notices the log writers send to the network (the push of a new
// system-log entry to the user sessions, the call-back datagram of an event).
//
// Threads: dvrserver_queue is the only way into the server thread.  The
// server thread never touches a session: it hands sockets over by local
// messages and waits on its semaphore for each message that carries one, so
// the peer-address buffer it passes is not reused before the session thread
// has copied it.  push_system_log and notify_event_log run on whatever thread
// writes a log entry, with that log's mutex held; they never wait on the
// session thread.
#pragma once

#include <cstdint>

#include "log_eve.h"
#include "log_sys.h"

class plat_sema;

// Control codes of dvrserver_queue (first word of a message); any other code
// is taken and ignored.
enum dvrserver_code : uint32_t {
  DVRSERVER_RESTART = 1,  // "Network Change" to the users, close them, rebuild the listeners
  DVRSERVER_PAUSE = 2,    // stop every RTP transport, stop accepting
  DVRSERVER_RESUME = 3,   // accept again
};
constexpr int DVRSERVER_QUEUE_DEPTH = 8;

// The server waits this long before each (re)build of its listeners, and its
// accept wait wakes at least this often.  The user channel's heartbeat pass
// runs when more than NET_HEARTBEAT_AFTER_S seconds passed since the last one,
// in a second in which no connection arrived.
constexpr unsigned NET_SERVER_BUILD_WAIT_S = 5;
constexpr int NET_SERVER_WAIT_MS = 1000;
constexpr int NET_HEARTBEAT_AFTER_S = 9;

// Listen backlogs, and the options of the RTP-over-TCP listener (inherited by
// its connections).
constexpr int NET_LISTEN_BACKLOG = 5;
constexpr int NET_RTP_TCP_BACKLOG = 17;
constexpr int NET_RTP_TCP_SNDTIMEO_S = 8;
constexpr int NET_RTP_TCP_SNDBUF = 8640;
constexpr int NET_RTP_TCP_TRIES = 5;

// The outside web server, started on the current address and port P+3.
constexpr const char* NET_WEB_SERVER = "/root/webs";
constexpr int NET_WEB_PORT_OFFSET = 3;

// The server thread's body: creates dvrserver_queue, makes the local channel
// and starts the session thread, posts `start` (when given), then builds its
// listeners and serves for the life of the program.  When the session thread
// cannot start, the server posts `start` and ends (traced).
void dvr_server_main(plat_sema* start);

// Puts {code} into dvrserver_queue, waiting for room.  0, or -1 before the
// server thread has made its queue.
int send_msg2dvrserver(uint32_t code);
// Takes at most one message from dvrserver_queue (waiting for one when `wait`
// is 1) and acts on it: RESTART pushes "Network Change" (LOCAL_TEXT, waiting on
// `sem`) and returns -1; PAUSE closes every RTP transport (LOCAL_STOP_RTP,
// waiting) and sets *paused; RESUME clears it.  0 otherwise.
int read_dvrserver_message(int* paused, plat_sema* sem, int wait);

// A listening TCP socket on `port` (SO_REUSEADDR, backlog 5), or -1 after the
// failing step's perror ("init_sock:socket", ":setsockopt", ":bind",
// ":listen").
[[nodiscard]] int init_sock(int port);
// The RTP-over-TCP listener on `port` (P+2), or -1: send time-out 8 s, linger
// on with 0 s, send buffer 8640 bytes; bind and listen each tried 5 times 1 s
// apart.
[[nodiscard]] int rtp_tcp_initialize(int port);

// Kills the web server: the first pid "pidof webs" prints, with signal 9.
// Prints "Can't read GoAhead's pid\n" when there is none.
void kill_web_server();
// Kills the web server and starts it again ("/root/webs <address> <P+3>") on
// the current address; prints "%s:%d, Can't get current ip address\n" and
// starts nothing while there is no address.  Called after every successful
// link set-up, on resume and when changed network settings are applied.
void restart_web_server();

// Sends `text` as the call-back datagram to NET_CALL_IP:NET_CALL_IPPORT:
// "ip:<static address>\r\nport:<P>-<P+3>\r\nid:USER\r\npassword:<user
// password>\r\ntime:<ctime>\r\nmessage:<text>\r\n" and its NUL.  The bytes
// sent, or -1 (empty text, no socket, bad destination, refused send).
int send_callback_message(const char* text);

// A new system-log entry: LOCAL_SYSTEM_LOG {code} for the user sessions,
// without waiting.  0.
int push_system_log(const syslog_record* rec);
// A new event-log entry {channel + 1, type, time}: types above 2 are
// ignored; with NET_CALL_ONOFF the call-back datagram carries its text and
// time; a video-loss entry also goes to the user sessions (LOCAL_EVENT_LOG).
void notify_event_log(const evelog_record* rec);

// What the notices received so far, while no session consumes them.
struct net_log_notices {
  uint32_t syslog_count;
  syslog_record last_syslog;
  uint32_t evelog_count;
  evelog_record last_evelog;
};
net_log_notices get_net_log_notices();

// Stores the multicast flag and opens or closes the multicast sessions.
void apply_multicast_setting(int on);
