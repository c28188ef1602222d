// Reading one channel's recorded frames straight from the stream files of
// the recording disks, for the remote playback thread and the network
// backup streams.
//
// A search_stream_ctx is one channel's place in the recordings: the stream
// file it reads ("/mnt/hdX3/MPEG_STREAM"), the read position, the time of
// the current frame, and a frame buffer holding one stored packet (32-byte
// header and data, as the file has it).  The buffer's first byte doubles as
// the frame-consumed flag: 1 means the next frame must be read (a loaded
// frame begins with its start code's zero byte).
//
// Positions are found through the record search interface (by time, the
// latest recording, the last I-frame before a time, the next or previous
// disk) and the hourly index (the channel's I-frames before a time).  No read
// goes past the offset the recorder's writer has reached in the file it
// writes (beyond it lie bytes of an overwritten hour); reaching it is "no
// frame yet", not the end of the data.
//
// A context belongs to one thread: the remote playback thread owns the 16
// channel contexts, each network backup thread its own.
#pragma once

#include <cstdint>

#include "mid_dbman_api.h"
#include "mid_fman_search.h"
#include "plat_fs.h"

struct rtsp_session;

// The frame buffer: the longest stored packet a channel may send.
constexpr uint32_t SEARCH_FRAME_BUF = 163840;
// I-frame entries read from the hourly index at a time (backward play).
constexpr int SEARCH_IFRAME_LIST = 64;
// Headers read_next_frame examines per call, so that a sparse channel does
// not stall the others.
constexpr int SEARCH_HEADER_BUDGET = 496;
// Seconds within which a found position counts as the time asked for, and
// beyond which a frame is a gap in the recording.
constexpr uint32_t SEARCH_TIME_WINDOW = 15;
// The wait before every positioning (the writer's index catches up).
constexpr unsigned SEARCH_SEEK_WAIT_MS = 500;
// A channel without a file tries to find one again at most this often.
constexpr uint64_t SEARCH_RETRY_MS = 5000;
// The I-frame searches' microseconds for "anything in this second".
constexpr uint32_t SEARCH_WHOLE_SECOND_US = 999999;

enum : int {
  SEARCH_STATE_STOPPED = 0,
  SEARCH_STATE_STREAMING = 1,
};

// What the readers answer.
enum : int {
  SREAD_BAD = -2,   // a damaged header (or a frame longer than the buffer): the channel cannot go on here
  SREAD_FAIL = -1,  // no frame: no recording found, unreadable file, end of the data
  SREAD_NONE = 0,   // no frame yet: the header budget ran out or the writer's offset was reached
  SREAD_FRAME = 1,  // a frame is in the buffer
};

// Fields of a stored header (parse_frame_info).
struct search_frame_info {
  int kind;  // 2 video, 3 audio
  int channel;
  uint32_t length;  // header included
  bool valid;
  int picture_type;
  bool format_bit2;  // the channel records audio
  uint32_t time_sec;
  uint32_t pts_half;  // the 33-bit PTS halved
  uint32_t stamp_45k;
};
// Reads a stored header.  Valid: stored bytes 0, 1 and 3 are 0, 0 and 1 and
// the high nibble of byte 2 is 0xE (video) or 0xC (audio), and the length
// holds at least the header.
void parse_frame_info(const uint8_t* header, search_frame_info* info);
// The frame's time stamp in milliseconds (the 45 kHz scale / 45): the
// halved decoding stamp of a video packet, the halved presentation stamp of
// an audio packet (which carries no decoding stamp).
uint32_t frame_stamp_ms(const search_frame_info& info);

