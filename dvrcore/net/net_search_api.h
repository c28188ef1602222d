// Remote search and playback streaming: the requests of PLAYSEARCH and
// PAUSESEARCH, and the per-channel record periods of the day.
//
// The requests travel to the remote playback thread (net_search_main.h)
// through two queues: `s_reqq` holds the 16 free request nodes, `s_cmdq` up
// to 4 batches {count, first node}.  A batch is one PLAYSEARCH or
// PAUSESEARCH of a user: one request per search session of that user.
#pragma once

#include <cstdint>

struct rtsp_session;

// Creates the request queues and starts the remote playback thread; once, at
// network start-up.  A queue that cannot be made stops the program.  0, or
// -1 when the thread cannot start (traced).
int initialize_network_search();

enum : int {
  SEARCH_PLAY = 1,
  SEARCH_PAUSE = 2,
};
// Play modes, as the user channel maps its "play_mode:" values.
enum : int {
  SEARCH_MODE_NONE = 0,
  SEARCH_MODE_FORWARD = 1,        // "+1.0"
  SEARCH_MODE_BACKWARD = 2,       // "-1.0"
  SEARCH_MODE_FAST_FORWARD = 3,   // "+2.0"
  SEARCH_MODE_FAST_BACKWARD = 4,  // "-2.0"
  SEARCH_MODE_STEP_FORWARD = 5,   // "+0.0"
  SEARCH_MODE_STEP_BACKWARD = 6,  // "-0.0"
  SEARCH_MODE_PLAIN_FORWARD = 7,  // forward without time line
};
// One request to the streaming thread.
struct search_request {
  int command;  // SEARCH_PLAY or SEARCH_PAUSE
  int channel;  // 0-15
  rtsp_session* session;
  int play_mode;        // SEARCH_MODE_*
  long time;            // start, seconds
  uint32_t session_id;  // the session's id when the request was made
};
struct search_request_list {
  int count;
  const search_request* entries;
};
// The requests one batch carries at most (one per channel): further entries
// of a list are left out.
constexpr int SEARCH_BATCH_MAX = 16;
constexpr int SEARCH_FREE_NODES = 16;
constexpr int SEARCH_BATCHES = 4;

// Queues the requests as one batch, waiting for free nodes and for room in
// the batch queue; a count below 1 does nothing.  0.  Before the queues
// exist (no streaming thread in this program) the batch is kept for
// net_search_take_requests instead.
int send_search_request(const search_request_list* list);

// Takes one batch (waiting for one when `wait` is 1): copies each request
// into `table` (room for SEARCH_BATCH_MAX) and returns its node to the free
// queue.  The count, or -1 when there is none.
[[nodiscard]] int read_search_request_message(search_request* table, int wait);

// The record period of the day of a channel, as the user channel's last
// search answer found it: the earliest start and the latest end of the
// channel's recorded periods (seconds).  Any thread.
void set_record_period_of_day(int channel, long start, long end);
// The start of a channel's period of the day (0 before any was set).
long get_record_start_of_day(int channel);
