// Test-only side of the user channel's commands (net_user_cmds.h).
#pragma once

#include <cstdint>

struct eve_period;
struct user_session;

// What PLAYSEARCH and PAUSESEARCH call (the RTSP server's play_search_streams
// and pause_search_streams unless replaced).
struct user_search_ops {
  int (*play)(user_session* owner, uint32_t mask, int play_mode, long time, int bandwidth);
  int (*pause)(user_session* owner);
};
// Replaces them (null: the RTSP server's again).
void net_user_cmds_set_search_ops(const user_search_ops* ops);

// What the BINARY answers read the periods with (read_eve_periods unless
// replaced; a replacement allocates each period with malloc, as
// free_period_list frees them).  Null: read_eve_periods again.
using user_period_reader = int (*)(uint32_t channel, int32_t from, int32_t to, eve_period** out);
void net_user_cmds_set_period_reader(user_period_reader reader);
