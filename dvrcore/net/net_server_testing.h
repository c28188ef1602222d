// Test-only entries of the network server (net_server.h).
#pragma once

// restart_web_server calls so far.
int get_web_server_restarts();

// What the server thread is doing.
enum net_server_state_id {
  NET_SERVER_STOPPED = 0,   // not started (or stopped by a test)
  NET_SERVER_BUILDING = 1,  // waiting before a (re)build, or building its listeners
  NET_SERVER_SERVING = 2,   // accepting
  NET_SERVER_PAUSED = 3,    // paused: only the control queue is read
};
int net_server_state();
// Times the listeners were built and serving began since the start.
int net_server_builds();
// Builds begun (each after its wait), successful or not.
int net_server_build_attempts();

// The listening sockets and their ports (0 = not open): user channel (P+1),
// RTSP (P), RTP over TCP (P+2).
struct net_server_listeners {
  int sock[3];
  int port[3];
};
net_server_listeners net_server_get_listeners();

// Ends a running server thread and its session thread (closing the listeners,
// the local channel and every held connection) and waits up to a minute; 0,
// or -1 when it did not end in time.
int net_server_stop();
// Closes the call-back socket (the next call-back opens it again).
void net_server_reset_callback();