struct search_stream_ctx {
  rtsp_session* session;  // where the frames go
  uint32_t session_id;    // the session's id when it was asked for
  int channel;            // 0-15, fixed
  int mode;               // SEARCH_MODE_*
  int state;              // SEARCH_STATE_*
  plat_fd fd;             // the stream file (-1: none)
  char fname[32];         // its board path
  uint64_t pos;           // read position
  rec_index_key taken;    // the index entry the channel was last positioned at
  // Time of the current frame: seconds, and the microseconds of the I-frame
  // entry last taken from the index.
  uint32_t search_current_time[2];
  uint32_t due_stamp;   // ms, as the due test uses it (after any rewrite)
  uint32_t read_stamp;  // ms, as read
  // I-frames before the current one (backward play), newest first.
  dbkey iframes[SEARCH_IFRAME_LIST];
  int iframe_count;
  int iframe_next;
  bool iframes_started;     // the list was filled since the channel was positioned
  uint64_t retry_at_ms;     // no file: the next attempt to find one
  uint64_t stall_since_ms;  // the session's output buffer had no room since (0: it had)
  bool gap_noted;           // the time-gap trace was printed for this gap
  bool at_edge;             // read_next_frame stopped at the writer's offset
  // Read-ahead (null: none): bytes of the file from ahead_off on.
  uint8_t* ahead;
  uint32_t ahead_size;
  uint32_t ahead_len;
  uint64_t ahead_off;
  uint8_t frame[SEARCH_FRAME_BUF];
};

// A context of channel ch, stopped, without read-ahead.
void init_search_stream(search_stream_ctx* c, int ch);
// Reads go through `buf` (size bytes, kept by the caller): a whole stretch
// of the file at a time, so that walking over other channels' frames costs
// no read each (the network backup, which reads a stretch straight through).
void set_search_read_ahead(search_stream_ctx* c, uint8_t* buf, uint32_t size);
// Stops or restarts a channel: the state, the file closed, position and time
// cleared, the I-frame list emptied, the frame-consumed flag set.
void reset_search_stream(search_stream_ctx* c, int state);
inline bool frame_consumed(const search_stream_ctx* c) { return c->frame[0] == 1; }
inline void mark_frame_consumed(search_stream_ctx* c) { c->frame[0] = 1; }
inline uint32_t search_time(const search_stream_ctx* c) { return c->search_current_time[0]; }

// Positions the channel at `time`: after SEARCH_SEEK_WAIT_MS, the first
// I-frame after it (search_stream_by_time), else the newest one
// (search_latest_stream, traced).  The file name, position and time are
// stored (the file is not opened).  0 when the position lies within
// SEARCH_TIME_WINDOW seconds of `time`, 1 when it lies farther, -1 when
// none was found (nothing stored).
[[nodiscard]] int seek_stream_by_time(search_stream_ctx* c, uint32_t time);
// Takes a found position: file name (the open file is closed when it is
// another), offset, time.  False when the name does not fit.
[[nodiscard]] bool take_position(search_stream_ctx* c, const stream_pos& p);
// Opens the context's file (when another or none is open).  0 or -1.
[[nodiscard]] int open_search_file(search_stream_ctx* c);

// The channel's next frame (video or audio) from the read position, into
// the buffer; a header of another channel is skipped by its length.  At the
// end of a file the channel is positioned at the next second of its time
// (another disk's file).
[[nodiscard]] int read_next_frame(search_stream_ctx* c);
// The channel's next video I-frame from the read position (no header
// budget).  At the end of a file the channel is positioned again at its
// time's second.
[[nodiscard]] int read_one_I_frame_from_file(search_stream_ctx* c);
// The I-frame at or before the context's time (search_stream_backward,
// else the newest), read at the position found; none when the time lies
// before the channel's record period of the day.  The read position stays.
[[nodiscard]] int read_one_I_frame_backward(search_stream_ctx* c);
// The channel's previous I-frame, from the index entries before the
// context's time (64 at a time), into the previous disk's file when this
// one has none.
[[nodiscard]] int read_prev_iframe(search_stream_ctx* c);

// The positioning calls the readers make: the record search interface, the
// hourly index and the writer's offset (tests and the fuzz target put their
// own).
struct search_stream_ops {
  int (*by_time)(const search_query*, stream_pos*);
  int (*backward)(const search_query*, stream_pos*);
  int (*range)(const search_query*, stream_pos*);
  int (*latest)(const search_query*, stream_pos*);
  int (*next_stream)(uint32_t mask, int direction, const char* path, stream_pos* pos);
  int (*get_iframe)(uint32_t mask, const char* prefix, uint32_t sec, uint32_t usec, int direction, int max, dbkey* out);
  uint64_t (*rec_offset)(const char* fname);
};
const search_stream_ops& search_ops();
