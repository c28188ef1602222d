// Remote search and playback streaming: the requests of PLAYSEARCH and
// PAUSESEARCH and the network backup streams.
//
// The streaming thread is not built yet: requests and the per-channel record
// periods of the day are accepted and kept (the last ones, for inspection)
// and nothing is streamed.
#pragma once

struct rtsp_session;

// Creates the request queues and starts the remote playback thread; at
// network start-up.
void initialize_network_search();

enum : int {
  SEARCH_PLAY = 1,
  SEARCH_PAUSE = 2,
};
// One request to the streaming thread.
struct search_request {
  int command;  // SEARCH_PLAY or SEARCH_PAUSE
  int channel;
  rtsp_session* session;
  int play_mode;  // 1 "+1.0" ... 7 forward without time line; 0 none
  long time;      // start, seconds
};
struct search_request_list {
  int count;
  const search_request* entries;
};
// Queues the requests as one batch; a count below 1 does nothing.  0.
int send_search_request(const search_request_list* list);

// The record period of the day of a channel, as the user channel's last
// search answer found it: the earliest start and the latest end of the
// channel's recorded periods (seconds).  Any thread.
void set_record_period_of_day(int channel, long start, long end);
