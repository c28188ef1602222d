// Test-only side of the user channel's commands (net_user_cmds.h).
#pragma once

#include <cstdint>

struct user_session;

// What PLAYSEARCH and PAUSESEARCH call (the RTSP server's play_search_streams
// and pause_search_streams unless replaced).
struct user_search_ops {
  int (*play)(user_session* owner, uint32_t mask, int play_mode, long time, int bandwidth);
  int (*pause)(user_session* owner);
};
// Replaces them (null: the RTSP server's again).
void net_user_cmds_set_search_ops(const user_search_ops* ops);
