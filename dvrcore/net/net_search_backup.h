// Network backup: a client on port P+2 that asked "Backup: channel=C,
// clock=<start>-<end>" (and was answered with the stream description)
// receives channel C's recorded frames from start to end over that
// connection, as fast as it takes them.
//
// Each backup runs on a detached thread of its own with its own reading
// context (net_search_stream.h) and a private session record (RTP over TCP,
// the channel, bandwidth 2048) that no list holds.  Frames are sent whole
// (one header block announcing the whole frame, then the rest raw); an
// empty video packet (44 bytes) marks the end, then the connection is
// closed.
#pragma once

class plat_sema;

// The arguments of a backup thread.  The thread copies them and then posts
// `copied`, so the caller's record may go.
struct net_backup_args {
  int channel;  // 0-15
  int sock;     // the connection; the thread owns and closes it
  long start;   // seconds
  long end;
  plat_sema* copied;
};

// The thread body.
void net_backup_streaming_proc(net_backup_args* args);
// Starts a backup thread for the connection and waits until it has taken
// its arguments.  0, or -1 when no thread could be started (the socket is
// still the caller's).
[[nodiscard]] int start_net_backup(int channel, int sock, long start, long end);

// Where a backup starts: the I-frame of the channel the range search finds
// for the start time, else its newest one.  The position goes into the
// context; 0 or -1.
struct search_stream_ctx;
[[nodiscard]] int get_netbackup_start_point(search_stream_ctx* c, long start);
