// The remote playback thread: plays recordings to the RTSP search sessions
// of a remote client, steered by PLAYSEARCH and PAUSESEARCH (the request
// batches of net_search_api.h).
//
// One context per channel (net_search_stream.h) reads the channel's frames
// from the stream files; all channels of a playback share one sending clock
// so that they stay in step: a frame goes out when the clock has reached its
// time stamp.
//  - timestamp_for_sending_frame: the clock, in milliseconds of the frames'
//    45 kHz time-stamp scale (stamp / 45); it advances by the board's
//    monotonic milliseconds while something streams;
//  - timestamp_for_acceleration: the base of the time-stamp rewriting of
//    fast and backward play;
//  - the clock's second: the recording second of the frame sent last.
// Forward play ("+1.0", and without time line) sends every frame of the
// channel, audio included; fast forward ("+2.0") sends I frames only with
// their stamps moved to ((T - A) / 2 + A), so that double speed keeps a
// real-time clock; backward play ("-1.0", "-2.0") sends I frames of falling
// recording time with stamps mirrored around A, (A + (A - T)) and
// (A + (A - T) / 2), so that the client sees a rising clock; "+0.0" and
// "-0.0" send one I frame and stop.
//
// Each cycle: take a batch of requests (waiting while nothing streams; a
// batch replaces the set of channels stepped), start the clock in step at
// the earliest (forward) or latest (backward) first frame of a new play,
// step every streaming channel, resynchronise when every channel waits (it
// sent its frame, or its next frame lies beyond a gap of more than 15 s),
// else sleep 5 ms and advance the clock.
//
// Only the streaming thread touches the channel contexts and the clock.
// Frames go to a session under the RTSP list mutex, and only while the
// session asked for is still open (its id) and still a search session of
// the channel; over TCP a frame waits until the session's output buffer has
// room for all of it (a buffer that stays full for 4 s loses the frame).
#pragma once

#include <cstdint>

// Starts network_search_task on a detached thread (once).  0, or -1 when it
// cannot start (traced; a later call tries again).
int start_network_search_task();
// The thread's body: cycles for ever.
void network_search_task();

// One cycle of the thread.  With `may_wait` 0 the batch is taken without
// waiting and the cycle ends at once when nothing streams and no batch is
// there.
enum : int {
  SEARCH_CYCLE_IDLE = 0,       // nothing streams, no batch
  SEARCH_CYCLE_STREAMING = 1,  // stepped, then slept and advanced the clock (or jumped)
  SEARCH_CYCLE_RESYNC = 2,     // every channel waited: the clock was set again
  SEARCH_CYCLE_STOPPED = 3,    // nothing streams any more: the clock is back at 0
};
int network_search_cycle(int may_wait);

// The due test of a frame of second F with due stamp `stamp` against the
// clock's second S and the clock `now` (ms).
bool frame_is_due(bool backward, uint32_t clock_second, uint32_t frame_second, uint32_t now, uint32_t stamp);
